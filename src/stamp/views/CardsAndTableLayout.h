#pragma once

#include <QLayout>

namespace kn {

class CardScroller;

// How the stamp window shares the height between its cards and the results
// table below them, so the table always shows rows and only its own scroll
// bar moves them: the cards get their whole height while the table can show
// all its rows beside them, or has at least half the height; otherwise the
// table takes half (never less than its least height, never more than all
// its rows) and the cards scroll in the rest. The cards' share reaches down
// to the bottom of the card they keep in view (the status card: what it says
// is always on show) as long as the table keeps its least height. Whatever
// is left over goes to the table. Without a table the cards take everything.
//
// The layout holds the scroller of the cards and the table's area (in this
// order) and does not own them beyond what QLayout does. Main thread only.
class CardsAndTableLayout : public QLayout {
public:
    struct Split {
        int cards = 0;
        int table = 0;
        friend bool operator==(const Split&, const Split&) = default;
    };

    // The share for `available` height, cards that take `cards` (`keep` of
    // them down to the bottom of the card kept in view), and a table that
    // shows all its rows in `tableNeeds` and a few in `tableLeast`.
    static Split split(int available, int cards, int keep, int tableNeeds, int tableLeast);

    CardsAndTableLayout(CardScroller* scroller, QWidget* table, QWidget* parent);
    ~CardsAndTableLayout() override;

    void addItem(QLayoutItem* item) override;
    QLayoutItem* itemAt(int index) const override;
    QLayoutItem* takeAt(int index) override;
    int count() const override;
    QSize sizeHint() const override;
    QSize minimumSize() const override;
    void setGeometry(const QRect& rect) override;

private:
    bool showsTable() const;

    CardScroller* scroller_;
    QWidget* table_;
    QList<QLayoutItem*> items_;
};

} // namespace kn
