#pragma once

class QWidget;

namespace kn {

// Qt hands the keyboard focus of a control that is disabled or hidden to the
// next control of the tab chain: a name field (the next key press renames a
// file), a switch (the next Space turns it), a button (the next Space presses
// it). The views call this just before they disable or hide a control: when
// the control, or a widget inside it, holds the focus, `rest` takes it, a
// widget that does nothing with keys, so the focus stays where the user was
// and the next Tab goes on from there. It also holds for the focus a window
// gets back when it is active again (after an alert closed, say). Main
// thread only.
void keepFocusOffLeaving(const QWidget& control, QWidget& rest);

} // namespace kn
