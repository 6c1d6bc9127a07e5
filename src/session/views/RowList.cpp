#include "session/views/RowList.h"

#include <algorithm>
#include <map>

#include <QApplication>
#include <QEvent>

namespace kn {

namespace {

// Rows made beyond what can be seen, above and below, in px: a few rows, so
// that Tab from the last row in sight finds the next one made. Rows that
// scroll into sight are made before the view is drawn, so a larger margin
// would only make more rows at once.
constexpr int kMargin = 200;

bool holdsFocus(const QWidget& row)
{
    const QWidget* focus = QApplication::focusWidget();
    return focus && (focus == &row || row.isAncestorOf(focus));
}

// The controls of a row that Tab reaches, in the order the row made them
// (left to right). Not read from the focus chain, which earlier rows may
// already have rearranged.
std::vector<QWidget*> tabStops(QWidget& row)
{
    std::vector<QWidget*> stops;
    for (QWidget* w : row.findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        if (w->focusPolicy() & Qt::TabFocus)
            stops.push_back(w);
    return stops;
}

// Tab goes from the last control of `before` to the first of `row`, and on
// through `row` in its own order.
void tabAfter(QWidget& before, QWidget& row)
{
    const std::vector<QWidget*> from = tabStops(before);
    if (from.empty())
        return;
    QWidget* previous = from.back();
    for (QWidget* stop : tabStops(row)) {
        QWidget::setTabOrder(previous, stop);
        previous = stop;
    }
}

} // namespace

RowList::RowList(int spacing, Make make, Fill fill, QWidget* parent)
    : QWidget(parent), make_(std::move(make)), fill_(std::move(fill)), spacing_(spacing),
      sight_(*this, [this] { place(false); })
{
    setObjectName(QStringLiteral("SessionView.rowList"));
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

void RowList::setIds(std::vector<Uuid> ids)
{
    const QSize before = sizeHint();
    ids_ = std::move(ids);
    // A list that grows or shrinks in a scrolling view moves what comes
    // after it, itself included when a card above changes too: what will be
    // in sight is known once the layout has given everything its place, and
    // rows made now would be made for nothing. Until then only the rows kept
    // are brought up to date; the layout's resize makes the others, and in
    // case it has nothing to resize, so does the next pass of the event loop.
    const bool waited = waitingForLayout_;
    measure();
    waitingForLayout_ = sight_.scroller() && sizeHint() != before;
    place(true);
    if (sizeHint() != before)
        updateGeometry();
    if (waitingForLayout_ && !waited)
        QMetaObject::invokeMethod(
            this,
            [this] {
                if (!waitingForLayout_)
                    return;
                waitingForLayout_ = false;
                place(false);
            },
            Qt::QueuedConnection);
}

std::vector<QWidget*> RowList::rows() const
{
    std::vector<QWidget*> out;
    out.reserve(made_.size());
    for (const Made& m : made_)
        out.push_back(m.widget);
    return out;
}

QWidget* RowList::row(const Uuid& id) const
{
    for (const Made& m : made_)
        if (m.id == id)
            return m.widget;
    return nullptr;
}

QRect RowList::rowRect(size_t index) const
{
    return {0, static_cast<int>(index) * (rowHeight_ + spacing_), width(), rowHeight_};
}

QSize RowList::sizeHint() const
{
    return sizeHintFor(ids_.size());
}

QSize RowList::sizeHintFor(size_t rows) const
{
    if (rows == 0 || rowHeight_ == 0)
        return {0, 0};
    const int count = static_cast<int>(rows);
    return {rowHint_.width(), count * rowHeight_ + (count - 1) * spacing_};
}

QSize RowList::minimumSizeHint() const
{
    return {ids_.empty() ? 0 : rowMinimum_.width(), sizeHint().height()};
}

bool RowList::event(QEvent* event)
{
    switch (event->type()) {
    case QEvent::ParentChange:
        sight_.watch();
        place(false);
        break;
    case QEvent::Resize:
        // The layout has given the list its new height (a resize sent when a
        // hidden list is shown may still be the old one).
        if (height() == sizeHint().height())
            waitingForLayout_ = false;
        place(false);
        break;
    case QEvent::Move:
    case QEvent::Show:
        place(false);
        break;
    default:
        break;
    }
    return QWidget::event(event);
}

std::pair<size_t, size_t> RowList::span() const
{
    const size_t count = ids_.size();
    if (count == 0 || rowHeight_ == 0)
        return {0, count};
    const std::optional<std::pair<int, int>> band = sight_.band(kMargin);
    if (!band)
        return {0, count};
    const long long pitch = rowHeight_ + spacing_;
    const auto clampIndex = [count](long long index) {
        return static_cast<size_t>(std::clamp<long long>(index, 0, static_cast<long long>(count)));
    };
    const long long from = band->first;
    const long long to = band->second;
    return {clampIndex(from < 0 ? 0 : from / pitch), clampIndex(to / pitch + 1)};
}

void RowList::measure()
{
    if (rowHeight_ > 0 || ids_.empty())
        return;
    // The first row made gives every row its height; it stays made while it is in sight.
    QWidget* row = make_(0);
    fill_(*row, 0);
    row->ensurePolished();
    rowHint_ = row->sizeHint();
    rowMinimum_ = row->minimumSizeHint();
    rowHeight_ = std::max(1, rowHint_.height());
    row->setGeometry(rowRect(0));
    row->show();
    made_.push_back({ids_[0], 0, row});
}

void RowList::place(bool fillKept)
{
    // Making a row sends events of its own; one placing at a time.
    if (placing_)
        return;
    placing_ = true;

    // The rows made so far, by id; an id listed twice has two, in list order.
    std::multimap<Uuid, QWidget*> pool;
    for (const Made& m : made_)
        pool.emplace(m.id, m.widget);
    std::vector<Made> next;
    std::vector<QWidget*> fresh;
    const auto take = [&](size_t index, bool makeNew) {
        QWidget* w = nullptr;
        if (const auto it = pool.find(ids_[index]); it != pool.end()) {
            w = it->second;
            pool.erase(it);
            if (fillKept)
                fill_(*w, index);
        } else if (makeNew) {
            w = make_(index);
            fill_(*w, index);
            fresh.push_back(w);
        } else {
            return;
        }
        next.push_back({ids_[index], index, w});
    };

    const auto [first, last] = span();
    for (size_t i = first; i < last; ++i)
        take(i, !waitingForLayout_);

    // The row being typed in stays where its entry now is, even out of sight.
    for (const auto& [id, w] : pool) {
        if (!holdsFocus(*w)) {
            discard(*w);
            continue;
        }
        size_t index = ids_.size();
        for (size_t i = 0; i < ids_.size() && index == ids_.size(); ++i)
            if (ids_[i] == id && (i < first || i >= last))
                index = i;
        if (index == ids_.size()) {
            discard(*w);
            continue;
        }
        if (fillKept)
            fill_(*w, index);
        next.push_back({id, index, w});
    }
    std::sort(next.begin(), next.end(), [](const Made& a, const Made& b) { return a.index < b.index; });

    for (const Made& m : next)
        m.widget->setGeometry(rowRect(m.index));
    for (QWidget* w : fresh)
        w->show();
    // Tab goes from row to row in list order, whatever order they were made
    // in. Putting one row in its place moves its controls out from between
    // their neighbours, so the whole run is chained again.
    if (!fresh.empty())
        for (size_t i = 1; i < next.size(); ++i)
            tabAfter(*next[i - 1].widget, *next[i].widget);
    made_ = std::move(next);
    placing_ = false;
}

void RowList::discard(QWidget& row)
{
    row.hide();
    row.deleteLater();
}

} // namespace kn
