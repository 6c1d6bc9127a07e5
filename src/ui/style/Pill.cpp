/*
 * Draws a short text centred on a capsule, using one colour twice: at full strength for the text
 * and faded by kFillOpacity for the fill. The size follows the text and is fixed, so a layout
 * neither stretches nor squeezes the pill.
 */
#include "ui/style/Pill.h"

#include <cmath>

#include <QFontMetricsF>
#include <QPainter>

#include "ui/style/Fonts.h"
#include "ui/style/Palette.h"
#include "ui/style/RoundedShape.h"

namespace kn {

namespace {

const QFont& pillFont()
{
    static const QFont font = Fonts::system(11, Fonts::Weight::semibold);
    return font;
}

} // namespace

Pill::Pill(const QString& text, const QColor& color, QWidget* parent) : QWidget(parent), text_(text), color_(color)
{
    setFont(pillFont());
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void Pill::setText(const QString& text)
{
    // A repeated text returns early and costs no layout pass.
    if (text == text_)
        return;
    text_ = text;
    updateGeometry();
    update();
}

void Pill::setColor(const QColor& color)
{
    if (color == color_)
        return;
    color_ = color;
    // Colour does not affect the size, so a repaint is enough.
    update();
}

QSize Pill::sizeHint() const
{
    const QFontMetricsF metrics(font());
    // Rounding up comes before the padding: an advance of 30.2 reserves 31, so the text is not
    // clipped.
    return {int(std::ceil(metrics.horizontalAdvance(text_))) + 2 * kPadX, int(std::ceil(metrics.height())) + 2 * kPadY};
}

void Pill::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const QRectF capsule = rect();
    fillRounded(painter, capsule, capsuleRadius(capsule), Palette::withOpacity(color_, kFillOpacity));
    painter.setPen(color_);
    painter.setFont(font());
    painter.drawText(rect().adjusted(kPadX, kPadY, -kPadX, -kPadY), Qt::AlignCenter | Qt::TextSingleLine, text_);
}

} // namespace kn
