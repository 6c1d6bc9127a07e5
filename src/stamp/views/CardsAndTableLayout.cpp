/*
 * Divides the height of one rectangle between a scrolling card column and a table below it.
 * split() is plain arithmetic on heights; setGeometry() feeds it the widgets' current wishes and
 * places both widgets from the result. The item list serves QLayout's own bookkeeping, while sizes
 * and places go through the two widget pointers.
 */
#include "stamp/views/CardsAndTableLayout.h"

#include <algorithm>

#include <QWidget>

#include "stamp/views/CardScroller.h"

namespace kn {

CardsAndTableLayout::Split CardsAndTableLayout::split(int available, int cards, int keep, int tableNeeds,
                                                     int tableLeast)
{
    // Both limits come first because std::clamp below needs its lower bound to be no greater than
    // its upper one.
    available = std::max(available, 0);
    tableLeast = std::min(tableLeast, available);
    // Half the height for a long table, or what the cards leave when that is more.
    const int share = std::max(available - cards, available / 2);
    int table = std::clamp(std::min(tableNeeds, share), tableLeast, available);
    // Down to the kept card's bottom, at the cost of table rows but never below the least.
    table = std::max(std::min(table, available - std::min(keep, cards)), tableLeast);
    // With available 600, cards 500, keep 350, tableNeeds 900 and tableLeast 120, the table first
    // gets 300, then 250 to clear the kept card, so the result is 350 and 250.
    const int cardsShown = std::min(cards, available - table);
    return {cardsShown, available - cardsShown};
}

CardsAndTableLayout::CardsAndTableLayout(CardScroller* scroller, QWidget* table, QWidget* parent)
    : QLayout(parent), scroller_(scroller), table_(table)
{
    setContentsMargins(0, 0, 0, 0);
    addWidget(scroller);
    addWidget(table);
}

CardsAndTableLayout::~CardsAndTableLayout()
{
    // QLayout leaves the items to its subclass; deleting an item does not delete its widget.
    while (QLayoutItem* item = takeAt(0))
        delete item;
}

void CardsAndTableLayout::addItem(QLayoutItem* item)
{
    items_.append(item);
}

QLayoutItem* CardsAndTableLayout::itemAt(int index) const
{
    return items_.value(index);
}

QLayoutItem* CardsAndTableLayout::takeAt(int index)
{
    return index >= 0 && index < items_.size() ? items_.takeAt(index) : nullptr;
}

int CardsAndTableLayout::count() const
{
    return static_cast<int>(items_.size());
}

bool CardsAndTableLayout::showsTable() const
{
    // isHidden() rather than isVisible(), which is also false while the window itself is not shown
    // yet.
    return !table_->isHidden();
}

QSize CardsAndTableLayout::sizeHint() const
{
    const QSize cards = scroller_->sizeHint();
    if (!showsTable())
        return cards;
    const QSize table = table_->sizeHint();
    return {std::max(cards.width(), table.width()), cards.height() + table.height()};
}

QSize CardsAndTableLayout::minimumSize() const
{
    const QSize cards = scroller_->minimumSizeHint();
    if (!showsTable())
        return cards;
    const QSize table = table_->minimumSizeHint();
    return {std::max(cards.width(), table.width()), cards.height() + table.height()};
}

void CardsAndTableLayout::setGeometry(const QRect& rect)
{
    QLayout::setGeometry(rect);
    if (!showsTable()) {
        scroller_->setGeometry(rect);
        return;
    }
    // The scroller still has its old width here, so the new one is passed in for wrapped texts to
    // be measured correctly.
    const Split shares =
        split(rect.height(), scroller_->cardsHeight(rect.width()), scroller_->heightToKeptCard(),
              table_->sizeHint().height(), table_->minimumSizeHint().height());
    scroller_->setGeometry(rect.x(), rect.y(), rect.width(), shares.cards);
    table_->setGeometry(rect.x(), rect.y() + shares.cards, rect.width(), shares.table);
}

} // namespace kn
