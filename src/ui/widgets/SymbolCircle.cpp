/*
 * Paints a disc in the symbol's own colour and keeps a child SymbolView centred over it. The child
 * holds the symbol and the colour, and both the disc's paint and the check for a change read them
 * from there.
 */
#include "ui/widgets/SymbolCircle.h"

#include <QPainter>

#include "ui/style/Palette.h"
#include "ui/style/SymbolView.h"

namespace kn {

SymbolCircle::SymbolCircle(int diameter, double fillOpacity, const QString& symbol, const QColor& color,
                           double symbolSize, Fonts::Weight weight, QWidget* parent)
    : QWidget(parent), diameter_(diameter), fillOpacity_(fillOpacity),
      symbol_(new SymbolView(symbol, color, symbolSize, weight, this))
{
    setFixedSize(diameter, diameter);
    symbol_->setAttribute(Qt::WA_TransparentForMouseEvents);
}

void SymbolCircle::setSymbol(const QString& symbol, const QColor& color)
{
    // A refresh that changes nothing stops here and costs no repaint.
    if (symbol == symbol_->symbol() && color == symbol_->color())
        return;
    symbol_->setSymbol(symbol);
    symbol_->setColor(color);
    update();
}

void SymbolCircle::resizeEvent(QResizeEvent*)
{
    // Integer halves: a 21 px symbol in a 40 px circle starts at 9, leaving 10 px after it.
    const QSize side = symbol_->sizeHint();
    symbol_->setGeometry((width() - side.width()) / 2, (height() - side.height()) / 2, side.width(), side.height());
}

void SymbolCircle::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(Palette::withOpacity(symbol_->color(), fillOpacity_));
    painter.drawEllipse(QRectF(0, 0, diameter_, diameter_));
}

} // namespace kn
