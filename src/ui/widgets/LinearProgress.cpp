/*
 * Paints a track 6 high, centred in the widget, and over it the done part for the last value set.
 */
#include "ui/widgets/LinearProgress.h"

#include <algorithm>
#include <cmath>

#include <QPainter>

#include "ui/style/Palette.h"
#include "ui/style/RoundedShape.h"

namespace kn {

LinearProgress::LinearProgress(const QColor& tint, QWidget* parent) : QWidget(parent), tint_(tint)
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void LinearProgress::setValue(double value)
{
    if (value == value_)
        return;
    value_ = value;
    update();
}

void LinearProgress::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const QRectF track(0, (height() - 6) / 2.0, width(), 6);
    fillRounded(painter, track, capsuleRadius(track), Palette::white(0.1));
    // NaN would pass through clamp, so it counts as 0, as do the infinities.
    const double fraction = std::isfinite(value_) ? std::clamp(value_, 0.0, 1.0) : 0.0;
    if (fraction <= 0)
        return;
    QRectF done = track;
    // Never narrower than high, so the ends stay round: 0.01 of 200 is 2, drawn as 6.
    done.setWidth(std::max(track.height(), track.width() * fraction));
    fillRounded(painter, done, capsuleRadius(done), tint_);
}

} // namespace kn
