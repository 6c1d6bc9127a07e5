/*
 * Draws the switch afresh from its checked, enabled and focus state at each paint, while
 * QAbstractButton does the flipping. The focus handlers feed `focus_`, and the paint asks it
 * whether the ring is due.
 */
#include "ui/widgets/ToggleSwitch.h"

#include <QFocusEvent>
#include <QPainter>

#include "ui/style/Palette.h"
#include "ui/style/RoundedShape.h"

namespace kn {

namespace {
constexpr int kWidth = 30;
constexpr int kHeight = 18;
constexpr int kKnobInset = 2;
// Room around the capsule for the focus ring, which lies outside it.
constexpr int kRingRoom = 3;
} // namespace

ToggleSwitch::ToggleSwitch(QWidget* parent) : QAbstractButton(parent)
{
    setCheckable(true);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setFocusPolicy(Qt::TabFocus);
}

QSize ToggleSwitch::sizeHint() const
{
    // 36 by 24: the capsule's 30 by 18 and 3 px for the ring on every side.
    return {kWidth + 2 * kRingRoom, kHeight + 2 * kRingRoom};
}

void ToggleSwitch::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Set before the first shape, so the ring dims too.
    if (!isEnabled())
        painter.setOpacity(0.4);
    const QRectF track((width() - kWidth) / 2.0, (height() - kHeight) / 2.0, kWidth, kHeight);
    const qreal radius = capsuleRadius(track);
    if (isChecked()) {
        fillRounded(painter, track, radius, Palette::amber());
    } else {
        fillRounded(painter, track, radius, Palette::bgRaised());
        strokeInside(painter, track, radius, Palette::white(0.18), 1);
    }
    const qreal knob = kHeight - 2 * kKnobInset;
    // In a 36 px wide widget the track runs from 3 to 33, so the 14 px knob starts at 5 when off
    // and at 17 when on.
    const qreal x = isChecked() ? track.right() - kKnobInset - knob : track.left() + kKnobInset;
    painter.setPen(Qt::NoPen);
    painter.setBrush(isChecked() ? QColor(Qt::white) : Palette::white(0.85));
    painter.drawEllipse(QRectF(x, track.top() + kKnobInset, knob, knob));
    if (focus_.isShown(*this)) {
        // The radius grows by the same 2 px as the rectangle, which keeps the ring parallel to the
        // capsule.
        strokeInside(painter, track.adjusted(-2, -2, 2, 2), radius + 2, Palette::withOpacity(Palette::amber(), 0.6), 1.5);
    }
}

void ToggleSwitch::focusInEvent(QFocusEvent* event)
{
    focus_.focusIn(*event);
    QAbstractButton::focusInEvent(event);
    update();
}

void ToggleSwitch::focusOutEvent(QFocusEvent* event)
{
    focus_.focusOut(*event);
    QAbstractButton::focusOutEvent(event);
    update();
}

} // namespace kn
