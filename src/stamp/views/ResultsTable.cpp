#include "stamp/views/ResultsTable.h"

#include <algorithm>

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

} // namespace

int ResultsTable::idealWidth(int column)
{
    switch (static_cast<Column>(column)) {
    case ResultsModel::checkColumn:
        return 22;
    case ResultsModel::statusColumn:
        return 130;
    case ResultsModel::fileColumn:
        return 160;
    case ResultsModel::fpsColumn:
        return 54;
    case ResultsModel::lengthColumn:
        return 70;
    case ResultsModel::startTCColumn:
        return 130;
    case ResultsModel::confidenceColumn:
        return 120;
    case ResultsModel::masterColumn:
        return 130;
    case ResultsModel::driftColumn:
        return 70;
    case ResultsModel::notesColumn:
        return 160;
    }
    return 100;
}

int ResultsTable::minimumWidth(int column)
{
    switch (static_cast<Column>(column)) {
    case ResultsModel::statusColumn:
        return 110;
    case ResultsModel::fileColumn:
        return 120;
    case ResultsModel::startTCColumn:
        return 120;
    case ResultsModel::confidenceColumn:
        return 100;
    case ResultsModel::masterColumn:
        return 90;
    case ResultsModel::notesColumn:
        return 60;
    case ResultsModel::checkColumn:
    case ResultsModel::fpsColumn:
    case ResultsModel::lengthColumn:
    case ResultsModel::driftColumn:
        return idealWidth(column); // fixed
    }
    return 40;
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
    table_->verticalHeader()->setDefaultSectionSize(36);
    table_->setSelectionMode(QAbstractItemView::NoSelection);
    table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table_->setShowGrid(false);
    table_->setWordWrap(false);
    table_->setFrameShape(QFrame::NoFrame);
    table_->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    table_->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    table_->setMouseTracking(true);
    table_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    // The surface behind the table shows through.
    table_->viewport()->setAutoFillBackground(false);
    QPalette clear = table_->palette();
    clear.setColor(QPalette::Base, Qt::transparent);
    clear.setColor(QPalette::Window, Qt::transparent);
    clear.setColor(QPalette::Button, Qt::transparent);
    table_->setPalette(clear);

    header->setMinimumSectionSize(22);
    header->setStretchLastSection(true);
    for (int column = 0; column < ResultsModel::kColumns; ++column) {
        table_->setColumnWidth(column, idealWidth(column));
        const bool fixed = minimumWidth(column) == idealWidth(column) && column != ResultsModel::notesColumn;
        header->setSectionResizeMode(column, fixed ? QHeaderView::Fixed : QHeaderView::Interactive);
    }
    connect(header, &QHeaderView::sectionResized, this,
            [this](int column, int, int size) { keepMinimumWidth(column, size); });
    // Sorting goes through sortRequested only: a click on a column without a
    // sort key puts the indicator back and leaves the order as it is.
    connect(header, &QHeaderView::sortIndicatorChanged, this,
            [this](int column, Qt::SortOrder order) { sortRequested(column, order); });

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addLayout(headerRow);
    column->addWidget(table_, 1);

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
}

void ResultsTable::keepMinimumWidth(int column, int size)
{
    const int least = minimumWidth(column);
    if (size < least && column != ResultsModel::notesColumn)
        table_->horizontalHeader()->resizeSection(column, least);
}

} // namespace kn
