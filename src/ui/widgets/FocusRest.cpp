#include "ui/widgets/FocusRest.h"

#include <QApplication>
#include <QWidget>

namespace kn {

namespace {

bool holds(const QWidget& control, const QWidget* focus)
{
    return focus && (focus == &control || control.isAncestorOf(focus));
}

} // namespace

void keepFocusOffLeaving(const QWidget& control, QWidget& rest)
{
    // The window's own record counts as much as the focus now: while an alert
    // is open, it is what gets the focus back once the alert has closed.
    if (holds(control, QApplication::focusWidget()) || holds(control, control.window()->focusWidget()))
        rest.setFocus(Qt::OtherFocusReason);
}

} // namespace kn
