#include "session/views/FocusRest.h"

#include <QApplication>
#include <QWidget>

namespace kn {

void keepFocusOffLeaving(const QWidget& control, QWidget& rest)
{
    const QWidget* focus = QApplication::focusWidget();
    // The window's own record counts too: it is what gets the focus back
    // when the window is active again (after an alert, say).
    if (!focus)
        focus = control.window()->focusWidget();
    if (focus && (focus == &control || control.isAncestorOf(focus)))
        rest.setFocus(Qt::OtherFocusReason);
}

} // namespace kn
