/*
 * Paints a tinted, dashed box over a column and keeps one label per line on a plate at its foot.
 * Its size comes from the column through an event filter, its contents from setLines. Neither
 * shows the box: it starts hidden, and making it visible is left to the caller.
 */
#include "session/views/DropPreviewBox.h"

#include <QEvent>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

#include "session/views/RoundedPanel.h"
#include "ui/style/Fonts.h"
#include "ui/style/Palette.h"
#include "ui/style/RoundedShape.h"
#include "ui/widgets/Labels.h"

namespace kn {

namespace {

constexpr qreal kRadius = 14;
constexpr qreal kLineWidth = 2.5;
constexpr qreal kPlateRadius = 9;
// More than kLineWidth, so the plate stays clear of the dashed edge.
constexpr int kInset = 12;

} // namespace

DropPreviewBox::DropPreviewBox(const QColor& accent, QWidget* column) : QWidget(column), accent_(accent)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);

    plate_ = new RoundedPanel(Palette::withOpacity(Palette::bgDeep(), 0.95), kPlateRadius, this);
    plate_->setObjectName(QStringLiteral("SessionView.dropPreviewPlate"));
    plateStack_ = new QVBoxLayout(plate_);
    plateStack_->setContentsMargins(12, 8, 12, 8);
    plateStack_->setSpacing(3);

    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(kInset, kInset, kInset, kInset);
    stack->setSpacing(0);
    stack->addStretch(1);
    stack->addWidget(plate_, 0, Qt::AlignHCenter);

    // The filter reports only later resizes, so the column's present size is taken by hand right
    // after.
    column->installEventFilter(this);
    setGeometry(column->rect());
    hide();
}

void DropPreviewBox::setLines(const std::vector<QString>& lines)
{
    if (lines == lines_)
        return;
    lines_ = lines;
    // Labels are removed or added at the end until there is one per line, which makes labels_[i]
    // valid in the last loop. Going from three lines to one deletes the last two and reuses the
    // first, so pointers taken earlier from lineLabels may dangle.
    while (labels_.size() > lines_.size()) {
        delete labels_.back();
        labels_.pop_back();
    }
    while (labels_.size() < lines_.size()) {
        QLabel* label = makeLabel({}, Fonts::system(12, Fonts::Weight::semibold), accent_, plate_);
        label->setObjectName(QStringLiteral("SessionView.dropPreviewLine"));
        plateStack_->addWidget(label);
        labels_.push_back(label);
    }
    for (size_t i = 0; i < lines_.size(); ++i)
        setLabelText(*labels_[i], lines_[i]);
}

bool DropPreviewBox::eventFilter(QObject* watched, QEvent* event)
{
    // The box covers its column wherever the column is laid out.
    if (watched == parent() && event->type() == QEvent::Resize)
        setGeometry(parentWidget()->rect());
    // The base class returns false, so the column still handles its own resize.
    return QWidget::eventFilter(watched, event);
}

void DropPreviewBox::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    fillRounded(painter, rect(), kRadius, Palette::withOpacity(accent_, 0.06));
    // Dashes of 8 with gaps of 5.
    strokeInside(painter, rect(), kRadius, accent_, kLineWidth, {8, 5});
}

} // namespace kn
