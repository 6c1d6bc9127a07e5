/*
 * The event handlers record hover and keyboard focus and ask for a repaint; painting turns that
 * state, with enabled and pressed, into ring, underline and ink.
 */
#include "ui/widgets/LinkButton.h"

#include <QFocusEvent>
#include <QFontMetrics>
#include <QPainter>

#include "ui/style/Palette.h"

namespace kn {

LinkButton::LinkButton(const QString& title, const QFont& font, QWidget* parent) : QAbstractButton(parent)
{
    setText(title);
    setFont(font);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setFocusPolicy(Qt::TabFocus);
}

QSize LinkButton::sizeHint() const
{
    const QFontMetrics metrics(font());
    // Room around the title for the focus ring.
    return {metrics.horizontalAdvance(text()) + 10, metrics.height() + 6};
}

void LinkButton::enterEvent(QEnterEvent*)
{
    hovered_ = true;
    update();
}

void LinkButton::leaveEvent(QEvent*)
{
    hovered_ = false;
    update();
}

void LinkButton::focusInEvent(QFocusEvent* event)
{
    // Recorded before the repaint is asked for, so the ring is painted from the new state.
    focus_.focusIn(*event);
    QAbstractButton::focusInEvent(event);
    update();
}

void LinkButton::focusOutEvent(QFocusEvent* event)
{
    focus_.focusOut(*event);
    QAbstractButton::focusOutEvent(event);
    update();
}

void LinkButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    // Painted before the title, which therefore lies over it.
    if (focus_.isShown(*this))
        paintFocusRing(painter, rect(), 4);
    QFont font = this->font();
    // The hover flag can stay set while the button is disabled, so both are asked.
    font.setUnderline(hovered_ && isEnabled());
    painter.setFont(font);
    QColor ink = isEnabled() ? Palette::amber() : Palette::textTertiary();
    // Applied to the ink chosen above, so pressing changes the opacity and keeps the colour.
    if (isDown())
        ink = Palette::withOpacity(ink, 0.7);
    painter.setPen(ink);
    painter.drawText(rect(), Qt::AlignCenter | Qt::TextSingleLine, text());
}

} // namespace kn
