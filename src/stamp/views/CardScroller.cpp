#include "stamp/views/CardScroller.h"

#include <algorithm>

#include <QEvent>
#include <QResizeEvent>
#include <QScrollBar>

namespace kn {

CardScroller::CardScroller(QWidget* parent) : QScrollArea(parent)
{
    setFrameShape(QFrame::NoFrame);
    setWidgetResizable(true);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setFocusPolicy(Qt::NoFocus);
}

void CardScroller::setCards(QWidget* cards)
{
    setWidget(cards);
    cards->installEventFilter(this);
    // The column's height changes after its cards have moved: the range the
    // card needs may only come now.
    connect(verticalScrollBar(), &QScrollBar::rangeChanged, this, [this] { bringKeptCardIntoView(); });
    // Where the user scrolls to is theirs; where the card took the column
    // only as far as it needs.
    connect(verticalScrollBar(), &QScrollBar::valueChanged, this, [this] {
        if (!scrolling_)
            scrolledForCard_ = false;
    });
}

void CardScroller::keepInView(QWidget* card)
{
    if (kept_)
        kept_->removeEventFilter(this);
    kept_ = card;
    if (kept_)
        kept_->installEventFilter(this);
    bringKeptCardIntoView();
}

int CardScroller::heightToKeptCard() const
{
    if (!kept_ || !widget() || kept_->isHidden())
        return 0;
    return kept_->mapTo(widget(), QPoint(0, kept_->height())).y() + 2 * frameWidth();
}

void CardScroller::bringKeptCardIntoView()
{
    if (!kept_ || !widget() || kept_->isHidden())
        return;
    const int top = kept_->mapTo(widget(), QPoint(0, 0)).y();
    const int bottom = top + kept_->height();
    const int shown = viewport()->height();
    QScrollBar* bar = verticalScrollBar();
    const int from = bar->value();
    const bool tall = bottom - top > shown;
    int to = from;
    if (scrolledForCard_)
        to = tall ? top : std::max(0, bottom - shown); // no further than the card needs now
    else if (tall || top < from)
        to = top;
    else if (bottom > from + shown)
        to = bottom - shown;
    if (to == from)
        return;
    scrolling_ = true;
    bar->setValue(to);
    scrolling_ = false;
    scrolledForCard_ = true;
}

int CardScroller::cardsHeight() const
{
    return cardsHeight(width());
}

int CardScroller::cardsHeight(int width) const
{
    const QWidget* cards = widget();
    if (!cards)
        return 0;
    const int inner = width - 2 * frameWidth();
    const int height = cards->hasHeightForWidth() ? cards->heightForWidth(inner) : -1;
    return (height > 0 ? height : cards->sizeHint().height()) + 2 * frameWidth();
}

QSize CardScroller::sizeHint() const
{
    return {QScrollArea::sizeHint().width(), cardsHeight()};
}

QSize CardScroller::minimumSizeHint() const
{
    // However short the window, it scrolls what does not fit.
    return {QScrollArea::minimumSizeHint().width(), 0};
}

bool CardScroller::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == widget() && event->type() == QEvent::LayoutRequest)
        updateGeometry();
    if (watched == kept_) {
        if (event->type() == QEvent::Resize || event->type() == QEvent::Move || event->type() == QEvent::Show)
            bringKeptCardIntoView();
        // A taller card asks the window for more room above the table.
        if (event->type() == QEvent::Resize || event->type() == QEvent::Move)
            updateGeometry();
    }
    return QScrollArea::eventFilter(watched, event);
}

void CardScroller::resizeEvent(QResizeEvent* event)
{
    QScrollArea::resizeEvent(event);
    // Wrapped texts take another height at another width.
    if (event->size().width() != event->oldSize().width())
        updateGeometry();
    bringKeptCardIntoView();
}

} // namespace kn
