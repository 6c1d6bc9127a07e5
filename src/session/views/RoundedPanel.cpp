/*
 * Paints a rounded rectangle over the widget's whole area, the fill first and the line on top of
 * it; the setters only store values and call update(), so a change shows at the next paint event.
 */
#include "session/views/RoundedPanel.h"

#include <QPainter>

#include "ui/style/RoundedShape.h"

namespace kn {

RoundedPanel::RoundedPanel(const QColor& fill, qreal radius, QWidget* parent)
    : QWidget(parent), fill_(fill), radius_(radius)
{
}

void RoundedPanel::setFill(const QColor& fill)
{
    if (fill == fill_)
        return;
    fill_ = fill;
    update();
}

void RoundedPanel::setStroke(const QColor& color, qreal width, const QList<qreal>& dashes)
{
    strokeColor_ = color;
    strokeWidth_ = width;
    dashes_ = dashes;
    update();
}

void RoundedPanel::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const QRectF shape = rect();
    if (fill_.alpha() > 0)
        fillRounded(painter, shape, radius_, fill_);
    // Width 0 and a transparent colour are the defaults, so no line appears until setStroke gives
    // both.
    if (strokeWidth_ > 0 && strokeColor_.alpha() > 0)
        strokeInside(painter, shape, radius_, strokeColor_, strokeWidth_, dashes_);
}

} // namespace kn
