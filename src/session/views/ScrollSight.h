#pragma once

#include <functional>
#include <optional>
#include <utility>
#include <vector>

#include <QObject>
#include <QPointer>

class QAbstractScrollArea;
class QWidget;

namespace kn {

// What part of a widget the scrolling view around it shows, for the lists
// that make only the rows that can be seen. It follows the widgets from the
// widget's parent up to the scrolling view's viewport (or up to the window,
// when there is no scrolling view): scrolling moves the scrolled widget, a
// card growing above moves the list, a window resized resizes the viewport.
// Every such move or resize, and every change of parent among them, calls
// `changed`. The widget's own events are its owner's to follow; when the
// widget gets another parent, its owner calls watch() again. Held by value
// by the widget's owner, after everything `changed` uses, so that it stops
// listening before any of that goes. Main thread only.
class ScrollSight : public QObject {
public:
    ScrollSight(QWidget& widget, std::function<void()> changed);

    // Follows the widgets between the widget and the scrolling view anew.
    void watch();
    // The scrolling view around the widget; none when it lies in none.
    QAbstractScrollArea* scroller() const { return scroller_; }
    // The stretch [top, bottom) of the widget's own height that the scrolling
    // view shows, widened by `margin` px above and below (it may reach past
    // either end of the widget); none outside a scrolling view, where all of
    // the widget counts as shown.
    std::optional<std::pair<int, int>> band(int margin) const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget& widget_;
    std::function<void()> changed_;
    std::vector<QPointer<QWidget>> watched_;
    QPointer<QAbstractScrollArea> scroller_;
};

} // namespace kn
