// The results table with a real model: its rows, sorting while rows update,
// the check boxes and links, its least height, and two pictures.

#include <numeric>

#include <gtest/gtest.h>

#include <QAbstractItemModelTester>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTableView>
#include <QTest>

#include "ViewHarness.h"
#include "stamp/views/CardsAndTableLayout.h"
#include "stamp/views/ResultsDelegate.h"
#include "stamp/views/ResultsModel.h"
#include "stamp/views/ResultsSortProxy.h"
#include "stamp/views/ResultsTable.h"
#include "ui/style/Palette.h"
#include "ui/widgets/LinkButton.h"

namespace kn {
namespace {

namespace fs = std::filesystem;
using Status = ClipResult::Status;
using test::named;

// Shows a ResultsTable, fed by the harness's application model, in a real window, and checks what
// a user would see. Tests change clips through h.model() or with mouse clicks, let the event loop
// run with test::settle(), then read the result back. Two models can be read:
// table->resultsModel() keeps the clips in the order they were given, so its row i is rows[i],
// while table->proxy() gives the sorted order on screen. Checks on sorting read the proxy, checks
// on cell contents and change signals the results model. An index or row number of one must not be
// used with the other.
class ResultsTableTest : public ::testing::Test {
protected:
    // Runs before each test, so each starts with an empty table already on show; rows are added by
    // the test itself.
    void SetUp() override
    {
        test::useViewStyle();
        stage.setAutoFillBackground(true);
        // The palette is copied, changed and set back, because palette() hands out a const
        // reference.
        QPalette p = stage.palette();
        p.setColor(QPalette::Window, Palette::bgWindow());
        stage.setPalette(p);
        auto* layout = new QHBoxLayout(&stage);
        layout->setContentsMargins(20, 20, 20, 20);
        // The stage owns the table as its child, so the raw pointer is good as long as the stage
        // lives and must not be deleted.
        table = new ResultsTable(h.model(), &stage);
        layout->addWidget(table);
        // With Fatal reporting a model that breaks the Qt item model rules, say by a wrong row
        // count after an insert, ends the run at once. Both models are watched from before the
        // first row arrives, so every test here also checks their signals, whatever else it is
        // about.
        testers.push_back(std::make_unique<QAbstractItemModelTester>(
            &table->resultsModel(), QAbstractItemModelTester::FailureReportingMode::Fatal));
        testers.push_back(std::make_unique<QAbstractItemModelTester>(
            &table->proxy(), QAbstractItemModelTester::FailureReportingMode::Fatal));
        // The margins of 20 on each side leave the table 1280 - 40 = 1240 wide, one of the widths
        // the column tests below use.
        stage.resize(1280, 620);
        stage.show();
    }

    // Fills the table with the ten standard clips. The progress is set on the model only, so
    // rows[8] here keeps the value it was made with; read modelRow() for the current state.
    void giveTenRows()
    {
        rows = test::tenRows(dir.path());
        test::giveRows(h.model(), rows);
        h.model().setClipProgress(rows[8].id, 0.4);
        test::settle();
    }

    // The file names in the order the table shows them.
    std::vector<QString> shownNames()
    {
        std::vector<QString> names;
        const QAbstractItemModel& proxy = table->proxy();
        for (int r = 0; r < proxy.rowCount(); ++r)
            names.push_back(proxy.index(r, ResultsModel::fileColumn).data().toString());
        return names;
    }

    // Clicks the middle of a column's header, well away from the edges, where a press would start
    // a resize instead of a sort. A section at x = 100 that is 60 wide is clicked at 130. The
    // event goes to the header's viewport, as that is the widget which receives the mouse.
    void clickHeader(int column)
    {
        QHeaderView* header = table->table().horizontalHeader();
        const int x = header->sectionViewportPosition(column) + header->sectionSize(column) / 2;
        QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, QPoint(x, header->height() / 2));
        test::settle();
    }

    // Clicks the middle of a clip's check box cell, found by file name so that it works in any
    // sort order. The ASSERT ends only this helper when the clip is missing; the calling test goes
    // on with a failure recorded.
    void clickCheckBox(const fs::path& file)
    {
        const QModelIndex index = proxyIndexOf(file, ResultsModel::checkColumn);
        ASSERT_TRUE(index.isValid());
        // Scrolling comes first, since visualRect() gives viewport coordinates, and a click on a
        // row out of view would miss the table.
        table->table().scrollTo(index);
        const QRect cell = table->table().visualRect(index);
        QTest::mouseClick(table->table().viewport(), Qt::LeftButton, {}, cell.center());
        test::settle();
    }

    // Finds a row by the name shown in the file column and returns the proxy's index for the
    // wanted column, or an invalid index when no row has that name. The first match wins, so test
    // clips need different file names. The index is not persistent: ask again after anything that
    // can move rows.
    QModelIndex proxyIndexOf(const fs::path& file, int column)
    {
        const QAbstractItemModel& proxy = table->proxy();
        for (int r = 0; r < proxy.rowCount(); ++r)
            if (proxy.index(r, ResultsModel::fileColumn).data().toString() == QString::fromStdString(file.filename()))
                return proxy.index(r, column);
        return {};
    }

    // The file must belong to a clip in the model, as the result of the search is dereferenced
    // without a check. Callers that want to change the clip copy it and hand the copy to
    // replaceClip().
    const ClipResult& modelRow(const fs::path& file) { return *test::rowNamed(h.model(), file.filename()); }

    // The order of these members matters, because they are destroyed from the last to the first:
    // the testers go before the models they watch, the stage with its table before the application
    // model it shows, and the folder last.
    test::TempDir dir;
    test::ModelHarness h;
    QWidget stage;
    ResultsTable* table = nullptr;
    std::vector<std::unique_ptr<QAbstractItemModelTester>> testers;
    // The clips as they were first given. Later changes in the model do not reach these copies, so
    // they serve for ids and for putting a clip back to its first state.
    std::vector<ClipResult> rows;
};

// Builds the expected list in the type shownNames() returns, so that one EXPECT_EQ compares the
// whole order and prints both lists on failure.
std::vector<QString> names(std::initializer_list<const char*> list)
{
    std::vector<QString> out;
    for (const char* n : list)
        out.push_back(QString::fromLatin1(n));
    return out;
}

// No header is clicked: this is the order the table starts with. The lower-case c0002.mov stands
// between C0001 and C0004, which a plain comparison of character codes would put after every
// capital.
TEST_F(ResultsTableTest, SortsByFileNameInTheFileManagersOrderAtFirst)
{
    giveTenRows();
    ASSERT_EQ(table->proxy().rowCount(), 10);
    EXPECT_EQ(shownNames(), names({"A0007.MP4", "B0003.MP4", "C0001.MP4", "c0002.mov", "C0004.MP4", "C0005.MP4",
                                   "C0006.MP4", "C0008.MP4", "C0009.MP4", "C0010.MP4"}));
    EXPECT_EQ(table->table().horizontalHeader()->sortIndicatorSection(), int(ResultsModel::fileColumn));
    test::savePicture(stage, QStringLiteral("results_table_by_file"));
}

// The ready clips c0002.mov, C0004 and C0009 share one status and stand in the same order in both
// lists. The descending list is therefore not the ascending one read backwards: the groups turn
// round, the ties inside them do not.
TEST_F(ResultsTableTest, SortsByStatusWordsWithTiesInModelOrderBothWays)
{
    giveTenRows();
    clickHeader(ResultsModel::statusColumn);
    // Analyzing, Error, Low confidence, No match, Ready (model order), Restored, Stamped, Waiting.
    EXPECT_EQ(shownNames(), names({"C0008.MP4", "A0007.MP4", "C0001.MP4", "B0003.MP4", "c0002.mov", "C0004.MP4",
                                   "C0009.MP4", "C0006.MP4", "C0005.MP4", "C0010.MP4"}));
    test::savePicture(stage, QStringLiteral("results_table_by_status"));
    // A second click on the column already sorted by reverses its direction.
    clickHeader(ResultsModel::statusColumn);
    EXPECT_EQ(table->table().horizontalHeader()->sortIndicatorOrder(), Qt::DescendingOrder);
    EXPECT_EQ(shownNames(), names({"C0010.MP4", "C0005.MP4", "C0006.MP4", "c0002.mov", "C0004.MP4", "C0009.MP4",
                                   "B0003.MP4", "C0001.MP4", "A0007.MP4", "C0008.MP4"}));
}

TEST_F(ResultsTableTest, KeepsItsOrderWhileRowsUpdate)
{
    giveTenRows();
    clickHeader(ResultsModel::statusColumn);
    const std::vector<QString> before = shownNames();
    // Rows change in every way but their status: nothing moves.
    for (int round = 0; round < 3; ++round)
        for (ClipResult row : h.model().clips()) {
            // Each clip gets 0, 0.1 and then 0.2, so after the rounds they all carry the same
            // confidence. None of these fields is the key while the table is sorted by status.
            row.confidence = 0.1 * round;
            row.note = "round " + std::to_string(round);
            row.driftPPM = round;
            h.model().replaceClip(row);
        }
    test::settle();
    EXPECT_EQ(shownNames(), before);

    // The analysing clip becomes ready: it moves among the ready rows, in model
    // order (after c0002.mov, before C0004.MP4), and the rest keep theirs.
    ClipResult done = modelRow(rows[8].id);
    done.status = Status::matched;
    // At 25 frames a second 900100 frames are 36004 seconds, so this start reads 10:00:04:00.
    done.proposed = Timecode{900100, FrameRate{25, 1}, false};
    h.model().replaceClip(done);
    test::settle();
    EXPECT_EQ(shownNames(), names({"A0007.MP4", "C0001.MP4", "B0003.MP4", "c0002.mov", "C0004.MP4", "C0008.MP4",
                                   "C0009.MP4", "C0006.MP4", "C0005.MP4", "C0010.MP4"}));

    // By confidence, equal confidences keep the model's order.
    clickHeader(ResultsModel::confidenceColumn);
    const std::vector<QString> byConfidence = shownNames();
    EXPECT_EQ(byConfidence.front(), QStringLiteral("C0010.MP4")) << "the lowest confidence first";
    // The note is not the sort key, yet each replacement reports its whole row as changed. The
    // ties must come through that without any row changing places.
    for (ClipResult row : h.model().clips()) {
        row.note = "again";
        h.model().replaceClip(row);
    }
    test::settle();
    EXPECT_EQ(shownNames(), byConfidence);
}

// A click on one of these headers must leave three things alone: the order of the rows, the
// header's arrow and the proxy's sort column. If only the arrow moved, it would point at a column
// the rows are not sorted by.
TEST_F(ResultsTableTest, IgnoresClicksOnColumnsWithoutASortKey)
{
    giveTenRows();
    // Length is chosen instead of the starting file column, so that a click which merely fell back
    // to the starting order would be noticed too.
    clickHeader(ResultsModel::lengthColumn);
    const std::vector<QString> before = shownNames();
    for (const int column : {int(ResultsModel::checkColumn), int(ResultsModel::fpsColumn),
                             int(ResultsModel::startTCColumn), int(ResultsModel::masterColumn),
                             int(ResultsModel::driftColumn), int(ResultsModel::notesColumn)}) {
        SCOPED_TRACE(column);
        clickHeader(column);
        EXPECT_EQ(shownNames(), before);
        EXPECT_EQ(table->table().horizontalHeader()->sortIndicatorSection(), int(ResultsModel::lengthColumn));
        EXPECT_EQ(table->proxy().sortColumn(), int(ResultsModel::lengthColumn));
    }
    // Goes through every column, so a new one fails here if isSortable() accepts it without this
    // list being extended.
    for (int column = 0; column < ResultsModel::kColumns; ++column)
        EXPECT_EQ(ResultsModel::isSortable(column),
                  column == ResultsModel::statusColumn || column == ResultsModel::fileColumn
                      || column == ResultsModel::lengthColumn || column == ResultsModel::confidenceColumn);
}

// Counts the signals a change causes. Views repaint and the proxy sorts again on these signals, so
// their number and extent decide how much work a busy scan makes.
TEST_F(ResultsTableTest, OneClipsChangeIsOneDataChangedOverItsRow)
{
    giveTenRows();
    // The spies are made after the ten rows are in, so they count only what follows.
    QSignalSpy changed(&table->resultsModel(), &QAbstractItemModel::dataChanged);
    QSignalSpy reset(&table->resultsModel(), &QAbstractItemModel::modelReset);
    ClipResult row = modelRow(rows[3].id);
    row.note = "changed";
    h.model().replaceClip(row);
    test::settle();
    // An ASSERT, because the lines below read the first recorded signal and there must be one.
    ASSERT_EQ(changed.count(), 1);
    // Argument 0 of dataChanged is the top left index and argument 1 the bottom right one.
    // Together they must span row 3 from the first column to the last.
    EXPECT_EQ(changed.at(0).at(0).value<QModelIndex>().row(), 3);
    EXPECT_EQ(changed.at(0).at(0).value<QModelIndex>().column(), 0);
    EXPECT_EQ(changed.at(0).at(1).value<QModelIndex>().row(), 3);
    EXPECT_EQ(changed.at(0).at(1).value<QModelIndex>().column(), ResultsModel::kColumns - 1);
    EXPECT_EQ(table->resultsModel().clip(3).note, "changed");

    // Progress of one clip, the same.
    changed.clear();
    h.model().setClipProgress(rows[8].id, 0.7);
    test::settle();
    ASSERT_EQ(changed.count(), 1);
    EXPECT_EQ(changed.at(0).at(0).value<QModelIndex>().row(), 8);

    // A burst: rows are taken together, each changed row once, in its last state.
    changed.clear();
    // Nothing settles between these calls, so three progress values and one replaced clip wait
    // together. They come out as two signals, not four, and row 8 is already at 0.85 when it is
    // read.
    for (const double progress : {0.75, 0.8, 0.85})
        h.model().setClipProgress(rows[8].id, progress);
    ClipResult other = modelRow(rows[5].id);
    other.note = "burst";
    h.model().replaceClip(other);
    test::settle();
    ASSERT_EQ(changed.count(), 2);
    // The signals come in the order in which the rows first changed, 8 before 5, and not by row
    // number.
    EXPECT_EQ(changed.at(0).at(0).value<QModelIndex>().row(), 8);
    EXPECT_EQ(changed.at(1).at(0).value<QModelIndex>().row(), 5);
    EXPECT_DOUBLE_EQ(table->resultsModel().clip(8).progress, 0.85);

    // A clip added later is inserted, never a reset.
    QSignalSpy inserted(&table->resultsModel(), &QAbstractItemModel::rowsInserted);
    // Nothing settles after this call here: the insertion must have been signalled by the time
    // giveRows() returns. A reset would be costly for the view, which loses its selection and
    // scroll position with one.
    test::giveRows(h.model(), {test::clipRow(dir.path() / "CamC" / "D0001.MP4", Status::waiting)});
    EXPECT_EQ(inserted.count(), 1);
    EXPECT_EQ(reset.count(), 0);
    EXPECT_EQ(table->proxy().rowCount(), 11);
}

// Follows a check mark from the click to the clip's selected flag in the application model and
// back to the cell. The cell has no state of its own to trust: the flag in the model is what
// counts.
TEST_F(ResultsTableTest, ChecksReadyRowsOnlyAndOnlyThroughTheModel)
{
    giveTenRows();
    const fs::path ready = rows[1].id; // c0002.mov, selected
    ASSERT_TRUE(modelRow(ready).selected);
    clickCheckBox(ready);
    EXPECT_FALSE(modelRow(ready).selected);
    EXPECT_EQ(proxyIndexOf(ready, 0).data(Qt::CheckStateRole).toInt(), int(Qt::Unchecked));
    clickCheckBox(ready);
    EXPECT_TRUE(modelRow(ready).selected) << "two clicks give back the first state";

    // Rows that are not ready ignore clicks and cannot be set.
    for (const size_t i : {size_t(0), size_t(2), size_t(3), size_t(4), size_t(6), size_t(8)}) {
        SCOPED_TRACE(rows[i].id.filename().string());
        const bool before = modelRow(rows[i].id).selected;
        clickCheckBox(rows[i].id);
        EXPECT_EQ(modelRow(rows[i].id).selected, before);
        const QModelIndex index = proxyIndexOf(rows[i].id, 0);
        EXPECT_FALSE(index.flags() & Qt::ItemIsUserCheckable);
        EXPECT_FALSE(table->proxy().setData(index, int(Qt::Checked), Qt::CheckStateRole));
    }

    // While the model is busy every box is disabled, a ready row's too.
    {
        // The model is busy for as long as this object lives, which is why it stands in a block of
        // its own: the closing brace ends the scan.
        test::HeldScan busy(h.model(), dir.path()); // adding masters puts the rows back to waiting
        // Taken from the copy made at the start, which still has the matched status. Replacing the
        // clip with it makes the row ready again in spite of the scan, so that only the busy state
        // can be what disables its box.
        ClipResult again = rows[1];
        again.selected = true;
        h.model().replaceClip(again);
        test::settle();
        ASSERT_EQ(modelRow(ready).status, Status::matched);
        EXPECT_FALSE(proxyIndexOf(ready, 0).data(ResultsModel::CheckableRole).toBool());
        clickCheckBox(ready);
        EXPECT_TRUE(modelRow(ready).selected);
    }
    // Lets the end of the scan reach the table. The same box then works again, and as the clip was
    // left selected, one click clears it.
    test::settle();
    EXPECT_TRUE(proxyIndexOf(ready, 0).data(ResultsModel::CheckableRole).toBool());
    clickCheckBox(ready);
    EXPECT_FALSE(modelRow(ready).selected);
}

// The two links show only while there is a ready clip. A clip of low confidence does not count: it
// neither brings the links out nor is ticked by the first of them.
TEST_F(ResultsTableTest, SelectLinksFollowTheReadyRows)
{
    auto* all = named<LinkButton>(*table, "ResultsTable.selectAllReady");
    auto* none = named<LinkButton>(*table, "ResultsTable.selectNone");
    test::giveRows(h.model(), {test::clipRow(dir.path() / "CamA" / "W.MP4", Status::waiting),
                               test::clipRow(dir.path() / "CamA" / "L.MP4", Status::low, 0.3, 900000)});
    EXPECT_FALSE(all->isVisible());
    EXPECT_FALSE(none->isVisible());

    // The same path as the waiting clip above, so this replaces that clip and adds no row. It is
    // left unselected to show that the links depend on the status and not on what is ticked.
    ClipResult ready = test::clipRow(dir.path() / "CamA" / "W.MP4", Status::matched, 0.9, 900000);
    ready.selected = false;
    h.model().replaceClip(ready);
    test::settle();
    EXPECT_TRUE(all->isVisible()) << "whatever the selection";
    EXPECT_TRUE(none->isVisible());
    // The model is read straight after the click without settling, so a link must change the
    // selection at once.
    QTest::mouseClick(all, Qt::LeftButton);
    EXPECT_TRUE(test::rowNamed(h.model(), "W.MP4")->selected);
    EXPECT_FALSE(test::rowNamed(h.model(), "L.MP4")->selected);
    QTest::mouseClick(none, Qt::LeftButton);
    EXPECT_FALSE(test::rowNamed(h.model(), "W.MP4")->selected);
}

// However little height the window leaves it, the table shows a few rows and
// scrolls the rest itself.
TEST_F(ResultsTableTest, IsAtLeastThreeRowsHighAndScrollsTheRest)
{
    std::vector<ClipResult> one{test::clipRow(dir.path() / "CamA" / "T0.MP4", Status::waiting)};
    test::giveRows(h.model(), one);
    // One row needs 70 and three need 142. The difference of 72 is two rows of 36, which leaves 34
    // for everything but the rows: 34 + 36 = 70 and 34 + 3 * 36 = 142.
    EXPECT_EQ(table->table().minimumHeight(), 70);
    std::vector<ClipResult> more;
    for (int i = 1; i < 20; ++i)
        more.push_back(test::clipRow(dir.path() / "CamA" / ("T" + std::to_string(i) + ".MP4"), Status::waiting));
    test::giveRows(h.model(), more);
    EXPECT_EQ(table->table().minimumHeight(), 142);
    // With 20 clips the wished height has room for 20 rows and the least height for 3, so they
    // differ by 17 rows of 36, or 612.
    EXPECT_EQ(table->sizeHint().height() - table->minimumSizeHint().height(), 17 * 36) << "it asks for every row";
    // The 40 are the stage's margins of 20 above and below, so the table gets exactly its least
    // height.
    stage.resize(stage.width(), table->minimumSizeHint().height() + 40); // its margins
    test::settle();
    EXPECT_GE(table->table().height(), 142);
    EXPECT_GT(table->table().verticalScrollBar()->maximum(), 0) << "the other rows scroll";
}

TEST_F(ResultsTableTest, ConfidenceColoursFollowTheThresholdAtOnce)
{
    giveTenRows();
    // A plain index is enough here, since the table stays sorted by file name and no row moves
    // before its last use.
    const QModelIndex c0004 = proxyIndexOf(rows[5].id, ResultsModel::confidenceColumn); // 0.66
    EXPECT_EQ(c0004.data(Qt::ForegroundRole).value<QColor>(), Palette::green());
    QSignalSpy changed(&table->resultsModel(), &QAbstractItemModel::dataChanged);
    StampSettings raised = h.model().settings();
    raised.threshold = 0.7;
    h.model().setSettings(raised);
    // Read without settling: the colour is worked out from the current threshold when it is asked
    // for. The clip's 0.66 passes the default of 0.6 and falls short of 0.7.
    EXPECT_EQ(c0004.data(Qt::ForegroundRole).value<QColor>(), Palette::orange());
    ASSERT_EQ(changed.count(), 1) << "one notice over the confidence column";
    EXPECT_EQ(changed.at(0).at(0).value<QModelIndex>().column(), int(ResultsModel::confidenceColumn));
    // The last row of ten, so a single signal covers the whole column instead of one for each
    // clip.
    EXPECT_EQ(changed.at(0).at(1).value<QModelIndex>().row(), 9);
}

// A sort chosen by the user lasts only until the list is emptied. The new clips are given as Z2,
// Z10, z1, so neither the order given nor a comparison by characters, which puts Z10 before Z2,
// would pass.
TEST_F(ResultsTableTest, StartsAgainByFileNameWhenItComesBack)
{
    giveTenRows();
    clickHeader(ResultsModel::confidenceColumn);
    EXPECT_EQ(table->proxy().sortColumn(), int(ResultsModel::confidenceColumn));
    h.model().clearClips();
    test::settle();
    EXPECT_EQ(table->proxy().rowCount(), 0);
    test::giveRows(h.model(), {test::clipRow(dir.path() / "CamA" / "Z2.MP4", Status::waiting),
                               test::clipRow(dir.path() / "CamA" / "Z10.MP4", Status::waiting),
                               test::clipRow(dir.path() / "CamA" / "z1.MP4", Status::waiting)});
    EXPECT_EQ(table->proxy().sortColumn(), int(ResultsModel::fileColumn));
    EXPECT_EQ(table->table().horizontalHeader()->sortIndicatorSection(), int(ResultsModel::fileColumn));
    EXPECT_EQ(shownNames(), names({"z1.MP4", "Z2.MP4", "Z10.MP4"}));
}

TEST_F(ResultsTableTest, CellTextsAndColoursThroughTheModel)
{
    giveTenRows();
    const QAbstractItemModel& m = table->resultsModel();
    // Reads the results model directly, so the row numbers below are those of rows[] and do not
    // depend on sorting.
    const auto cell = [&](int row, int column, int role = Qt::DisplayRole) { return m.index(row, column).data(role); };
    EXPECT_EQ(cell(1, ResultsModel::statusColumn).toString(), QStringLiteral("Ready"));
    EXPECT_EQ(cell(1, ResultsModel::statusColumn, Qt::ForegroundRole).value<QColor>(), Palette::green());
    EXPECT_EQ(cell(6, ResultsModel::statusColumn).toString(), QStringLiteral("Stamped ✓"));
    // The sort key leaves out the check mark that the displayed text carries, so sorting goes by
    // the word alone.
    EXPECT_EQ(cell(6, ResultsModel::statusColumn, ResultsModel::SortRole).toString(), QStringLiteral("Stamped"));
    EXPECT_EQ(cell(1, ResultsModel::fileColumn, ResultsModel::SecondLineRole).toString(), QStringLiteral("CamA"));
    EXPECT_EQ(cell(1, ResultsModel::startTCColumn, ResultsModel::SecondLineRole).toString(),
              QStringLiteral("was 07:00:48:00"));
    // An invalid value, not an empty string, stands for a cell without a second line.
    EXPECT_FALSE(cell(6, ResultsModel::startTCColumn, ResultsModel::SecondLineRole).isValid());
    EXPECT_EQ(cell(1, ResultsModel::confidenceColumn).toString(), QStringLiteral("91%"));
    EXPECT_EQ(cell(4, ResultsModel::confidenceColumn).toString(), QStringLiteral("—"));
    EXPECT_EQ(cell(3, ResultsModel::confidenceColumn).toString(), QStringLiteral("12%"));
    EXPECT_EQ(cell(1, ResultsModel::driftColumn).toString(), QStringLiteral("+3 ppm"));
    EXPECT_EQ(cell(5, ResultsModel::driftColumn, Qt::ForegroundRole).value<QColor>(), Palette::orange());
    EXPECT_EQ(cell(2, ResultsModel::notesColumn, Qt::ToolTipRole).toString(),
              QStringLiteral("Only 2 of 6 audio windows agree; check the clip by ear before stamping"));
    EXPECT_EQ(cell(1, ResultsModel::confidenceColumn, Qt::ToolTipRole).toString(),
              QStringLiteral("Match strength 3.5× the next best position · 5 of 6 audio windows agree"));
    EXPECT_EQ(m.headerData(ResultsModel::startTCColumn, Qt::Horizontal).toString(), QStringLiteral("Start TC"));
    EXPECT_EQ(m.headerData(ResultsModel::checkColumn, Qt::Horizontal).toString(), QString());
}

} // namespace
} // namespace kn

namespace kn {
namespace {

// The columns always fill the table's width: the notes take what the others
// leave, narrow windows narrow the names and the master first, and room the
// notes can spare beyond their ideal width widens the names.
TEST(ResultsTableColumns, FillTheWidthNarrowingTheFlexibleColumnsFirst)
{
    std::vector<int> ideal;
    for (int c = 0; c < ResultsModel::kColumns; ++c)
        ideal.push_back(ResultsTable::columnWidth(c).ideal);
    const auto sum = [](const std::vector<int>& w) { return std::accumulate(w.begin(), w.end(), 0); };
    // The sum of the least widths is the narrowest table in which every column can still keep its
    // least, so it is the smallest width tried.
    int fixed = 0;
    for (int c = 0; c < ResultsModel::kColumns; ++c)
        fixed += ResultsTable::columnWidth(c).least;
    for (const int available : {fixed, 1045, 1240, 1540}) {
        SCOPED_TRACE(available);
        const std::vector<int> widths = ResultsTable::fittedWidths(ideal, available);
        EXPECT_EQ(sum(widths), available);
        for (int c = 0; c < ResultsModel::kColumns; ++c)
            EXPECT_GE(widths[static_cast<size_t>(c)], ResultsTable::columnWidth(c).least) << c;
    }
    // Too narrow for every ideal width: the master gives way before the names.
    const int tight = sum(ideal) - ideal[ResultsModel::notesColumn] + ResultsTable::columnWidth(ResultsModel::notesColumn).least - 30;
    const std::vector<int> narrow = ResultsTable::fittedWidths(ideal, tight);
    EXPECT_EQ(narrow[ResultsModel::masterColumn], ideal[ResultsModel::masterColumn] - 30);
    EXPECT_EQ(narrow[ResultsModel::fileColumn], ideal[ResultsModel::fileColumn]);
    // Long names take what the notes can spare, never below the notes' ideal.
    const std::vector<int> wide = ResultsTable::fittedWidths(ideal, 1240, 400);
    EXPECT_EQ(sum(wide), 1240);
    EXPECT_EQ(wide[ResultsModel::notesColumn], ResultsTable::columnWidth(ResultsModel::notesColumn).ideal);
    EXPECT_GT(wide[ResultsModel::fileColumn], ideal[ResultsModel::fileColumn]);
    // Fixed columns hold their widest text whole: a length of a minute and more.
    const QFontMetrics length(ResultsModel::cellFont(ResultsModel::lengthColumn));
    // The padding counts twice, once for each side of the text. The font is the one the cells use,
    // so a change of font can make this column too narrow.
    EXPECT_GE(ResultsTable::columnWidth(ResultsModel::lengthColumn).least,
              length.horizontalAdvance(QStringLiteral("59 min 59 s")) + 2 * ResultsDelegate::kPadX);
    EXPECT_TRUE(ResultsTable::columnWidth(ResultsModel::lengthColumn).fixed);
}

// The cards get their whole height when the table can show all its rows or
// has half the height anyway; else the table takes half and the cards scroll,
// their share reaching down to the status card's bottom while the table keeps
// its least height.
TEST(CardsAndTable, ShareTheHeightSoTheTableAlwaysShowsRowsAndTheStatusCardIsWhole)
{
    using Split = CardsAndTableLayout::Split;
    // One row of the table below. The numbers stand in the order in which split() takes them, and
    // the expected result gives the cards' height first, then the table's.
    struct Case {
        const char* what;
        int available, cards, keep, tableNeeds, tableLeast;
        Split split;
    };
    // Two traces. With 586 the half is 293; a status card reaching down to 360 takes more, leaving
    // 226, still above the least of 176. One reaching to 480 would leave 106, so the cards stop at
    // 586 - 176 = 410. Forty rows need 1508 and three need 176, which differ by 37 rows of 36.
    const Case cases[] = {
        {"the smallest window, forty clips: half each", 586, 560, 0, 1508, 176, {293, 293}},
        {"room for the cards and more than half for the table", 1000, 400, 0, 1508, 176, {400, 600}},
        {"a short table: the cards whole, the rest to the table", 700, 400, 0, 250, 176, {400, 300}},
        {"the log pane open: never fewer rows than the least", 300, 560, 0, 1508, 176, {124, 176}},
        {"less than the table's least: all of it to the table", 150, 560, 0, 1508, 176, {0, 150}},
        {"nothing", 0, 560, 0, 1508, 176, {0, 0}},
        {"the status card's bottom lies within half: half each", 586, 560, 280, 1508, 176, {293, 293}},
        {"the status card's bottom lies lower: rows give way", 586, 560, 360, 1508, 176, {360, 226}},
        {"a status card of many findings: the table keeps its least", 586, 560, 480, 1508, 176, {410, 176}},
        {"a short table beside it: the table shows all its rows", 626, 530, 356, 290, 176, {356, 270}},
        {"the kept card at the cards' end: the cards whole", 700, 400, 400, 1508, 176, {400, 300}},
        {"the log pane open: the least still", 300, 560, 360, 1508, 176, {124, 176}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(CardsAndTableLayout::split(c.available, c.cards, c.keep, c.tableNeeds, c.tableLeast), c.split);
    }
}

} // namespace
} // namespace kn
