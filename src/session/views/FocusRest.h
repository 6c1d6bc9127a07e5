#pragma once

class QWidget;

namespace kn {

// Qt hands the keyboard focus of a control that is disabled or hidden to the
// next control of the tab chain, which in the session window can be a name
// field: the next key press would rename a file (and drop the result). The
// views call this just before they disable or hide a control: when the
// control, or a widget inside it, holds the focus, `rest` takes it, a widget
// that does nothing with keys, so the focus stays where the user was. Main
// thread only.
void keepFocusOffLeaving(const QWidget& control, QWidget& rest);

} // namespace kn
