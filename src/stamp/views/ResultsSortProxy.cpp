#include "stamp/views/ResultsSortProxy.h"

#include "stamp/views/ResultsModel.h"

namespace kn {

namespace {

// The user's language for names, but never the "C" locale, whose collation
// compares code points and knows no numbers.
QLocale collationLocale()
{
    const QLocale locale;
    return locale.language() == QLocale::C ? QLocale(QLocale::English, QLocale::UnitedStates) : locale;
}

} // namespace

ResultsSortProxy::ResultsSortProxy(QObject* parent) : QSortFilterProxyModel(parent), collator_(collationLocale())
{
    collator_.setNumericMode(true);
    collator_.setCaseSensitivity(Qt::CaseInsensitive);
    setSortRole(ResultsModel::SortRole);
    setDynamicSortFilter(true);
}

bool ResultsSortProxy::lessThan(const QModelIndex& left, const QModelIndex& right) const
{
    const QVariant a = left.data(sortRole());
    const QVariant b = right.data(sortRole());
    if (a.typeId() == QMetaType::QString || b.typeId() == QMetaType::QString) {
        if (const int order = collator_.compare(a.toString(), b.toString()); order != 0)
            return order < 0;
    } else if (const double x = a.toDouble(), y = b.toDouble(); x != y) {
        return x < y;
    }
    // A descending sort asks with the two swapped; either way equal keys keep
    // the model's order.
    return sortOrder() == Qt::AscendingOrder ? left.row() < right.row() : left.row() > right.row();
}

} // namespace kn
