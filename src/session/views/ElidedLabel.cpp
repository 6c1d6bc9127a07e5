/*
 * Asks the layout for the full text but draws a cut one, worked out from the current width at each
 * paint, so a resize leaves no stored text to refresh. A new text needs both layout and repaint, a
 * new colour only a repaint.
 */
#include "session/views/ElidedLabel.h"

#include <cmath>

#include <QFontMetrics>
#include <QFontMetricsF>
#include <QPainter>

namespace kn {

namespace {

// Enough for an ellipsis with a character on either side.
constexpr int kMinimumWidth = 40;

} // namespace

ElidedLabel::ElidedLabel(const QFont& font, const QColor& color, QWidget* parent) : QWidget(parent), color_(color)
{
    setFont(font);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

void ElidedLabel::setText(const QString& text)
{
    if (text == text_)
        return;
    text_ = text;
    updateGeometry();
    update();
}

void ElidedLabel::setColor(const QColor& color)
{
    if (color == color_)
        return;
    color_ = color;
    update();
}

QString ElidedLabel::shownText() const
{
    return QFontMetrics(font()).elidedText(text_, Qt::ElideMiddle, width());
}

QSize ElidedLabel::sizeHint() const
{
    const QFontMetricsF metrics(font());
    // Rounded up: a text 100.2 px wide asks for 101, since 100 would be too narrow for it.
    return {int(std::ceil(metrics.horizontalAdvance(text_))), int(std::ceil(metrics.height()))};
}

QSize ElidedLabel::minimumSizeHint() const
{
    // The height is that of the full hint, so a narrow label gives up width only.
    return {kMinimumWidth, sizeHint().height()};
}

void ElidedLabel::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setFont(font());
    painter.setPen(color_);
    painter.drawText(rect(), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, shownText());
}

} // namespace kn
