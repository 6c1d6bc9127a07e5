# Precompiled headers: the standard, JSON, Qt and GoogleTest headers that
# nearly every file of a library or test program includes are parsed once for
# it instead of once per file. Only system headers go in, so a file still has
# to include what it uses (the fuzz build, with clang, has none of these).

set(KN_PCH_STD
  <algorithm> <array> <atomic> <chrono> <cmath> <cstdint> <cstdlib> <exception> <filesystem>
  <functional> <map> <memory> <mutex> <optional> <set> <span> <string> <string_view> <system_error>
  <utility> <vector>)
set(KN_PCH_QT_CORE <QByteArray> <QCoreApplication> <QObject> <QPointer> <QSettings> <QString> <QStringList>
  <QTimer> <QUrl>)
set(KN_PCH_QT_WIDGETS ${KN_PCH_QT_CORE}
  <QAbstractButton> <QApplication> <QCheckBox> <QColor> <QFont> <QFontMetrics> <QHBoxLayout> <QIcon>
  <QKeyEvent> <QLabel> <QPainter> <QPainterPath> <QPixmap> <QPushButton> <QScrollArea> <QScrollBar>
  <QVBoxLayout> <QWidget>)

# kn_precompile(<target> <headers...>): the target's own precompiled headers.
function(kn_precompile target)
  target_precompile_headers(${target} PRIVATE ${ARGN})
endfunction()
