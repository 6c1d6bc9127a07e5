#include "ui/widgets/Stepper.h"

#include <algorithm>

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QVBoxLayout>

#include "ui/style/Fonts.h"
#include "ui/style/Palette.h"
#include "ui/widgets/Labels.h"
#include "ui/widgets/PlainButton.h"

namespace kn {

Stepper::Stepper(double minimum, double maximum, double step, Formatter text, const QFont& font, QWidget* parent)
    : QWidget(parent), minimum_(minimum), maximum_(maximum), step_(step), format_(std::move(text))
{
    setFocusPolicy(Qt::StrongFocus);
    label_ = makeLabel(format_(value_), font, Palette::textPrimary(), this);
    label_->setObjectName(QStringLiteral("Stepper.text"));
    const QFont arrowFont = Fonts::system(9);
    up_ = new PlainButton({}, QStringLiteral("chevron.up"), arrowFont, Palette::textSecondary(), this);
    up_->setObjectName(QStringLiteral("Stepper.up"));
    down_ = new PlainButton({}, QStringLiteral("chevron.down"), arrowFont, Palette::textSecondary(), this);
    down_->setObjectName(QStringLiteral("Stepper.down"));
    up_->setFocusPolicy(Qt::NoFocus);
    down_->setFocusPolicy(Qt::NoFocus);

    auto* arrows = new QVBoxLayout;
    arrows->setContentsMargins(0, 0, 0, 0);
    arrows->setSpacing(0);
    arrows->addWidget(up_);
    arrows->addWidget(down_);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    row->addWidget(label_);
    row->addLayout(arrows);

    connect(up_, &QAbstractButton::clicked, this, [this] { stepUp(); });
    connect(down_, &QAbstractButton::clicked, this, [this] { stepDown(); });
}

void Stepper::setValue(double value)
{
    value_ = value;
    setLabelText(*label_, format_(value_));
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
    const double next = std::clamp(value_ + delta, minimum_, maximum_);
    if (next == value_)
        return;
    setValue(next);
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
