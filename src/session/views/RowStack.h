#pragma once

#include <functional>
#include <map>
#include <vector>

#include <QBoxLayout>
#include <QWidget>

#include "core/Uuid.h"

namespace kn {

// The rows of one card, kept by their entry's id in a run of a box layout
// that starts at a fixed place (items after the run stay after it). A
// refresh brings the rows to a new list of ids: rows whose id stays are kept
// (their editors keep focus and cursor), missing ones are made, the rest go,
// and the run is put in the new order, moving only rows out of place.
//
// A row that goes is taken out of the layout and hidden at once but deleted
// later, because the click that removed it may still be running inside it.
// `Row` is a QWidget with `const Uuid& id() const`. Main thread only.
template <class Row>
class RowStack {
public:
    RowStack(QBoxLayout& layout, int first) : layout_(layout), first_(first) {}

    const std::vector<Row*>& rows() const { return rows_; }
    Row* row(const Uuid& id) const
    {
        for (Row* r : rows_)
            if (r->id() == id)
                return r;
        return nullptr;
    }

    // Brings the run to `ids`; `make` builds the row of a new id.
    void reconcile(const std::vector<Uuid>& ids, const std::function<Row*(const Uuid&)>& make)
    {
        std::map<Uuid, Row*> kept;
        for (Row* r : rows_)
            kept.emplace(r->id(), r);
        std::vector<Row*> next;
        next.reserve(ids.size());
        for (const Uuid& id : ids) {
            const auto it = kept.find(id);
            if (it != kept.end() && it->second) {
                next.push_back(it->second);
                it->second = nullptr; // an id listed twice gets a second row
            } else {
                next.push_back(make(id));
            }
        }
        for (auto& [id, r] : kept)
            if (r)
                discard(*r);
        for (size_t i = 0; i < next.size(); ++i) {
            const int at = first_ + static_cast<int>(i);
            QLayoutItem* item = layout_.itemAt(at);
            if (item && item->widget() == next[i])
                continue;
            layout_.removeWidget(next[i]);
            layout_.insertWidget(at, next[i]);
            next[i]->show();
        }
        rows_ = std::move(next);
    }

private:
    void discard(Row& r)
    {
        layout_.removeWidget(&r);
        r.hide();
        r.deleteLater();
    }

    QBoxLayout& layout_;
    int first_;
    std::vector<Row*> rows_;
};

} // namespace kn
