#pragma once

#include <QCollator>
#include <QSortFilterProxyModel>

namespace kn {

// The results table's order: by the column's sort key (ResultsModel::SortRole),
// texts in the file manager's order (case-insensitive, digit runs by value:
// C0002 before C0010), numbers by value. Rows with equal keys keep the model's
// order in both directions, so the order is total and stays put while rows
// update. Main thread only.
class ResultsSortProxy : public QSortFilterProxyModel {
    Q_OBJECT
public:
    explicit ResultsSortProxy(QObject* parent = nullptr);

protected:
    bool lessThan(const QModelIndex& left, const QModelIndex& right) const override;

private:
    QCollator collator_;
};

} // namespace kn
