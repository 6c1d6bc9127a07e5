#pragma once

#include <functional>
#include <utility>
#include <vector>

#include <QWidget>

#include "core/Uuid.h"
#include "session/views/ScrollSight.h"

namespace kn {

// The rows of one card, one under another at one height and a fixed gap,
// kept by their entry's id. Inside a scrolling view only the rows that can be
// seen, and a few either side, are widgets: the others keep their place
// without being made, so a list of tens of thousands of entries costs the
// window what a screenful costs, whenever the list changes and whenever it
// scrolls. Outside a scrolling view (a card drawn on its own) every row is
// made.
//
// A row whose id stays keeps its widget for as long as it is made, so its
// editors keep focus and cursor; the row that holds the keyboard focus is
// kept even when it scrolls out of sight, so an editor being typed in is
// never destroyed while its entry stays. A row that goes is hidden at once
// but deleted later, because the click that removed it may still be running
// inside it. The row of an entry listed twice is made twice.
//
// Every row has the height of the first row made, and the rows take the
// list's width; a row's controls are its direct children, made left to
// right, and Tab goes through them and on to the next row. Main thread only.
class RowList : public QWidget {
    Q_OBJECT
public:
    // Makes the row of the entry at `index` (the list becomes its parent).
    using Make = std::function<QWidget*(size_t index)>;
    // Brings a row, new or kept, to the entry at `index` as the list stands.
    using Fill = std::function<void(QWidget& row, size_t index)>;

    RowList(int spacing, Make make, Fill fill, QWidget* parent = nullptr);

    // The entries as they are now: makes, keeps and drops rows to match, and
    // fills every row that is made.
    void setIds(std::vector<Uuid> ids);
    const std::vector<Uuid>& ids() const { return ids_; }
    // Fills every row that is made again: the entries are the same, what
    // their rows show is not.
    void refill() { place(true); }

    // The rows that are widgets now, in list order, and the one of an id.
    std::vector<QWidget*> rows() const;
    QWidget* row(const Uuid& id) const;
    // Where the row of the entry at `index` lies, made or not.
    QRect rowRect(size_t index) const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    bool event(QEvent* event) override;

private:
    struct Made {
        Uuid id;
        size_t index = 0;
        QWidget* widget = nullptr;
    };

    // Makes the rows of what can be seen, keeps the focused one, drops the
    // rest and puts each in its place; fills the kept ones too when asked.
    void place(bool fillKept);
    // The entries whose rows are made: [first, last).
    std::pair<size_t, size_t> span() const;
    QSize sizeHintFor(size_t rows) const;
    // Makes the first row, when none was made yet, to learn every row's height.
    void measure();
    void discard(QWidget& row);

    Make make_;
    Fill fill_;
    int spacing_;
    int rowHeight_ = 0; // 0 until a row was made
    QSize rowHint_;
    QSize rowMinimum_;
    std::vector<Uuid> ids_;
    std::vector<Made> made_; // in list order
    bool placing_ = false;
    // The list changed its height in a scrolling view, and the layout has
    // yet to put things in their new places: no new rows until it has.
    bool waitingForLayout_ = false;
    // What can be seen, which the moves and sizes of the widgets between the
    // list and the scrolling view's viewport decide.
    ScrollSight sight_;
};

} // namespace kn
