#pragma once

#include <vector>

#include <QAbstractTableModel>

#include "core/matching/ClipResult.h"
#include "ui/widgets/CoalescedCall.h"

namespace kn {

class AppModel;

// The results table's rows: a copy of AppModel::clips() kept in step with the
// model, one row per clip in the model's order (sorting is the proxy's). One
// clip's change is one dataChanged over its whole row; rows come and go with
// insert and remove notifications; only a change that reorders the model's
// own list resets. Changes of single clips are taken in batches (at most one
// batch per CoalescedCall::kViewIntervalMs), so a stream of them during an
// analysis re-sorts and repaints the table a few dozen times a second, not
// once per clip; each changed row still has its one dataChanged.
//
// The check box column is the only editable cell: setting its check state
// asks the model to flip the clip's selection (AppModel::toggleSelected), and
// only for a ready clip while nothing runs; the value given is ignored.
// Main thread only, like the model it follows.
class ResultsModel : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Column { checkColumn, statusColumn, fileColumn, fpsColumn, lengthColumn, startTCColumn, confidenceColumn,
                  masterColumn, driftColumn, notesColumn };
    static constexpr int kColumns = notesColumn + 1;

    enum Role {
        // The key the column sorts by: a text (status word, file name) or a number.
        SortRole = Qt::UserRole + 1,
        // The second line of a two-line cell (folder, earlier timecode, offset), its font and colour.
        SecondLineRole,
        SecondLineFontRole,
        SecondLineColorRole,
        // Whether the row's check box can be clicked now.
        CheckableRole,
    };

    explicit ResultsModel(AppModel& model, QObject* parent = nullptr);

    // Whether clicking the column's header sorts by it.
    static bool isSortable(int column);
    // "Status", "File"... (the check box column has none).
    static QString columnTitle(Column column);
    // The font of a column's first line (the confidence column's percentage).
    static QFont cellFont(Column column);
    // The font of the second line of the file, start timecode and master columns.
    static QFont secondLineFont(Column column);

    const ClipResult& clip(int row) const { return rows_[static_cast<size_t>(row)]; }
    // The confidence a match needs, from the model's settings.
    double threshold() const { return threshold_; }

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;

private:
    void markRow(int row);
    void takeMarkedRows();
    void takeRows();
    void followBusyState();
    void followThreshold();
    void columnChanged(int column);
    bool isCheckable(const ClipResult& clip) const;
    bool isRowIndex(const QModelIndex& index) const;

    AppModel& model_;
    std::vector<ClipResult> rows_;
    bool busy_ = false;
    double threshold_ = 0;
    // Set by a one-row change; the list-wide notice that follows it has nothing more to do.
    bool rowJustMarked_ = false;
    // Rows whose clip changed since the last batch (by row in the model's list).
    std::vector<int> marked_;
    std::vector<char> isMarked_;
    CoalescedCall takeMarked_;
};

} // namespace kn
