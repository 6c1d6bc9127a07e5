#include "stamp/views/CardScroller.h"

#include <QEvent>
#include <QResizeEvent>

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
    return QScrollArea::eventFilter(watched, event);
}

void CardScroller::resizeEvent(QResizeEvent* event)
{
    QScrollArea::resizeEvent(event);
    // Wrapped texts take another height at another width.
    if (event->size().width() != event->oldSize().width())
        updateGeometry();
}

} // namespace kn
