/*
 * Draws the segments and turns clicks and arrow keys into a choice. Painting and hit testing both
 * take their geometry from segmentRect, so a click lands on the segment seen under it. Mouse and
 * keyboard input meet in choose(), which changes the selection and then emits activated, while
 * setSelected only stores and repaints. The selection is either -1 or a valid index, and painting
 * relies on that.
 */
#include "session/views/SegmentedControl.h"

#include <algorithm>
#include <utility>

#include <QFocusEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

#include "ui/style/Fonts.h"
#include "ui/style/Palette.h"
#include "ui/style/RoundedShape.h"

namespace kn {

namespace {

constexpr double kFontSize = 13;
constexpr int kTextPadding = 14;   // left and right of each title
constexpr int kVerticalPadding = 4; // above and below the text
constexpr qreal kTrackRadius = 7;
constexpr qreal kThumbInset = 2;    // the selected segment's fill inside the track
// 7 - 2 = 5: smaller by the inset, so the fill's corners run parallel to the track's.
constexpr qreal kThumbRadius = kTrackRadius - kThumbInset;

QFont segmentFont()
{
    return Fonts::system(kFontSize, Fonts::Weight::medium);
}

} // namespace

SegmentedControl::SegmentedControl(QStringList titles, QWidget* parent) : QWidget(parent), titles_(std::move(titles))
{
    setFont(segmentFont());
    // Tab reaches the control but a click does not give it focus, so clicking leaves the keyboard
    // where it was.
    setFocusPolicy(Qt::TabFocus);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    setAttribute(Qt::WA_Hover);
}

void SegmentedControl::setSelected(int index)
{
    // An index out of range becomes -1 before the comparison, so a bad index causes no repaint
    // when nothing is selected.
    if (index < 0 || index >= count())
        index = -1;
    if (index == selected_)
        return;
    selected_ = index;
    update();
}

QRectF SegmentedControl::trackRect() const
{
    return QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
}

QRectF SegmentedControl::segmentRect(int index) const
{
    if (index < 0 || index >= count())
        return {};
    const QRectF track = trackRect();
    // The range check above has already returned when there are no titles, so this never divides
    // by zero. At 301 px wide with three segments, the track is 300 wide and the segments start at
    // 0.5, 100.5 and 200.5.
    const qreal width = track.width() / count();
    return QRectF(track.left() + index * width, track.top(), width, track.height());
}

int SegmentedControl::segmentAt(const QPointF& point) const
{
    // Neighbours share an edge that counts as inside both, so a point exactly on it goes to the
    // left one.
    for (int i = 0; i < count(); ++i)
        if (segmentRect(i).contains(point))
            return i;
    return -1;
}

QSize SegmentedControl::sizeHint() const
{
    const QFontMetrics metrics(font());
    // With three titles, the widest 40 px, the width is 3 * (40 + 28) = 204.
    int widest = 0;
    for (const QString& title : titles_)
        widest = std::max(widest, metrics.horizontalAdvance(title));
    // Equal segments, each as wide as the widest title needs.
    return {count() * (widest + 2 * kTextPadding), metrics.height() + 2 * kVerticalPadding};
}

QSize SegmentedControl::minimumSizeHint() const
{
    return sizeHint();
}

void SegmentedControl::choose(int index)
{
    if (index < 0 || index >= count())
        return;
    // Selected before the signal goes out, so a slot that reads selected() sees the new index.
    setSelected(index);
    emit activated(index);
}

void SegmentedControl::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    pressed_ = segmentAt(event->position());
    event->accept();
}

void SegmentedControl::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) {
        QWidget::mouseReleaseEvent(event);
        return;
    }
    // A press that slid off its segment chooses nothing, as with a button.
    const int released = segmentAt(event->position());
    // Cleared before choose() runs its slots, so one press can choose at most once.
    const int pressed = std::exchange(pressed_, -1);
    if (pressed >= 0 && released == pressed)
        choose(released);
    event->accept();
}

void SegmentedControl::keyPressEvent(QKeyEvent* event)
{
    // With nothing selected, the start lies just past one end: of three segments, Left goes from 3
    // to 2 and Right from -1 to 0. At either end the index is clamped, so the same segment is
    // chosen and reported again.
    const int from = selected_ < 0 ? (event->key() == Qt::Key_Left ? count() : -1) : selected_;
    switch (event->key()) {
    case Qt::Key_Left:
        choose(std::max(from - 1, 0));
        break;
    case Qt::Key_Right:
        choose(std::min(from + 1, count() - 1));
        break;
    default:
        QWidget::keyPressEvent(event);
    }
}

void SegmentedControl::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::EnabledChange)
        update();
    QWidget::changeEvent(event);
}

void SegmentedControl::focusInEvent(QFocusEvent* event)
{
    // The window hands its first control the focus when it opens; only focus
    // the user moved here with the keyboard is worth a ring.
    const Qt::FocusReason reason = event->reason();
    keyboardFocus_ = reason == Qt::TabFocusReason || reason == Qt::BacktabFocusReason || reason == Qt::ShortcutFocusReason;
    update();
    QWidget::focusInEvent(event);
}

void SegmentedControl::focusOutEvent(QFocusEvent* event)
{
    keyboardFocus_ = false;
    update();
    QWidget::focusOutEvent(event);
}

void SegmentedControl::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Set before any drawing, so the fade covers everything below.
    if (!isEnabled())
        painter.setOpacity(0.4);

    const QRectF track = trackRect();
    fillRounded(painter, track, kTrackRadius, Palette::bgRaised());
    strokeInside(painter, track, kTrackRadius, Palette::hairline(), 1);

    if (selected_ >= 0) {
        const QRectF thumb = segmentRect(selected_).adjusted(kThumbInset, kThumbInset, -kThumbInset, -kThumbInset);
        fillRounded(painter, thumb, kThumbRadius, Palette::white(0.16));
        strokeInside(painter, thumb, kThumbRadius, Palette::hairline(), 1);
    }

    // Dividers only between two unselected segments: the selected one stands
    // on its own.
    for (int i = 1; i < count(); ++i) {
        // Divider i stands between segments i - 1 and i. With four segments and segment 1
        // selected, only divider 3 is drawn.
        if (i == selected_ || i - 1 == selected_)
            continue;
        const qreal x = segmentRect(i).left();
        painter.fillRect(QRectF(x - 0.5, track.top() + 5, 1, track.height() - 10), Palette::hairline());
    }

    painter.setFont(font());
    for (int i = 0; i < count(); ++i) {
        painter.setPen(i == selected_ ? Palette::textPrimary() : Palette::textSecondary());
        painter.drawText(segmentRect(i), Qt::AlignCenter, titles_[i]);
    }

    // The focus ring takes the border's place: the control fills its whole rectangle.
    if (hasFocus() && keyboardFocus_)
        strokeInside(painter, track, kTrackRadius, Palette::withOpacity(Palette::amber(), 0.6), 1.5);
}

} // namespace kn
