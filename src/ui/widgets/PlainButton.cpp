/*
 * Draws a symbol, a title or both in one ink. The size hint and the painting add up the same parts
 * (padding, symbol side, gap, title), so a change to one needs the same change in the other, or
 * the title is cut off.
 */
#include "ui/widgets/PlainButton.h"

#include <algorithm>

#include <QFocusEvent>
#include <QFontInfo>
#include <QFontMetrics>
#include <QPainter>

#include "ui/style/Palette.h"
#include "ui/style/Symbols.h"

namespace kn {

namespace {
constexpr int kGap = 5;
// Around the label; the focus ring lies in it.
constexpr int kPad = 2;
} // namespace

PlainButton::PlainButton(const QString& title, const QString& symbol, const QFont& font, const QColor& color,
                         QWidget* parent)
    : QAbstractButton(parent), symbol_(symbol), color_(color)
{
    setText(title);
    setFont(font);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setFocusPolicy(Qt::TabFocus);
}

void PlainButton::setSymbol(const QString& symbol)
{
    if (symbol == symbol_)
        return;
    // Swapping one symbol for another keeps the size, as the width depends only on whether there
    // is one.
    symbol_ = symbol;
    update();
}

// A font set in points reports a pixel size of -1; QFontInfo then gives the size it resolves to.
int PlainButton::symbolSide() const
{
    // Symbols are sized like text of the font's pixel size.
    return Symbols::boxSize(font().pixelSize() > 0 ? font().pixelSize() : QFontInfo(font()).pixelSize());
}

QSize PlainButton::sizeHint() const
{
    const QFontMetrics metrics(font());
    int width = symbol_.isEmpty() ? 0 : symbolSide();
    // The gap counts only between two parts: a symbol of 16 and a title of 40 give 16 + 5 + 40,
    // and 65 with the padding.
    if (!text().isEmpty())
        width += (width > 0 ? kGap : 0) + metrics.horizontalAdvance(text());
    // The symbol's side counts even without a symbol, so buttons in one font are equally high.
    return {width + 2 * kPad, std::max(metrics.height(), symbolSide()) + 2 * kPad};
}

void PlainButton::focusInEvent(QFocusEvent* event)
{
    focus_.focusIn(*event);
    QAbstractButton::focusInEvent(event);
    update();
}

void PlainButton::focusOutEvent(QFocusEvent* event)
{
    focus_.focusOut(*event);
    QAbstractButton::focusOutEvent(event);
    update();
}

void PlainButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    if (focus_.isShown(*this))
        paintFocusRing(painter, rect(), 5);
    QColor ink = isEnabled() ? color_ : Palette::withOpacity(color_, 0.4);
    if (isDown())
        ink = Palette::withOpacity(ink, 0.7);
    int x = kPad;
    if (!text().isEmpty() && !symbol_.isEmpty()) {
        // Symbol, then title, as every label of the views reads.
        const int side = symbolSide();
        Symbols::paint(painter, QRectF(x, (height() - side) / 2.0, side, side), symbol_, ink);
        x += side + kGap;
        painter.setFont(font());
        painter.setPen(ink);
        painter.drawText(QRect(x, 0, width() - x, height()), Qt::AlignLeft | Qt::AlignVCenter, text());
        return;
    }
    // A symbol alone is centred in the whole button, without the gap.
    if (!symbol_.isEmpty()) {
        const int side = symbolSide();
        Symbols::paint(painter, QRectF((width() - side) / 2.0, (height() - side) / 2.0, side, side), symbol_, ink);
        return;
    }
    painter.setFont(font());
    painter.setPen(ink);
    painter.drawText(rect(), Qt::AlignCenter, text());
}

} // namespace kn
