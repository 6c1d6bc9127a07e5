#include "app/SessionDesktopPanels.h"

#include <QApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QPointer>
#include <QUrl>
#include <QWidget>

#include "core/io/FileUrl.h"
#include "ui/style/BigButton.h"
#include "ui/style/Palette.h"
#include "ui/widgets/Alert.h"
#include "ui/widgets/OpenPanel.h"

namespace kn {

namespace {

QString qPath(const std::filesystem::path& path)
{
    return QFile::decodeName(QByteArray::fromStdString(path.native()));
}

std::filesystem::path toPath(const QString& text)
{
    return normalPath(std::filesystem::path(QFile::encodeName(text).toStdString()));
}

} // namespace

std::optional<std::filesystem::path> runTimelineSavePanel(QWidget* parent, const QString& proposedName,
                                                          const std::optional<std::filesystem::path>& folder,
                                                          const QString& message)
{
    // Where the last timeline went, when the shoot names no folder of its own.
    static QString lastFolder = QDir::homePath();
    // The message is the panel's title, as the open panels show theirs.
    QFileDialog panel(parent, message, folder ? qPath(*folder) : lastFolder);
    panel.setOption(QFileDialog::DontUseNativeDialog);
    panel.setAcceptMode(QFileDialog::AcceptSave);
    panel.setFileMode(QFileDialog::AnyFile);
    panel.setNameFilter(QFileDialog::tr("OpenTimelineIO timeline (*.otio)"));
    panel.setDefaultSuffix(QStringLiteral("otio"));
    panel.selectFile(proposedName);
    if (panel.exec() != QDialog::Accepted || panel.selectedFiles().isEmpty())
        return std::nullopt;
    const QFileInfo chosen(panel.selectedFiles().first());
    // Where the file went, also when its path was typed in full.
    lastFolder = chosen.absolutePath();
    return toPath(chosen.absoluteFilePath());
}

int runSessionAlert(QWidget* parent, const SessionModel::Alert& alert)
{
    constexpr int kIconSide = 56;
    const qreal ratio = parent ? parent->devicePixelRatioF() : qApp->devicePixelRatio();
    Alert dialog(alert.message, alert.informative,
                 QApplication::windowIcon().pixmap(QSize(kIconSide, kIconSide), ratio), parent);
    dialog.setObjectName(QStringLiteral("SessionView.alert"));
    // The steps in Resolve are a page of text: wider, so it stays short enough to read.
    constexpr int kLongText = 400; // characters
    dialog.setWidth(alert.informative.size() > kLongText ? 560 : 440);
    dialog.setWindowModality(parent ? Qt::WindowModal : Qt::ApplicationModal);
    // Button i ends the dialog with i + 1: 0 is what closing it gives.
    for (size_t i = 0; i < alert.buttons.size(); ++i) {
        BigButton* button = dialog.addButton(alert.buttons[i], {Palette::green(), i == 0}, static_cast<int>(i) + 1);
        button->setObjectName(QStringLiteral("SessionView.alert.button%1").arg(i));
        if (i == 0)
            dialog.setDefaultButton(button);
    }
    return dialog.exec() - 1;
}

void useSessionDesktopPanels(SessionModel& session, QWidget* window)
{
    // The window may go before the model; the panels then have no parent.
    const QPointer<QWidget> owner(window);
    session.desktop().openPanel = [owner](const QString& message) {
        return OpenPanel::run(owner ? owner->window() : nullptr, message);
    };
    session.desktop().savePanel = [owner](const QString& proposedName, const std::optional<std::filesystem::path>& folder,
                                          const QString& message) {
        return runTimelineSavePanel(owner ? owner->window() : nullptr, proposedName, folder, message);
    };
    session.desktop().reveal = [](const std::filesystem::path& file) {
        // File managers differ in how they select a file; all open its folder.
        QDesktopServices::openUrl(QUrl::fromLocalFile(qPath(file.parent_path())));
    };
    session.desktop().alert = [owner](const SessionModel::Alert& alert) {
        return runSessionAlert(owner ? owner->window() : nullptr, alert);
    };
    session.desktop().now = [] { return SessionModel::Clock::now(); };
}

} // namespace kn
