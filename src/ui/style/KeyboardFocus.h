#pragma once

#include <QRectF>

class QFocusEvent;
class QPainter;
class QWidget;

namespace kn {

// Whether a control shows where the keyboard is. Focus reached with the
// keyboard (Tab, Shift+Tab, a shortcut) is shown with a ring; focus a click
// gives is not, and focus that comes back with the window keeps what it was.
// The window's own painted controls keep one each and feed it their focus
// events. Main thread only.
class KeyboardFocus {
public:
    void focusIn(const QFocusEvent& event);
    void focusOut(const QFocusEvent& event);
    // The widget has the focus and got it from the keyboard.
    bool isShown(const QWidget& widget) const;
    // Whether it came from the keyboard, whatever the widget has now.
    bool cameByKeyboard() const { return byKeyboard_; }

private:
    bool byKeyboard_ = false;
};

// The ring every painted control draws for keyboard focus: amber, 2 px wide,
// inside `shape` (rounded with `radius`).
void paintFocusRing(QPainter& painter, const QRectF& shape, qreal radius);

} // namespace kn
