#include "session/views/SessionOpenPanel.h"

#include <QPointer>
#include <QWidget>

#include "session/model/SessionModel.h"
#include "ui/widgets/OpenPanel.h"

namespace kn {

void useSessionOpenPanel(SessionModel& model, QWidget* window)
{
    // The window may go before the model; the panel then has no parent.
    const QPointer<QWidget> owner(window);
    model.desktop().openPanel = [owner](const QString& message) {
        return OpenPanel::run(owner ? owner->window() : nullptr, message);
    };
}

} // namespace kn
