# Precompiled headers: the standard, JSON, Qt and GoogleTest headers that
# nearly every file of a library or test program includes are parsed once
# instead of once per file. Only system headers go in, so a file still has to
# include what it uses.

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

file(CONFIGURE OUTPUT ${CMAKE_BINARY_DIR}/kn_pch.cpp CONTENT "// Carries precompiled headers that several targets share.\n")

# kn_layer_pch(<library> plain|qtcore|widgets): the library uses the
# precompiled headers of its kind of layer, made once for every library of
# that kind (the Qt-free layers, the view models, the views): they are all
# compiled with the same flags.
function(kn_layer_pch library kind)
  set(carrier kn_pch_${kind}_layers)
  if(NOT TARGET ${carrier})
    add_library(${carrier} OBJECT ${CMAKE_BINARY_DIR}/kn_pch.cpp)
    set_target_properties(${carrier} PROPERTIES AUTOMOC OFF AUTORCC OFF)
    if(kind STREQUAL "plain")
      target_link_libraries(${carrier} PRIVATE nlohmann_json::nlohmann_json)
      target_precompile_headers(${carrier} PRIVATE ${KN_PCH_STD} <nlohmann/json.hpp>)
    elseif(kind STREQUAL "qtcore")
      target_link_libraries(${carrier} PRIVATE nlohmann_json::nlohmann_json Qt6::Core)
      target_precompile_headers(${carrier} PRIVATE ${KN_PCH_STD} <nlohmann/json.hpp> ${KN_PCH_QT_CORE})
    else()
      target_link_libraries(${carrier} PRIVATE nlohmann_json::nlohmann_json Qt6::Widgets)
      target_precompile_headers(${carrier} PRIVATE ${KN_PCH_STD} <nlohmann/json.hpp> ${KN_PCH_QT_WIDGETS})
    endif()
  endif()
  target_precompile_headers(${library} REUSE_FROM ${carrier})
endfunction()
