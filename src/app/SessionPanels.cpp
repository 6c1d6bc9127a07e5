#include "app/SessionPanels.h"

#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QPointer>
#include <QUrl>
#include <QWidget>

#include "core/io/FileUrl.h"
#include "session/model/SessionModel.h"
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
    lastFolder = panel.directory().absolutePath();
    return toPath(QFileInfo(panel.selectedFiles().first()).absoluteFilePath());
}

void useSessionPanels(SessionModel& session, QWidget* window)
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
}

} // namespace kn
