#pragma once

#include <vector>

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
// through the model only.
//
// The columns always fill the table's width and never pass it: each is at
// least as wide as the texts it must show whole (a status, a rate, a length,
// a timecode, a drift), the notes take the rest, and names and notes that do
// not fit end in "…" with the whole text on hover. It asks for the height of
// all its rows, needs that of min(clips, 3), and scrolls its rows itself.
// Main thread only.
class ResultsTable : public QWidget {
    Q_OBJECT
public:
    // A column's least and ideal width; a fixed column has one width.
    struct ColumnWidth {
        int least = 0;
        int ideal = 0;
        bool fixed = false;
    };

    static constexpr int kRowHeight = 36;

    explicit ResultsTable(AppModel& model, QWidget* parent = nullptr);

    QTableView& table() { return *table_; }
    ResultsModel& resultsModel() { return *results_; }
    ResultsSortProxy& proxy() { return *proxy_; }

    static ColumnWidth columnWidth(int column);
    // The columns' widths in a table `available` wide, starting from the
    // widths wanted (ideal, or as the user dragged them); the file names get
    // up to `namesNeed` from what the notes can spare beyond their ideal.
    static std::vector<int> fittedWidths(const std::vector<int>& wanted, int available, int namesNeed = 0);

    QSize sizeHint() const override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    static ColumnWidth measureColumn(int column);
    void refresh();
    void sortRequested(int column, Qt::SortOrder order);
    void sortByFileName();
    void rowsCountChanged();
    void fitColumns();
    void fitNames();

    AppModel& model_;
    ResultsModel* results_;
    ResultsSortProxy* proxy_;
    QTableView* table_;
    LinkButton* selectAll_;
    LinkButton* selectNone_;
    int sortColumn_ = 0;
    Qt::SortOrder sortOrder_ = Qt::AscendingOrder;
    int shownRows_ = 0;
    std::vector<int> wanted_; // by column: ideal, or as the user dragged it
    std::vector<char> userSized_;
    int namesNeed_ = 0; // the width the longest file or folder name asks for
    bool fitting_ = false;
    CoalescedCall refresh_;
};

} // namespace kn
