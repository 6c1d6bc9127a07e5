/*
 * Remembers from the reason of each focus event whether the keyboard brought the focus, and draws
 * the ring that shows it.
 */
#include "ui/style/KeyboardFocus.h"

#include <QFocusEvent>
#include <QPainter>
#include <QWidget>

#include "ui/style/Palette.h"
#include "ui/style/RoundedShape.h"

namespace kn {

void KeyboardFocus::focusIn(const QFocusEvent& event)
{
    const Qt::FocusReason reason = event.reason();
    // Window activation says nothing about how the control was reached. After Tab, leaving the
    // window and returning skips both handlers' changes, so the ring comes back.
    if (reason == Qt::ActiveWindowFocusReason)
        return;
    byKeyboard_ = reason == Qt::TabFocusReason || reason == Qt::BacktabFocusReason || reason == Qt::ShortcutFocusReason;
}

void KeyboardFocus::focusOut(const QFocusEvent& event)
{
    if (event.reason() != Qt::ActiveWindowFocusReason)
        byKeyboard_ = false;
}

bool KeyboardFocus::isShown(const QWidget& widget) const
{
    // The flag outlives a window's deactivation, so the widget's present focus must be checked
    // too.
    return byKeyboard_ && widget.hasFocus();
}

void paintFocusRing(QPainter& painter, const QRectF& shape, qreal radius)
{
    // Saved and restored so that antialiasing does not leak into the caller's later drawing.
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    strokeInside(painter, shape, radius, Palette::amber(), 2);
    painter.restore();
}

} // namespace kn
