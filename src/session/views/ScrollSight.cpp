/*
 * Works out which vertical stretch of a widget can be seen in the scroll area around it, and calls
 * back when that may have changed. watch() puts an event filter on each ancestor up to the
 * viewport or the window, and eventFilter() turns their moves and resizes into the callback. The
 * widget itself is not filtered, so its owner must call watch() when its parent changes.
 */
#include "session/views/ScrollSight.h"

#include <QAbstractScrollArea>
#include <QEvent>
#include <QWidget>

namespace kn {

ScrollSight::ScrollSight(QWidget& widget, std::function<void()> changed)
    : widget_(widget), changed_(std::move(changed))
{
    watch();
}

void ScrollSight::watch()
{
    // An ancestor destroyed since the last call has left a null QPointer.
    for (const QPointer<QWidget>& w : watched_)
        if (w)
            w->removeEventFilter(this);
    watched_.clear();
    scroller_ = nullptr;
    for (QWidget* w = widget_.parentWidget(); w; w = w->parentWidget()) {
        w->installEventFilter(this);
        watched_.emplace_back(w);
        if (auto* area = qobject_cast<QAbstractScrollArea*>(w->parentWidget()); area && area->viewport() == w) {
            scroller_ = area;
            break;
        }
        if (w->isWindow())
            break;
    }
}

std::optional<std::pair<int, int>> ScrollSight::band(int margin) const
{
    if (!scroller_)
        return std::nullopt;
    const QWidget* viewport = scroller_->viewport();
    if (!viewport->isAncestorOf(&widget_))
        return std::nullopt;
    // The viewport's top edge in the widget's coordinates: scrolled 500 px down, with a viewport
    // 600 high and a margin of 200, the band is 300 to 1300.
    const int top = widget_.mapFrom(viewport, QPoint(0, 0)).y();
    return std::pair{top - margin, top + viewport->height() + margin};
}

bool ScrollSight::eventFilter(QObject* watched, QEvent* event)
{
    switch (event->type()) {
    case QEvent::ParentChange:
        watch();
        changed_();
        break;
    // Scrolling moves the scrolled widget; a card growing above moves the list.
    case QEvent::Move:
    case QEvent::Resize:
        changed_();
        break;
    default:
        break;
    }
    return QObject::eventFilter(watched, event);
}

} // namespace kn
