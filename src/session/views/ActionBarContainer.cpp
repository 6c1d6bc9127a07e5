/*
 * Sets up the padded row that holds the bar's commands, fixes the least height of the bar, and
 * paints its background.
 */
#include "session/views/ActionBarContainer.h"

#include <QHBoxLayout>
#include <QPainter>

#include "ui/style/BigButton.h"
#include "ui/style/Palette.h"

namespace kn {

namespace {

constexpr int kPadX = 20;
constexpr int kPadY = 12;

} // namespace

ActionBarContainer::ActionBarContainer(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("SessionView.actionBarContainer"));
    row_ = new QHBoxLayout(this);
    row_->setContentsMargins(kPadX, kPadY, kPadX, kPadY);
    row_->setSpacing(12);
    row_->setAlignment(Qt::AlignVCenter);
    // One large button's height, measured on a button that is never shown.
    const BigButton sample(QStringLiteral("Sync"), BigButtonStyle{});
    // The padding counts twice, above and below: a button 32 high gives 32 + 2 * 12 = 56.
    setMinimumHeight(sample.sizeHint().height() + 2 * kPadY);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

void ActionBarContainer::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), Palette::withOpacity(Palette::bgDeep(), 0.9));
    // Painted after the background, which would otherwise cover it.
    painter.fillRect(QRect(0, 0, width(), 1), Palette::hairline());
}

} // namespace kn
