/*
 * Draws a ring of fading spokes and turns it by a timer that runs only between show and hide. Each
 * tick moves step_ on by one and asks for a repaint, and paintEvent() works out every spoke's
 * opacity from step_ alone.
 */
#include "session/views/ActivitySpinner.h"

#include <QPainter>

#include "ui/style/Animations.h"
#include "ui/style/Palette.h"

namespace kn {

namespace {

constexpr int kSpokes = 12;
constexpr int kStepMs = 80; // one turn a second, roughly

} // namespace

ActivitySpinner::ActivitySpinner(const QColor& color, QWidget* parent) : QWidget(parent), color_(color)
{
    setFixedSize(kSide, kSide);
    timer_.setInterval(kStepMs);
    connect(&timer_, &QTimer::timeout, this, [this] {
        step_ = (step_ + 1) % kSpokes;
        update();
    });
}

void ActivitySpinner::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (Animations::enabled())
        timer_.start();
}

void ActivitySpinner::hideEvent(QHideEvent* event)
{
    timer_.stop();
    QWidget::hideEvent(event);
}

void ActivitySpinner::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.translate(width() / 2.0, height() / 2.0);
    // 16 / 2 - 1 = 7: the round cap adds 0.8 to the spoke's end, which still fits within the 8
    // from centre to edge.
    const qreal outer = kSide / 2.0 - 1;
    const qreal inner = outer * 0.45;
    for (int i = 0; i < kSpokes; ++i) {
        // The spoke at the step is the brightest; those behind it fade out.
        const int behind = (step_ - i + kSpokes) % kSpokes;
        // With step_ 0, spoke 0 is 0 behind and opaque, spoke 11 is 1 behind at about 0.93, and
        // spoke 1 is 11 behind at 0.25.
        QPen pen(Palette::withOpacity(color_, 1.0 - 0.75 * behind / (kSpokes - 1)));
        pen.setWidthF(1.6);
        pen.setCapStyle(Qt::RoundCap);
        painter.setPen(pen);
        painter.save();
        painter.rotate(360.0 * i / kSpokes);
        painter.drawLine(QPointF(0, -inner), QPointF(0, -outer));
        painter.restore();
    }
}

} // namespace kn
