#pragma once

#include <functional>
#include <map>
#include <utility>
#include <vector>

#include <QWidget>

#include "session/views/ScrollSight.h"

namespace kn {

// The lines of the result card one under another at a fixed gap (section
// titles and rows), each as tall as its texts need at the list's width, which
// its maker works out from the texts alone. Inside a scrolling view only the
// lines that can be seen, and a few either side, are widgets: the others keep
// their place without being made, so a result of many thousands of items
// costs the window what a screenful costs, when it is shown and whenever it
// scrolls. Outside a scrolling view every line is made.
//
// The lines are fixed for the list's life: a new result is a new list. The
// lines take the list's width; a line that goes out of sight is hidden at
// once and deleted later. Read-only: nothing in a line takes the keyboard
// focus. Main thread only.
class ResultList : public QWidget {
    Q_OBJECT
public:
    // Makes the line at `index` (the list becomes its parent).
    using Make = std::function<QWidget*(size_t index)>;
    // The height of the line at `index` at a width, in px; the same for the
    // same width for the list's life.
    using Height = std::function<int(size_t index, int width)>;

    // `widest` and `least` are the list's preferred and least widths.
    ResultList(size_t count, int spacing, Make make, Height height, int widest, int least,
               QWidget* parent = nullptr);

    size_t count() const { return count_; }
    // The lines that are widgets now, in order, with their indexes.
    const std::vector<std::pair<size_t, QWidget*>>& made() const { return made_; }
    QWidget* madeLine(size_t index) const;
    // Where the line at `index` lies at the current width, made or not.
    QRect lineRect(size_t index) const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    bool event(QEvent* event) override;

private:
    // The tops of the lines at a width, and the end of the last one.
    struct Tops {
        std::vector<int> top; // px; one more than the lines: the list's height
    };
    const Tops& topsAt(int width) const;
    // Makes the lines in sight, drops the others, puts each in its place.
    void place();

    size_t count_;
    int spacing_;
    Make make_;
    Height height_;
    int widest_;
    int least_;
    // The tops by width: the list's own width, and the few others the
    // layouts ask about (the widest the card can be, for its least height).
    mutable std::map<int, Tops> tops_;
    std::vector<std::pair<size_t, QWidget*>> made_; // in order
    bool placing_ = false;
    ScrollSight sight_;
};

} // namespace kn
