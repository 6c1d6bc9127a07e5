#include "ui/widgets/OpenPanel.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "core/io/FileUrl.h"

namespace kn {

namespace {

// The folder the panels start in: where the user last chose something in this run.
QString& lastFolder()
{
    static QString folder = QDir::homePath();
    return folder;
}

// Where a chosen file or folder lies. A path typed in full may name another
// folder than the one the panel shows: what was chosen says where the user was.
QString folderHolding(const QString& chosen)
{
    return QFileInfo(chosen).absolutePath();
}

std::filesystem::path toPath(const QString& text)
{
    // File names are bytes; Qt gives them back the way it took them.
    return normalPath(std::filesystem::path(QFile::encodeName(text).toStdString()));
}

} // namespace

OpenPanel::OpenPanel(QWidget* parent, const QString& message) : QFileDialog(parent, message, lastFolder())
{
    // The desktop's own dialogs choose files or folders, never both at once.
    setOption(QFileDialog::DontUseNativeDialog);
    setFileMode(QFileDialog::ExistingFiles);
    setAcceptMode(QFileDialog::AcceptOpen);
    setLabelText(QFileDialog::Accept, tr("Open"));
}

void OpenPanel::accept()
{
    // In this mode the dialog's own accept() opens a selected folder instead
    // of choosing it; here the selection is the answer, folders included.
    std::vector<std::filesystem::path> chosen;
    for (const QString& file : selectedFiles()) {
        const QFileInfo info(file);
        if (info.exists())
            chosen.push_back(toPath(info.absoluteFilePath()));
    }
    if (chosen.empty())
        return;
    chosen_ = std::move(chosen);
    lastFolder() = folderHolding(QFile::decodeName(QByteArray::fromStdString(chosen_.front().native())));
    QDialog::accept();
}

QString OpenPanel::startFolder()
{
    return lastFolder();
}

std::optional<std::vector<std::filesystem::path>> OpenPanel::run(QWidget* parent, const QString& message)
{
    OpenPanel panel(parent, message);
    if (panel.exec() != QDialog::Accepted || panel.chosen().empty())
        return std::nullopt;
    return panel.chosen();
}

std::optional<std::filesystem::path> runCsvSavePanel(QWidget* parent, const QString& proposedName)
{
    QFileDialog panel(parent, QFileDialog::tr("Save Report"), lastFolder());
    panel.setOption(QFileDialog::DontUseNativeDialog);
    panel.setAcceptMode(QFileDialog::AcceptSave);
    panel.setFileMode(QFileDialog::AnyFile);
    panel.setNameFilter(QFileDialog::tr("Comma-separated text (*.csv)"));
    panel.setDefaultSuffix(QStringLiteral("csv"));
    panel.selectFile(proposedName);
    if (panel.exec() != QDialog::Accepted || panel.selectedFiles().isEmpty())
        return std::nullopt;
    const QString chosen = QFileInfo(panel.selectedFiles().first()).absoluteFilePath();
    lastFolder() = folderHolding(chosen);
    return toPath(chosen);
}

} // namespace kn
