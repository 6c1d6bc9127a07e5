#pragma once

#include <unordered_map>
#include <vector>

#include <QComboBox>

#include "session/views/ClockItems.h"

namespace kn {

// The "Timecode from" menu: its clock items (choices and dividers, the
// dividers passed over by the keys) in one pop-up list under the button, as
// wide as its widest text, which opens in the same time however many items it
// holds. The items live in a list model of the menu's own, so that a menu of
// many thousands of files is replaced in one step and a renamed item alone
// is redrawn. The width of each text is measured once, not every time the
// window is laid out, and new texts a slice at a time on passes of the
// event loop, so a drop of many thousands of files never holds the window
// while the menu finds its width. The mouse wheel scrolls the window, never
// the choice. Main thread only.
class ClockPicker : public QComboBox {
    Q_OBJECT
public:
    explicit ClockPicker(QWidget* parent = nullptr);

    const std::vector<ClockItem>& items() const;
    // Shows `items`; the current index is left for the caller to set.
    void setItems(std::vector<ClockItem> items);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    // Opens the list, wide enough for its widest text beside a scroll bar.
    void showPopup() override;

protected:
    void wheelEvent(QWheelEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    class Items;

    // Goes through the items again for the widest text: the widths measured
    // before are looked up, the others measured, a slice of time at a time
    // on passes of the event loop; the menu takes the new width at the end.
    void startScan();
    void scanSlice();

    Items* model_;
    std::unordered_map<QString, int> widths_; // px, by text
    int widest_ = 0;                          // px, as last found for the items shown
    size_t scanAt_ = 0;                       // the next item to look at
    int scanWidest_ = 0;                      // px, of the items looked at so far
    bool scanning_ = false;
    bool sliceQueued_ = false;
};

} // namespace kn
