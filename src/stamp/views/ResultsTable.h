#pragma once

#include <QWidget>

#include "ui/widgets/CoalescedCall.h"

class QTableView;

namespace kn {

class AppModel;
class LinkButton;
class ResultsModel;
class ResultsSortProxy;

// The stamp workflow's list of camera clips: the caption "CAMERA CLIPS" with
// "Select all ready" and "Select none" while some clip is ready, over a table
// of one row per clip. The user sorts by clicking the headers of the status,
// file, length and confidence columns (file name ascending at first, and again
// whenever the table comes back after having no rows); the other headers
// ignore clicks. The check boxes and the two links change the selection
// through the model only. At least min(clips, 14) rows high. Main thread only.
class ResultsTable : public QWidget {
    Q_OBJECT
public:
    explicit ResultsTable(AppModel& model, QWidget* parent = nullptr);

    QTableView& table() { return *table_; }
    ResultsModel& resultsModel() { return *results_; }
    ResultsSortProxy& proxy() { return *proxy_; }

    // The widths a column starts at and may not go below.
    static int idealWidth(int column);
    static int minimumWidth(int column);

private:
    void refresh();
    void sortRequested(int column, Qt::SortOrder order);
    void sortByFileName();
    void rowsCountChanged();
    void keepMinimumWidth(int column, int size);

    AppModel& model_;
    ResultsModel* results_;
    ResultsSortProxy* proxy_;
    QTableView* table_;
    LinkButton* selectAll_;
    LinkButton* selectNone_;
    int sortColumn_ = 0;
    Qt::SortOrder sortOrder_ = Qt::AscendingOrder;
    int shownRows_ = 0;
    CoalescedCall refresh_;
};

} // namespace kn
