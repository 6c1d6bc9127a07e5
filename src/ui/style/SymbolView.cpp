/*
 * Draws one symbol whose opacity and size are driven by two animations. Their ticks store the
 * current value in opacity_ or scale_ and request a repaint, and paintEvent combines both with the
 * symbol, colour and weight.
 */
#include "ui/style/SymbolView.h"

#include <QEasingCurve>
#include <QPainter>
#include <QVariantAnimation>

#include "ui/style/Animations.h"
#include "ui/style/Symbols.h"

namespace kn {

namespace {
constexpr int kPulseMs = 1400;
constexpr qreal kPulseLow = 0.35;
constexpr int kBounceMs = 450;
} // namespace

SymbolView::SymbolView(const QString& symbol, const QColor& color, double pointSize, Fonts::Weight weight,
                       QWidget* parent)
    : QWidget(parent), symbol_(symbol), color_(color), weight_(weight), side_(Symbols::boxSize(pointSize)),
      pulse_(new QVariantAnimation(this)), bounce_(new QVariantAnimation(this))
{
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);

    pulse_->setDuration(kPulseMs);
    // -1 repeats until stop(); equal start and end values join the rounds without a jump.
    pulse_->setLoopCount(-1);
    pulse_->setStartValue(1.0);
    pulse_->setKeyValueAt(0.5, kPulseLow);
    pulse_->setEndValue(1.0);
    pulse_->setEasingCurve(QEasingCurve::InOutSine);
    connect(pulse_, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        opacity_ = value.toReal();
        update();
    });

    bounce_->setDuration(kBounceMs);
    bounce_->setStartValue(1.0);
    // Key positions lie on the eased progress, not on plain time: InOutQuad reaches 0.35 at about
    // 0.42 of the duration, so the peak comes near 188 ms of 450.
    bounce_->setKeyValueAt(0.35, 1.2);
    bounce_->setKeyValueAt(0.7, 0.95);
    bounce_->setEndValue(1.0);
    bounce_->setEasingCurve(QEasingCurve::InOutQuad);
    connect(bounce_, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        scale_ = value.toReal();
        update();
    });
}

void SymbolView::setSymbol(const QString& symbol)
{
    if (symbol == symbol_)
        return;
    symbol_ = symbol;
    update();
}

void SymbolView::setColor(const QColor& color)
{
    if (color == color_)
        return;
    color_ = color;
    update();
}

void SymbolView::setPulsing(bool pulsing)
{
    if (pulsing == pulsing_)
        return;
    // The request is recorded even while animations are off, so isPulsing() can be true when
    // isAnimating() is false.
    pulsing_ = pulsing;
    if (pulsing && Animations::enabled()) {
        pulse_->start();
        return;
    }
    pulse_->stop();
    // Stopping leaves opacity_ at the last tick's value, which may be well below 1, so it is reset
    // by hand.
    opacity_ = 1;
    update();
}

void SymbolView::bounce()
{
    if (!Animations::enabled())
        return;
    // start() does nothing on a running animation; stopping first makes it play from the
    // beginning.
    bounce_->stop();
    bounce_->start();
}

bool SymbolView::isAnimating() const
{
    return pulse_->state() == QAbstractAnimation::Running || bounce_->state() == QAbstractAnimation::Running;
}

QSize SymbolView::sizeHint() const
{
    return {side_, side_};
}

void SymbolView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    // An effect started while animations were on still ends at rest once they
    // are switched off.
    const bool moving = Animations::enabled();
    const qreal scale = moving ? scale_ : 1.0;
    painter.setOpacity(moving ? opacity_ : 1.0);
    const QPointF centre = QRectF(rect()).center();
    // The box is scaled about the widget's centre, so the symbol grows evenly on all sides: 20 at
    // scale 1.2 becomes 24, 2 more on each.
    const qreal side = side_ * scale;
    Symbols::paint(painter, QRectF(centre.x() - side / 2, centre.y() - side / 2, side, side), symbol_, color_,
                   weight_);
}

} // namespace kn
