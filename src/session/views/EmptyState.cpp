/*
 * Stacks a wrapped text and a button in the middle of a dashed panel and passes the button's click
 * on as chooseClicked. The label itself holds the text, so text() and setText work on it directly
 * and there is no second copy to keep in step.
 */
#include "session/views/EmptyState.h"

#include <QLabel>
#include <QVBoxLayout>

#include "session/views/SetupControls.h"
#include "ui/style/BigButton.h"
#include "ui/style/Fonts.h"
#include "ui/style/Palette.h"
#include "ui/widgets/Labels.h"

namespace kn {

namespace {

constexpr qreal kRadius = 12;
constexpr qreal kLineWidth = 1.2;
constexpr int kInset = 12; // keeps the text off the dashed line

} // namespace

EmptyState::EmptyState(const QString& text, QWidget* parent) : RoundedPanel(Qt::transparent, kRadius, parent)
{
    setStroke(Palette::textTertiary(), kLineWidth, {7, 5});
    // A floor, not a fixed height: with the Minimum policy a longer wrapped text can make the box
    // taller.
    setMinimumHeight(kMinimumHeight);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Minimum);

    text_ = makeWrappedLabel(text, Fonts::system(12.5), Palette::textSecondary(), this);
    text_->setObjectName(QStringLiteral("SessionView.emptyStateText"));
    text_->setAlignment(Qt::AlignHCenter);
    choose_ = new BigButton(QStringLiteral("Choose…"), BigButtonStyle{Palette::amber(), false}, this);
    choose_->setObjectName(QStringLiteral("SessionView.chooseButton"));
    connect(choose_, &QAbstractButton::clicked, this, [this] { Q_EMIT chooseClicked(); });

    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(kInset, kInset, kInset, kInset);
    stack->setSpacing(10);
    // Equal stretches here and at the end share the spare height and keep the pair centred.
    stack->addStretch(1);
    stack->addWidget(text_);
    stack->addWidget(choose_, 0, Qt::AlignHCenter);
    stack->addStretch(1);
}

QString EmptyState::text() const
{
    return text_->text();
}

void EmptyState::setText(const QString& text)
{
    setLabelText(*text_, text);
}

} // namespace kn
