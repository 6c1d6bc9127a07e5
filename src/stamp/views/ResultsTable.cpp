#include "stamp/views/ResultsTable.h"

#include <algorithm>

#include <QEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QSignalBlocker>
#include <QTableView>
#include <QVBoxLayout>

#include "stamp/model/AppModel.h"
#include "stamp/views/ResultCells.h"
#include "stamp/views/ResultsDelegate.h"
#include "stamp/views/ResultsHeader.h"
#include "stamp/views/ResultsModel.h"
#include "stamp/views/ResultsSortProxy.h"
#include "ui/style/Fonts.h"
#include "ui/style/Palette.h"
#include "ui/style/StatusColors.h"
#include "ui/widgets/FocusRest.h"
#include "ui/widgets/Labels.h"
#include "ui/widgets/LinkButton.h"

namespace kn {

namespace {

using Column = ResultsModel::Column;

bool hasReadyClip(const AppModel& model)
{
    return std::any_of(model.clips().begin(), model.clips().end(),
                       [](const ClipResult& c) { return c.status == ClipResult::Status::matched; });
}

// The widest text a column's cells hold, for the widths below.
int widestCell(Column column)
{
    QStringList samples;
    switch (column) {
    case ResultsModel::checkColumn:
    case ResultsModel::fileColumn:
    case ResultsModel::confidenceColumn:
    case ResultsModel::masterColumn:
    case ResultsModel::notesColumn:
        return 0; // names and notes are cut to the column; the bar fits any width
    case ResultsModel::statusColumn:
        for (ClipResult::Status status : {ClipResult::Status::waiting, ClipResult::Status::analyzing,
                                          ClipResult::Status::matched, ClipResult::Status::low,
                                          ClipResult::Status::noMatch, ClipResult::Status::failed,
                                          ClipResult::Status::restored})
            samples << statusText(status);
        samples << statusText(ClipResult::Status::stamped) + QStringLiteral(" ✓");
        break;
    case ResultsModel::fpsColumn:
        samples << QStringLiteral("23.976") << QStringLiteral("59.94") << QStringLiteral("—");
        break;
    case ResultsModel::lengthColumn:
        // formatDuration's longest forms.
        samples << QStringLiteral("59 min 59 s") << QStringLiteral("99 h 59 min") << QStringLiteral("59.9 s");
        break;
    case ResultsModel::startTCColumn:
        samples << QStringLiteral("00:00:00:00") << QStringLiteral("— — : — —");
        break;
    case ResultsModel::driftColumn:
        samples << QStringLiteral("-1000 ppm") << QStringLiteral("+999 ppm");
        break;
    }
    const QFontMetrics metrics(ResultsModel::cellFont(column));
    int widest = 0;
    for (const QString& sample : samples)
        widest = std::max(widest, metrics.horizontalAdvance(sample));
    if (column == ResultsModel::startTCColumn)
        widest = std::max(widest, QFontMetrics(ResultsModel::secondLineFont(column))
                                      .horizontalAdvance(QStringLiteral("was 00:00:00:00")));
    if (column == ResultsModel::statusColumn)
        widest += ResultsDelegate::kStatusIndicator;
    return widest + 2 * ResultsDelegate::kPadX + 1;
}

// The header's title, and the sort chevron beside it where the column sorts.
int headerNeeds(Column column)
{
    const QString title = ResultsModel::columnTitle(column);
    if (title.isEmpty())
        return 0;
    int width = QFontMetrics(ResultsHeader::titleFont()).horizontalAdvance(title) + 2 * ResultsHeader::kPadX + 1;
    if (ResultsModel::isSortable(column))
        width += ResultsHeader::kChevronRoom;
    return width;
}

} // namespace

ResultsTable::ColumnWidth ResultsTable::columnWidth(int column)
{
    // The fonts never change: worked out once for every column.
    static const std::vector<ColumnWidth> widths = [] {
        std::vector<ColumnWidth> all;
        for (int c = 0; c < ResultsModel::kColumns; ++c)
            all.push_back(measureColumn(c));
        return all;
    }();
    return column >= 0 && column < ResultsModel::kColumns ? widths[static_cast<size_t>(column)] : ColumnWidth{};
}

ResultsTable::ColumnWidth ResultsTable::measureColumn(int column)
{
    // The least and the ideal width of each column (a column whose two are
    // the same has a fixed width), widened where its texts need more.
    int least = 40;
    int ideal = 100;
    switch (static_cast<Column>(column)) {
    case ResultsModel::checkColumn:
        least = ideal = 22;
        break;
    case ResultsModel::statusColumn:
        least = 110;
        ideal = 130;
        break;
    case ResultsModel::fileColumn:
        least = 120;
        ideal = 160;
        break;
    case ResultsModel::fpsColumn:
        least = ideal = 54;
        break;
    case ResultsModel::lengthColumn:
        least = ideal = 70;
        break;
    case ResultsModel::startTCColumn:
        least = 120;
        ideal = 130;
        break;
    case ResultsModel::confidenceColumn:
        least = 100;
        ideal = 120;
        break;
    case ResultsModel::masterColumn:
        least = 90;
        ideal = 130;
        break;
    case ResultsModel::driftColumn:
        least = ideal = 70;
        break;
    case ResultsModel::notesColumn:
        least = 80;
        ideal = 160;
        break;
    }
    const bool fixed = least == ideal;
    const int needs = std::max(widestCell(static_cast<Column>(column)), headerNeeds(static_cast<Column>(column)));
    least = std::max(least, needs);
    ideal = std::max(ideal, least);
    return {least, fixed ? least : ideal, fixed};
}

ResultsTable::ResultsTable(AppModel& model, QWidget* parent)
    : QWidget(parent), model_(model), results_(new ResultsModel(model, this)), proxy_(new ResultsSortProxy(this)),
      table_(new QTableView(this)), refresh_(this, [this] { refresh(); })
{
    setObjectName(QStringLiteral("ResultsTable"));

    auto* caption = makeLabel(QStringLiteral("CAMERA CLIPS"), tracked(Fonts::system(11, Fonts::Weight::semibold), 0.8),
                              Palette::textSecondary(), this);
    caption->setObjectName(QStringLiteral("ResultsTable.caption"));
    const QFont linkFont = Fonts::system(12);
    selectAll_ = new LinkButton(QStringLiteral("Select all ready"), linkFont, this);
    selectAll_->setObjectName(QStringLiteral("ResultsTable.selectAllReady"));
    selectNone_ = new LinkButton(QStringLiteral("Select none"), linkFont, this);
    selectNone_->setObjectName(QStringLiteral("ResultsTable.selectNone"));

    auto* headerRow = new QHBoxLayout;
    headerRow->setContentsMargins(16, 10, 16, 10);
    headerRow->setSpacing(12);
    headerRow->addWidget(caption);
    headerRow->addStretch(1);
    headerRow->addWidget(selectAll_);
    headerRow->addWidget(selectNone_);

    proxy_->setSourceModel(results_);
    table_->setObjectName(QStringLiteral("ResultsTable.table"));
    table_->setModel(proxy_);
    table_->setItemDelegate(new ResultsDelegate(table_));
    auto* header = new ResultsHeader(table_);
    table_->setHorizontalHeader(header);
    // The view's own sorting stays off (it would sort on every header click);
    // the header still shows which column sorts.
    header->setSortIndicatorShown(true);
    header->setSectionsClickable(true);
    table_->verticalHeader()->hide();
    table_->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    table_->verticalHeader()->setDefaultSectionSize(kRowHeight);
    table_->setSelectionMode(QAbstractItemView::NoSelection);
    table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table_->setShowGrid(false);
    table_->setWordWrap(false);
    table_->setFrameShape(QFrame::NoFrame);
    table_->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    table_->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    table_->setMouseTracking(true);
    // Tab moves on to the next control rather than through the cells, and
    // only the keyboard brings the focus here: the row it is on is marked
    // (ResultsDelegate), the arrows move it and Space ticks its box.
    table_->setTabKeyNavigation(false);
    table_->setFocusPolicy(Qt::TabFocus);
    table_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    // The surface behind the table shows through.
    table_->viewport()->setAutoFillBackground(false);
    QPalette clear = table_->palette();
    clear.setColor(QPalette::Base, Qt::transparent);
    clear.setColor(QPalette::Window, Qt::transparent);
    clear.setColor(QPalette::Button, Qt::transparent);
    table_->setPalette(clear);

    // The columns fill the table's width, never more: the notes take what the
    // others leave, and a narrow window narrows the others first, down to
    // what each must show. Texts that do not fit are cut with "…" and shown
    // whole on hover.
    table_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    header->setMinimumSectionSize(22);
    header->setStretchLastSection(false);
    wanted_.resize(ResultsModel::kColumns);
    userSized_.resize(ResultsModel::kColumns, false);
    for (int column = 0; column < ResultsModel::kColumns; ++column) {
        const ColumnWidth width = columnWidth(column);
        wanted_[static_cast<size_t>(column)] = width.ideal;
        const bool userSized = !width.fixed && column != ResultsModel::notesColumn;
        header->setSectionResizeMode(column, userSized ? QHeaderView::Interactive : QHeaderView::Fixed);
        table_->setColumnWidth(column, width.ideal);
    }
    connect(header, &QHeaderView::sectionResized, this, [this](int column, int, int size) {
        if (fitting_)
            return;
        // What the user dragged a column to is what it keeps while there is room.
        wanted_[static_cast<size_t>(column)] = std::max(size, columnWidth(column).least);
        userSized_[static_cast<size_t>(column)] = true;
        fitColumns();
    });
    table_->viewport()->installEventFilter(this);
    // Sorting goes through sortRequested only: a click on a column without a
    // sort key puts the indicator back and leaves the order as it is.
    connect(header, &QHeaderView::sortIndicatorChanged, this,
            [this](int column, Qt::SortOrder order) { sortRequested(column, order); });

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addLayout(headerRow);
    column->addWidget(table_, 1);

    connect(table_->selectionModel(), &QItemSelectionModel::currentRowChanged, table_->viewport(),
            [this] { table_->viewport()->update(); });
    connect(selectAll_, &QAbstractButton::clicked, this, [this] { model_.selectAllReady(true); });
    connect(selectNone_, &QAbstractButton::clicked, this, [this] { model_.selectAllReady(false); });
    connect(&model_, &AppModel::clipsChanged, this, [this] { refresh_.request(); });
    connect(results_, &QAbstractItemModel::rowsInserted, this, [this] { rowsCountChanged(); });
    connect(results_, &QAbstractItemModel::rowsRemoved, this, [this] { rowsCountChanged(); });
    connect(results_, &QAbstractItemModel::modelReset, this, [this] { rowsCountChanged(); });

    sortByFileName();
    rowsCountChanged();
    refresh();
}

void ResultsTable::refresh()
{
    const bool ready = hasReadyClip(model_);
    if (!ready) {
        // Not on to the table, where Space would tick a row.
        keepFocusOffLeaving(*selectAll_, *this);
        keepFocusOffLeaving(*selectNone_, *this);
    }
    selectAll_->setVisible(ready);
    selectNone_->setVisible(ready);
}

void ResultsTable::sortByFileName()
{
    sortColumn_ = ResultsModel::fileColumn;
    sortOrder_ = Qt::AscendingOrder;
    {
        const QSignalBlocker blocker(table_->horizontalHeader());
        table_->horizontalHeader()->setSortIndicator(sortColumn_, sortOrder_);
    }
    proxy_->sort(sortColumn_, sortOrder_);
    table_->horizontalHeader()->viewport()->update();
}

void ResultsTable::sortRequested(int column, Qt::SortOrder order)
{
    if (!ResultsModel::isSortable(column)) {
        const QSignalBlocker blocker(table_->horizontalHeader());
        table_->horizontalHeader()->setSortIndicator(sortColumn_, sortOrder_);
        return;
    }
    sortColumn_ = column;
    sortOrder_ = order;
    proxy_->sort(column, order);
}

void ResultsTable::rowsCountChanged()
{
    const int rows = results_->rowCount();
    // The order starts again with the file name each time the table comes back.
    if (shownRows_ == 0 && rows > 0)
        sortByFileName();
    shownRows_ = rows;
    table_->setMinimumHeight(resultsTableMinimumHeight(static_cast<size_t>(rows)));
    updateGeometry();
    fitNames();
}

void ResultsTable::fitNames()
{
    // The file names the table holds: the column widens for the longest, up
    // to twice its ideal width, with room the notes can spare.
    const QFontMetrics names(ResultsModel::cellFont(ResultsModel::fileColumn));
    const QFontMetrics folders(ResultsModel::secondLineFont(ResultsModel::fileColumn));
    int widest = 0;
    for (int row = 0; row < results_->rowCount(); ++row) {
        const ClipResult& clip = results_->clip(row);
        widest = std::max({widest, names.horizontalAdvance(fileNameText(clip)),
                           folders.horizontalAdvance(folderNameText(clip))});
    }
    const int need = std::min(widest + 2 * ResultsDelegate::kPadX + 1, 2 * columnWidth(ResultsModel::fileColumn).ideal);
    if (need == namesNeed_)
        return;
    namesNeed_ = need;
    fitColumns();
}

QSize ResultsTable::sizeHint() const
{
    // Every row: the window decides how much of that it can give.
    const int rows = results_->rowCount();
    const int fixed = minimumSizeHint().height() - table_->minimumHeight();
    return {QWidget::sizeHint().width(), fixed + ResultsHeader::kHeight + rows * kRowHeight};
}

bool ResultsTable::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == table_->viewport() && event->type() == QEvent::Resize)
        fitColumns();
    return QWidget::eventFilter(watched, event);
}

std::vector<int> ResultsTable::fittedWidths(const std::vector<int>& wanted, int available, int namesNeed)
{
    std::vector<int> widths(static_cast<size_t>(ResultsModel::kColumns));
    int others = 0;
    for (int column = 0; column < ResultsModel::kColumns; ++column) {
        const ColumnWidth width = columnWidth(column);
        const int w = width.fixed ? width.least : std::max(wanted[static_cast<size_t>(column)], width.least);
        widths[static_cast<size_t>(column)] = w;
        if (column != ResultsModel::notesColumn)
            others += w;
    }
    const auto notes = static_cast<size_t>(ResultsModel::notesColumn);
    int missing = columnWidth(ResultsModel::notesColumn).least - (available - others);
    // Too narrow for the notes' least width: the widest-set columns give up
    // their extra width first, from the right.
    for (Column column : {ResultsModel::masterColumn, ResultsModel::fileColumn, ResultsModel::confidenceColumn,
                          ResultsModel::statusColumn, ResultsModel::startTCColumn}) {
        if (missing <= 0)
            break;
        int& w = widths[static_cast<size_t>(column)];
        const int give = std::min(missing, w - columnWidth(column).least);
        w -= give;
        others -= give;
        missing -= give;
    }
    widths[notes] = std::max(columnWidth(ResultsModel::notesColumn).least, available - others);
    // Room the notes can spare beyond their ideal width goes to names that would be cut.
    const auto file = static_cast<size_t>(ResultsModel::fileColumn);
    const int spare = widths[notes] - columnWidth(ResultsModel::notesColumn).ideal;
    if (spare > 0 && namesNeed > widths[file]) {
        const int give = std::min(spare, namesNeed - widths[file]);
        widths[file] += give;
        widths[notes] -= give;
    }
    return widths;
}

void ResultsTable::fitColumns()
{
    if (fitting_)
        return;
    fitting_ = true;
    const std::vector<int> widths = fittedWidths(wanted_, table_->viewport()->width(),
                                                 userSized_[ResultsModel::fileColumn] ? 0 : namesNeed_);
    QHeaderView* header = table_->horizontalHeader();
    for (int column = 0; column < ResultsModel::kColumns; ++column)
        if (header->sectionSize(column) != widths[static_cast<size_t>(column)])
            header->resizeSection(column, widths[static_cast<size_t>(column)]);
    fitting_ = false;
}

} // namespace kn
