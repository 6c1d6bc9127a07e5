/*
 * Serves a private copy of AppModel's clips to the table and keeps it in step through four
 * signals. A single clip's change only marks its row, and a coalesced call later copies the marked
 * rows over; a list-wide change compares the two lists by clip id and turns the difference into
 * updates, an insert, a removal or a reset. Readers see the copy, never the live list, so row
 * counts change only between the matching begin and end calls. Busy state and threshold are cached
 * likewise, and a change to either announces just the column it affects.
 */
#include "stamp/views/ResultsModel.h"

#include <cmath>

#include <QFont>

#include "modelkit/DisplayText.h"
#include "stamp/model/AppModel.h"
#include "stamp/views/ResultCells.h"
#include "ui/style/Fonts.h"
#include "ui/style/Palette.h"
#include "ui/style/StatusColors.h"

namespace kn {

namespace {

using Status = ClipResult::Status;
using Weight = Fonts::Weight;
using Design = Fonts::Design;

// The cells' fonts, made once.
struct CellFonts {
    QFont status = Fonts::system(12, Weight::medium);
    QFont file = Fonts::system(12.5, Weight::medium);
    QFont small = Fonts::system(10.5);
    QFont smallMono = Fonts::system(10.5, Weight::regular, Design::monospaced);
    QFont fps = Fonts::system(12, Weight::regular, Design::monospaced);
    QFont text = Fonts::system(12);
    QFont confidence = Fonts::system(11.5, Weight::semibold, Design::monospaced);
    QFont drift = Fonts::system(11.5, Weight::regular, Design::monospaced);
    QFont notes = Fonts::system(11.5);
    QFont dash = Fonts::system(13);
};

// Built on the first call rather than at program start, because a QFont needs the application
// object to exist.
const CellFonts& fonts()
{
    static const CellFonts f;
    return f;
}

// A number key that always orders: what is not a number sorts first.
double numberKey(double value)
{
    // NaN compares false with everything, which would make it seem equal to every number and leave
    // the sort without a consistent order. Minus infinity puts such rows before all finite values
    // when ascending.
    return std::isnan(value) ? -INFINITY : value;
}

} // namespace

// Copies the clips, busy state and threshold before connecting, so the model is complete at once
// and the slots only handle later differences. AppModel is held by reference and not owned.
ResultsModel::ResultsModel(AppModel& model, QObject* parent)
    : QAbstractTableModel(parent), model_(model), rows_(model.clips()), busy_(model.isBusy()),
      threshold_(model.settings().threshold), takeMarked_(this, [this] { takeMarkedRows(); })
{
    connect(&model_, &AppModel::clipChanged, this, [this](int row) { markRow(row); });
    connect(&model_, &AppModel::clipsChanged, this, [this] { takeRows(); });
    connect(&model_, &AppModel::phaseChanged, this, [this] { followBusyState(); });
    connect(&model_, &AppModel::settingsChanged, this, [this] { followThreshold(); });
}

// Guards the unchecked row access in clip(). An index of another model, such as the sort proxy's,
// is refused even when its row and column would fit.
bool ResultsModel::isRowIndex(const QModelIndex& index) const
{
    return index.isValid() && index.model() == this && !index.parent().isValid() && index.row() >= 0
        && static_cast<size_t>(index.row()) < rows_.size() && index.column() >= 0 && index.column() < kColumns;
}

// ResultsTable also measures its sample texts with these fonts, so a font changed here changes the
// column widths with it.
QFont ResultsModel::cellFont(Column column)
{
    const CellFonts& f = fonts();
    switch (column) {
    case checkColumn:
        return f.text;
    case statusColumn:
        return f.status;
    case fileColumn:
        return f.file;
    case fpsColumn:
        return f.fps;
    case lengthColumn:
    case masterColumn:
        return f.text;
    case startTCColumn:
        return Fonts::timecode();
    case confidenceColumn:
        return f.confidence;
    case driftColumn:
        return f.drift;
    case notesColumn:
        return f.notes;
    }
    return f.text;
}

QFont ResultsModel::secondLineFont(Column column)
{
    return column == fileColumn ? fonts().small : fonts().smallMono;
}

// Keep this in step with the SortRole branch of data(): a column allowed here without a key there
// would compare as all equal and fall back to the model's order.
bool ResultsModel::isSortable(int column)
{
    return column == statusColumn || column == fileColumn || column == lengthColumn || column == confidenceColumn;
}

// The table is flat: a valid parent is a cell, and cells have no children.
int ResultsModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

int ResultsModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : kColumns;
}

// The one rule for ticking, shared by flags(), setData() and CheckableRole so that what is offered
// and what is accepted agree.
bool ResultsModel::isCheckable(const ClipResult& clip) const
{
    return clip.status == Status::matched && !busy_;
}

// Picks by role first, then by column. An empty QVariant means the cell has nothing for that role.
QVariant ResultsModel::data(const QModelIndex& index, int role) const
{
    if (!isRowIndex(index))
        return {};
    const ClipResult& c = clip(index.row());
    const auto column = static_cast<Column>(index.column());
    const CellFonts& f = fonts();

    switch (role) {
    case Qt::DisplayRole:
        switch (column) {
        case checkColumn:
            return {};
        case statusColumn:
            return statusLabel(c);
        case fileColumn:
            return fileNameText(c);
        case fpsColumn:
            return fpsText(c);
        case lengthColumn:
            return lengthText(c);
        case startTCColumn:
            return startTCText(c);
        case confidenceColumn:
            // The dash, its colour and its larger font each depend on showsConfidenceBar(), so the
            // three roles must keep using the same test.
            return showsConfidenceBar(c) ? confidenceText(c.confidence) : QStringLiteral("—");
        case masterColumn:
            return masterText(c);
        case driftColumn:
            return driftText(c);
        case notesColumn:
            return notesText(c);
        }
        return {};
    case Qt::ForegroundRole:
        switch (column) {
        case checkColumn:
            return {};
        case statusColumn:
            return statusColor(c.status);
        case fileColumn:
            return Palette::textPrimary();
        case fpsColumn:
        case lengthColumn:
        case masterColumn:
            return Palette::textSecondary();
        case startTCColumn:
            return startTCColor(c);
        case confidenceColumn:
            return showsConfidenceBar(c) ? confidenceColor(c.confidence, threshold_) : Palette::textTertiary();
        case driftColumn:
            return driftColor(c);
        case notesColumn:
            return notesColor(c);
        }
        return {};
    case Qt::FontRole:
        if (column == checkColumn)
            return {};
        if (column == confidenceColumn && !showsConfidenceBar(c))
            return f.dash;
        return cellFont(column);
    case SecondLineRole:
        if (column == fileColumn)
            return folderNameText(c);
        // A clip without an earlier timecode falls through to the empty value below, as does a
        // master cell without an offset.
        if (column == startTCColumn)
            if (const auto was = previousTCText(c))
                return *was;
        if (column == masterColumn)
            if (const auto at = offsetText(c))
                return *at;
        return {};
    case SecondLineFontRole:
        return secondLineFont(column);
    case SecondLineColorRole:
        return Palette::textTertiary();
    case Qt::ToolTipRole:
        if (column == notesColumn && !c.note.empty())
            return notesText(c);
        if (column == confidenceColumn && showsConfidenceBar(c))
            return confidenceHelp(c);
        return {};
    case Qt::CheckStateRole:
        // Shows the selection even when the box cannot be clicked, so a tick stays visible while
        // the model is busy.
        if (column == checkColumn)
            return static_cast<int>(c.selected ? Qt::Checked : Qt::Unchecked);
        return {};
    case CheckableRole:
        return isCheckable(c);
    case SortRole:
        switch (column) {
        case statusColumn:
            // By the status word: a row shown "Stamped ✓" sorts as "Stamped".
            return statusText(c.status);
        case fileColumn:
            return fileNameText(c);
        case lengthColumn:
            // Sorts by the raw number, not the text shown: as text, "10 s" would come before "9
            // s".
            return numberKey(c.duration);
        case confidenceColumn:
            return numberKey(c.confidence);
        case checkColumn:
        case fpsColumn:
        case startTCColumn:
        case masterColumn:
        case driftColumn:
        case notesColumn:
            return {};
        }
        return {};
    case Qt::TextAlignmentRole:
        return QVariant::fromValue(Qt::Alignment(Qt::AlignLeft | Qt::AlignVCenter));
    default:
        return {};
    }
}

QVariant ResultsModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 || section >= kColumns)
        return {};
    return columnTitle(static_cast<Column>(section));
}

QString ResultsModel::columnTitle(Column column)
{
    switch (column) {
    case checkColumn:
        return QString();
    case statusColumn:
        return QStringLiteral("Status");
    case fileColumn:
        return QStringLiteral("File");
    case fpsColumn:
        return QStringLiteral("FPS");
    case lengthColumn:
        return QStringLiteral("Length");
    case startTCColumn:
        return QStringLiteral("Start TC");
    case confidenceColumn:
        return QStringLiteral("Confidence");
    case masterColumn:
        return QStringLiteral("Master");
    case driftColumn:
        return QStringLiteral("Drift");
    case notesColumn:
        return QStringLiteral("Notes");
    }
    return {};
}

Qt::ItemFlags ResultsModel::flags(const QModelIndex& index) const
{
    if (!isRowIndex(index))
        return Qt::NoItemFlags;
    // Rows are never selected as rows; only the check box marks a clip.
    Qt::ItemFlags flags = Qt::ItemIsEnabled;
    if (index.column() == checkColumn && isCheckable(clip(index.row())))
        flags |= Qt::ItemIsUserCheckable;
    return flags;
}

// Emits no dataChanged itself. The box changes once AppModel reports the clip and the copy is
// brought up to date, so true means the request was passed on, not that the row already differs.
bool ResultsModel::setData(const QModelIndex& index, const QVariant&, int role)
{
    if (role != Qt::CheckStateRole || index.column() != checkColumn
        || !isRowIndex(index))
        return false;
    const ClipResult& c = clip(index.row());
    if (!isCheckable(c))
        return false;
    // The model flips the selection itself and tells us; the value is not ours to set.
    model_.toggleSelected(c.id);
    return true;
}

void ResultsModel::markRow(int row)
{
    const std::vector<ClipResult>& clips = model_.clips();
    if (row < 0 || static_cast<size_t>(row) >= rows_.size() || static_cast<size_t>(row) >= clips.size()
        || rows_[static_cast<size_t>(row)].id != clips[static_cast<size_t>(row)].id)
        return; // the list-wide notice that follows sorts it out
    rowJustMarked_ = true;
    // Fits the flags to the current row count; rows added since the last mark start unmarked.
    isMarked_.resize(rows_.size(), 0);
    // The flag keeps a row from being queued twice: three changes to row 5 before the next batch
    // leave one entry in marked_.
    if (!isMarked_[static_cast<size_t>(row)]) {
        isMarked_[static_cast<size_t>(row)] = 1;
        marked_.push_back(row);
    }
    takeMarked_.request();
}

void ResultsModel::takeMarkedRows()
{
    const std::vector<ClipResult>& clips = model_.clips();
    std::vector<int> rows;
    // Empties the queue before any signal goes out, so a row marked by a dataChanged handler joins
    // the next batch instead of altering the list being walked.
    rows.swap(marked_);
    std::fill(isMarked_.begin(), isMarked_.end(), 0);
    for (const int row : rows) {
        const auto at = static_cast<size_t>(row);
        // A mark is just a row number, so bounds and ids are checked again in case the list has
        // moved on. A clip that changed and changed back is equal here and causes no signal.
        if (at >= rows_.size() || at >= clips.size() || rows_[at].id != clips[at].id || rows_[at] == clips[at])
            continue;
        rows_[at] = clips[at];
        emit dataChanged(index(row, 0), index(row, kColumns - 1));
    }
}

// Follows a list-wide change. The flag set by markRow() is spent on one notice, so the next one
// without a newly marked row compares the lists in full.
void ResultsModel::takeRows()
{
    if (rowJustMarked_) {
        rowJustMarked_ = false;
        return;
    }
    // A whole-list look takes in the marked rows too.
    marked_.clear();
    std::fill(isMarked_.begin(), isMarked_.end(), 0);
    const std::vector<ClipResult>& clips = model_.clips();
    // Counts the leading rows whose ids agree, which decides the branch below. From A B C to A B C
    // D E it is 3, all the old rows, so two are appended; from A B C to A C it is 1, the end of
    // neither list, so the model resets.
    size_t common = 0;
    while (common < rows_.size() && common < clips.size() && rows_[common].id == clips[common].id)
        ++common;

    // Refreshes clips that kept their place but changed content. It runs outside the begin and end
    // calls, when rows_ is consistent for anyone reading back.
    const auto updateFirst = [&](size_t count) {
        for (size_t i = 0; i < count; ++i)
            if (!(rows_[i] == clips[i])) {
                rows_[i] = clips[i];
                emit dataChanged(index(static_cast<int>(i), 0), index(static_cast<int>(i), kColumns - 1));
            }
    };

    if (common == rows_.size() && common == clips.size()) {
        updateFirst(common);
    } else if (common == rows_.size()) {
        updateFirst(common);
        // The last row is inclusive: growing from 3 to 5 clips announces rows 3 to 4. The call
        // must come before rows_ grows.
        beginInsertRows({}, static_cast<int>(common), static_cast<int>(clips.size()) - 1);
        rows_.insert(rows_.end(), clips.begin() + static_cast<std::ptrdiff_t>(common), clips.end());
        endInsertRows();
    } else if (common == clips.size()) {
        // Announced while the old rows still exist: shrinking from 4 to 2 removes rows 2 to 3. The
        // survivors are compared only after the removal has ended.
        beginRemoveRows({}, static_cast<int>(common), static_cast<int>(rows_.size()) - 1);
        rows_.resize(common);
        endRemoveRows();
        updateFirst(common);
    } else {
        // The model's own order changed: nothing to follow row by row.
        beginResetModel();
        rows_ = clips;
        endResetModel();
    }
}

// One signal covers the whole column. With no rows the last row would be -1, which gives no valid
// index, so nothing is sent.
void ResultsModel::columnChanged(int column)
{
    if (!rows_.empty())
        emit dataChanged(index(0, column), index(static_cast<int>(rows_.size()) - 1, column));
}

void ResultsModel::followBusyState()
{
    if (model_.isBusy() == busy_)
        return;
    // Stored before the signal, since views may ask for flags and CheckableRole again while
    // handling it.
    busy_ = model_.isBusy();
    columnChanged(checkColumn);
}

// Settings can change without touching the threshold, and then nothing is repainted. Otherwise the
// confidence column alone is announced, as its colours are what data() derives from the threshold.
void ResultsModel::followThreshold()
{
    if (model_.settings().threshold == threshold_)
        return;
    threshold_ = model_.settings().threshold;
    columnChanged(confidenceColumn);
}

} // namespace kn
