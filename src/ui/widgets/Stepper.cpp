/*
 * Shows a formatted value beside two arrows and steps it within a range. Arrow clicks and the Up
 * and Down keys all end in stepBy, which clamps, sets the value and then emits the signal.
 * setValue alone refreshes the label and arrows silently. The arrows hold no value: each asks the
 * stepper through a callback, while painting, whether its end is reached.
 */
#include "ui/widgets/Stepper.h"

#include <algorithm>
#include <functional>

#include <QAbstractButton>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

#include "ui/style/Fonts.h"
#include "ui/style/Palette.h"
#include "ui/widgets/Labels.h"
#include "ui/style/RoundedShape.h"
#include "ui/style/Symbols.h"

namespace kn {

namespace {

// The arrows' box: two halves of a small raised button, one above the other.
constexpr int kArrowWidth = 22;
constexpr int kArrowHeight = 14; // each half
constexpr qreal kArrowRadius = 6;
constexpr int kChevronSide = 12;

// One half of the arrows' box: its chevron, darker while pressed, dim while
// the value stands at that end of the range.
class StepArrow : public QAbstractButton {
public:
    StepArrow(bool up, std::function<bool()> atEnd, QWidget* parent)
        : QAbstractButton(parent), up_(up), atEnd_(std::move(atEnd))
    {
        // The stepper is what takes the focus, so the Up and Down keys reach its keyPressEvent.
        setFocusPolicy(Qt::NoFocus);
        setCursor(Qt::PointingHandCursor);
        setFixedSize(sizeHint());
    }

    QSize sizeHint() const override { return {kArrowWidth, kArrowHeight}; }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        if (isDown())
            painter.fillRect(rect(), Palette::white(0.08));
        // An arrow at its end is only drawn dim and still takes clicks; stepBy then finds nothing
        // to change.
        const QColor ink = atEnd_() ? Palette::textTertiary() : Palette::textPrimary();
        // Nudged towards the divider, so the pair reads as one control.
        const qreal y = (height() - kChevronSide) / 2.0 + (up_ ? 1 : -1);
        // With a half of 14 and a chevron of 12 the centred top is 1, so the upper one starts at 2
        // and the lower one at 0.
        Symbols::paint(painter, QRectF((width() - kChevronSide) / 2.0, y, kChevronSide, kChevronSide),
                       up_ ? QStringLiteral("chevron.up") : QStringLiteral("chevron.down"), ink,
                       Fonts::Weight::semibold);
    }

private:
    bool up_;
    std::function<bool()> atEnd_;
};

// The raised box behind the two arrows, with a hairline between them.
class ArrowBox : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QRectF box = rect();
        fillRounded(painter, box, kArrowRadius, Palette::bgRaised());
        strokeInside(painter, box, kArrowRadius, Palette::white(0.18), 1);
        // At a height of 28 the line runs from 13.5 to 14.5, across the edge where the halves
        // meet.
        painter.fillRect(QRectF(3, height() / 2.0 - 0.5, width() - 6, 1), Palette::white(0.14));
    }
};

} // namespace

Stepper::Stepper(double minimum, double maximum, double step, Formatter text, const QFont& font, QWidget* parent)
    : QWidget(parent), minimum_(minimum), maximum_(maximum), step_(step), format_(std::move(text))
{
    setFocusPolicy(Qt::StrongFocus);
    // The formatter runs here already, so it must work as soon as the stepper is built.
    label_ = makeLabel(format_(value_), font, Palette::textPrimary(), this);
    label_->setObjectName(QStringLiteral("Stepper.text"));
    auto* box = new ArrowBox(this);
    box->setFixedSize(kArrowWidth, 2 * kArrowHeight);
    // Compared with >= because setValue can put the value beyond the range.
    up_ = new StepArrow(true, [this] { return value_ >= maximum_; }, box);
    up_->setObjectName(QStringLiteral("Stepper.up"));
    down_ = new StepArrow(false, [this] { return value_ <= minimum_; }, box);
    down_->setObjectName(QStringLiteral("Stepper.down"));

    auto* arrows = new QVBoxLayout(box);
    arrows->setContentsMargins(0, 0, 0, 0);
    arrows->setSpacing(0);
    arrows->addWidget(up_);
    arrows->addWidget(down_);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    row->addWidget(label_);
    row->addWidget(box);

    connect(up_, &QAbstractButton::clicked, this, [this] { stepUp(); });
    connect(down_, &QAbstractButton::clicked, this, [this] { stepDown(); });
}

// Takes the value as given, neither clamped nor signalled, so a slot of the stepped signal can
// call it without starting a loop.
void Stepper::setValue(double value)
{
    value_ = value;
    setLabelText(*label_, format_(value_));
    // The arrows' ink depends on the value, and nothing else tells them that it changed.
    up_->update();
    down_->update();
}

QString Stepper::text() const
{
    return label_->text();
}

void Stepper::stepUp()
{
    stepBy(step_);
}

void Stepper::stepDown()
{
    stepBy(-step_);
}

void Stepper::stepBy(double delta)
{
    // With a range of 0 to 10 and a step of 3, 9 goes to 10, not 12; the next step up gives 10
    // again and emits nothing.
    const double next = std::clamp(value_ + delta, minimum_, maximum_);
    if (next == value_)
        return;
    setValue(next);
    // Emitted last, so slots find the new value and text in place.
    emit stepped(value_);
}

void Stepper::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Up)
        stepUp();
    else if (event->key() == Qt::Key_Down)
        stepDown();
    else
        QWidget::keyPressEvent(event);
}

} // namespace kn
