/*
 * Measures and paints a button whose symbol and title are centred as one group. The same
 * contentWidth serves the size hint and the painting, so at its hinted size the button fits its
 * label exactly. Changing the label asks for a new layout, while changing the style only repaints.
 * Focus events pass through focus_, which decides whether paintEvent draws the ring.
 */
#include "ui/style/BigButton.h"

#include <algorithm>
#include <cmath>

#include <QFocusEvent>
#include <QFontMetrics>
#include <QFontMetricsF>
#include <QPainter>

#include "ui/style/Fonts.h"
#include "ui/style/Palette.h"
#include "ui/style/RoundedShape.h"
#include "ui/style/Symbols.h"

namespace kn {

namespace {

constexpr int kSymbolGap = 6; // between the symbol and the title

const QFont& labelFont()
{
    // Made at the first button and then shared, so a font is not built for every instance.
    static const QFont font = Fonts::system(BigButtonStyle::kTextSize, Fonts::Weight::semibold);
    return font;
}

int symbolSide()
{
    return Symbols::boxSize(BigButtonStyle::kTextSize);
}

} // namespace

BigButton::BigButton(const IconLabel& label, const BigButtonStyle& style, QWidget* parent)
    : QAbstractButton(parent), symbol_(label.symbol), style_(style)
{
    setText(label.title);
    setFont(labelFont());
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

// An empty symbol name is what contentWidth, sizeHintFor and paintEvent test to leave out the
// symbol and its gap.
BigButton::BigButton(const QString& title, const BigButtonStyle& style, QWidget* parent)
    : BigButton(IconLabel{title, {}}, style, parent)
{
}

void BigButton::setLabel(const IconLabel& label)
{
    // An equal label returns early, so callers may set it repeatedly without causing layout work.
    if (label == this->label())
        return;
    symbol_ = label.symbol;
    setText(label.title);
    // A new symbol with the same title changes the size too.
    updateGeometry();
    update();
}

void BigButton::setButtonStyle(const BigButtonStyle& style)
{
    if (style == style_)
        return;
    style_ = style;
    // No updateGeometry here: padding and text size are constants of the style, so only colours
    // and the border can differ.
    update();
}

int BigButton::contentWidth(const QString& title) const
{
    // Whole pixels up from the fractional advance, so the title drawn in
    // exactly this width is never elided.
    int width = int(std::ceil(QFontMetricsF(font()).horizontalAdvance(title)));
    // The gap counts only between a symbol and a title, which keeps a button with a symbol alone
    // centred. Without a symbol, a title advancing 41.3 px gives 42, and sizeHintFor adds 20 on
    // each side for 82.
    if (!symbol_.isEmpty())
        width += symbolSide() + (title.isEmpty() ? 0 : kSymbolGap);
    return width;
}

QSize BigButton::sizeHint() const
{
    return sizeHintFor(text());
}

QSize BigButton::sizeHintFor(const QString& title) const
{
    const int textHeight = int(std::ceil(QFontMetricsF(font()).height()));
    // The taller of text and symbol sets the line, so a symbol higher than the font is not cut.
    const int lineHeight = std::max(textHeight, symbol_.isEmpty() ? 0 : symbolSide());
    return {contentWidth(title) + 2 * BigButtonStyle::kPadX, lineHeight + 2 * BigButtonStyle::kPadY};
}

void BigButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const bool enabled = isEnabled();
    const QRectF shape = rect();
    fillRounded(painter, shape, BigButtonStyle::kRadius, style_.fill(enabled, isDown()));
    if (!style_.prominent)
        strokeInside(painter, shape, BigButtonStyle::kRadius, style_.border(), 1);

    if (focus_.isShown(*this)) {
        // On an accent fill an accent ring would vanish: the label's own ink.
        const QColor ring = style_.prominent ? style_.label(true) : Palette::amber();
        // The ring starts one pixel in, beside a plain button's hairline, and its radius shrinks
        // by the same pixel (11 to 10) so the corners stay parallel.
        strokeInside(painter, shape.adjusted(1, 1, -1, -1), BigButtonStyle::kRadius - 1, ring, 2);
    }

    const QColor ink = style_.label(enabled);
    const QFontMetrics metrics(font());
    const QRect inner = rect().adjusted(BigButtonStyle::kPadX, 0, -BigButtonStyle::kPadX, 0);
    // A button 140 wide has 100 inside its padding; content of 62 then starts at 20 + 19 = 39.
    // When the content is wider than the space, the offset stops at 0, so the symbol keeps its
    // place and the title is elided.
    int x = inner.left() + std::max(0, (inner.width() - contentWidth()) / 2);
    if (!symbol_.isEmpty()) {
        const int side = symbolSide();
        // A symbol in a label takes the weight of the label's text.
        Symbols::paint(painter, QRectF(x, (height() - side) / 2.0, side, side), symbol_, ink, Fonts::Weight::semibold);
        x += side + kSymbolGap;
    }
    if (!text().isEmpty()) {
        // QRect::right() is the last pixel inside, hence the + 1; without it the title would lose
        // a pixel and be elided even at the hinted size.
        const QRect textArea(x, 0, std::max(0, inner.right() + 1 - x), height());
        painter.setFont(font());
        painter.setPen(ink);
        painter.drawText(textArea, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                         metrics.elidedText(text(), Qt::ElideRight, textArea.width()));
    }
}

void BigButton::focusInEvent(QFocusEvent* event)
{
    // focus_ takes the reason first, since the repaint asks it whether to draw the ring.
    focus_.focusIn(*event);
    QAbstractButton::focusInEvent(event);
    update();
}

void BigButton::focusOutEvent(QFocusEvent* event)
{
    focus_.focusOut(*event);
    QAbstractButton::focusOutEvent(event);
    update();
}

} // namespace kn
