#include "stamp/views/DesktopPanels.h"

#include <QDesktopServices>
#include <QFile>
#include <QPointer>
#include <QUrl>
#include <QWidget>

#include "stamp/model/AppModel.h"
#include "ui/widgets/OpenPanel.h"

namespace kn {

void useDesktopPanels(AppModel& model, QWidget* window)
{
    // The window may go before the model; the panels then have no parent.
    const QPointer<QWidget> owner(window);
    model.desktop().openPanel = [owner](bool, const QString& message) {
        return OpenPanel::run(owner ? owner->window() : nullptr, message);
    };
    model.desktop().savePanel = [owner](const QString& proposedName) {
        return runCsvSavePanel(owner ? owner->window() : nullptr, proposedName);
    };
    model.desktop().reveal = [](const std::filesystem::path& file) {
        // File managers differ in how they select a file; all open its folder.
        QDesktopServices::openUrl(QUrl::fromLocalFile(QFile::decodeName(file.parent_path().native().c_str())));
    };
    model.desktop().now = [] { return AppModel::Clock::now(); };
}

} // namespace kn
