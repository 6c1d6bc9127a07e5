// The setup cards with thousands of rows in the whole window: only the rows
// in sight are made, yet every file keeps its place in the scrolled column and
// shows its own row when scrolled to; the row being typed in survives
// scrolling away; Tab goes from row to row in list order; while a sync runs
// every row, made before or during the run, refuses edits and looks
// disabled; and the track badges of four and five digits are whole.

#include <algorithm>
#include <set>

#include <QApplication>
#include <QCheckBox>
#include <QFontMetrics>
#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

#include <gtest/gtest.h>

#include "ViewHarness.h"
#include "session/views/AudioRow.h"
#include "session/views/AudioSection.h"
#include "session/views/CameraRow.h"
#include "session/views/CameraSection.h"
#include "session/views/NameEdits.h"
#include "session/views/NameField.h"
#include "session/views/RowList.h"
#include "session/views/RowParts.h"
#include "session/views/SessionView.h"
#include "ui/style/Palette.h"
#include "ui/widgets/ClampedLabel.h"
#include "ui/widgets/PlainButton.h"

namespace kn::test {
namespace {

constexpr int kManyWidth = 1400;
constexpr int kManyHeight = 900;
// Far more rows than a screenful in any window.
constexpr int kManyFiles = 2000;
constexpr int kManyCameras = 500;
// A screenful of rows and a few more either side, with room to spare.
constexpr size_t kMostRowsMade = 40;

class ManyRowsTest : public ::testing::Test {
protected:
    void SetUp() override { useViewStyle(); }

    void makeView(int files, int cameras)
    {
        setManyRows(h.model(), files, cameras);
        view = std::make_unique<SessionView>(h.model());
        view->resize(kManyWidth, kManyHeight);
        view->show();
        view->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(view.get()));
        settle();
    }

    // Scrolls the column so that the row of the entry at `index` of `list` lies in sight.
    void scrollToRow(RowList& list, size_t index)
    {
        QScrollArea& scroller = view->scroller();
        const int top = list.mapTo(scroller.widget(), list.rowRect(index).topLeft()).y();
        scroller.verticalScrollBar()->setValue(top - scroller.viewport()->height() / 3);
        settle();
    }

    void scrollToEnd()
    {
        QScrollBar& bar = *view->scroller().verticalScrollBar();
        bar.setValue(bar.maximum());
        settle();
    }

    bool inSight(const QWidget& row) const
    {
        const QWidget& sight = *view->scroller().viewport();
        return row.isVisible() && QRect(row.mapTo(&sight, QPoint(0, 0)), row.size()).intersects(sight.rect());
    }

    SessionHarness h;
    std::unique_ptr<SessionView> view;
};

TEST_F(ManyRowsTest, OnlyTheRowsInSightAreMadeYetEveryFileHasItsPlace)
{
    makeView(kManyFiles, kManyCameras);
    AudioSection& toSync = view->audioToSyncSection();
    RowList& list = toSync.rowList();
    ASSERT_EQ(list.ids().size(), static_cast<size_t>(kManyFiles - 1));
    ASSERT_FALSE(toSync.rows().empty());
    EXPECT_LE(toSync.rows().size(), kMostRowsMade);
    EXPECT_LE(view->cameraSection().rows().size(), kMostRowsMade);
    // The card is as tall as all its rows: every file can be scrolled to.
    const int pitch = toSync.rows()[0]->height() + 10;
    EXPECT_EQ(list.height(), (kManyFiles - 1) * pitch - 10);
    EXPECT_GE(view->scroller().verticalScrollBar()->maximum(), (kManyFiles - 1) * pitch - kManyHeight);

    // Far down the list: the file's own row, at its own place, and the rows
    // of the top have gone.
    const size_t far = 1500; // F1502: F1 is master audio
    scrollToRow(list, far);
    AudioRow* row = toSync.row(list.ids()[far]);
    ASSERT_TRUE(row);
    EXPECT_TRUE(inSight(*row));
    EXPECT_EQ(row->geometry(), list.rowRect(far));
    EXPECT_EQ(row->nameField().text(), "F1502");
    EXPECT_EQ(row->badge().text(), "A1502");
    EXPECT_EQ(row->details().text(), "F1502.wav  ·  10:00:00:00  ·  1.0 s  ·  mono");
    EXPECT_TRUE(row->moveUpButton().isEnabled());
    EXPECT_TRUE(row->moveDownButton().isEnabled());
    EXPECT_FALSE(toSync.row(list.ids()[0]));
    EXPECT_LE(toSync.rows().size(), kMostRowsMade);
    for (AudioRow* made : toSync.rows()) {
        const auto at = std::find(list.ids().begin(), list.ids().end(), made->id()) - list.ids().begin();
        EXPECT_EQ(made->geometry(), list.rowRect(static_cast<size_t>(at)));
        EXPECT_EQ(made->nameField().text(), "F" + QString::number(at + 2));
    }

    // A change to the list brings the rows in sight to it: a file removed
    // above moves every row up by one, badges renumbered.
    h.model().removeMasters(list.ids()[10]);
    settle();
    AudioRow* moved = toSync.row(list.ids()[far]);
    ASSERT_TRUE(moved);
    EXPECT_EQ(moved->nameField().text(), "F1503");
    EXPECT_EQ(moved->badge().text(), "A1502");
    EXPECT_EQ(moved->geometry(), list.rowRect(far));

    // The end of the camera list shows the last camera, last.
    CameraSection& cameras = view->cameraSection();
    scrollToRow(cameras.rowList(), kManyCameras - 1);
    CameraRow* last = cameras.row(cameras.rowList().ids().back());
    ASSERT_TRUE(last);
    EXPECT_TRUE(inSight(*last));
    EXPECT_EQ(last->nameField().text(), "Cam" + QString::number(kManyCameras));
    EXPECT_EQ(last->videoBadge().text(), "V" + QString::number(kManyCameras));
    EXPECT_FALSE(last->moveDownButton().isEnabled());
    EXPECT_LE(cameras.rows().size(), kMostRowsMade);
}

TEST_F(ManyRowsTest, TheRowBeingTypedInStaysWhenItScrollsAway)
{
    makeView(kManyFiles, 0);
    AudioSection& toSync = view->audioToSyncSection();
    RowList& list = toSync.rowList();
    const Uuid id = list.ids()[1]; // F3
    AudioRow* row = toSync.row(id);
    ASSERT_TRUE(row);
    NameField* field = &row->nameField();
    field->setFocus(Qt::OtherFocusReason);
    field->setCursorPosition(2);
    QTest::keyClick(field, Qt::Key_X);
    settle();
    EXPECT_EQ(masterName(h.model(), id), "F3x");

    // Out of sight, the row stays made, focused, with its cursor.
    QPointer<AudioRow> kept = row;
    scrollToEnd();
    ASSERT_TRUE(kept);
    EXPECT_EQ(toSync.row(id), row);
    EXPECT_FALSE(inSight(*row));
    EXPECT_EQ(QApplication::focusWidget(), field);
    EXPECT_EQ(field->cursorPosition(), 3);
    EXPECT_LE(toSync.rows().size(), kMostRowsMade + 1);
    QTest::keyClick(field, Qt::Key_Y);
    settle();
    EXPECT_EQ(masterName(h.model(), id), "F3xy");
    EXPECT_EQ(QApplication::focusWidget(), field);

    // The file above it removed: the kept row follows its file to its new place.
    h.model().removeMasters(list.ids()[0]);
    settle();
    ASSERT_EQ(list.ids()[0], id);
    EXPECT_EQ(toSync.row(id), row);
    EXPECT_EQ(row->geometry(), list.rowRect(0));

    // Back in sight, it is the same row still.
    view->scroller().verticalScrollBar()->setValue(0);
    settle();
    EXPECT_EQ(toSync.row(id), row);
    EXPECT_TRUE(inSight(*row));
    EXPECT_EQ(QApplication::focusWidget(), field);
    EXPECT_EQ(field->text(), "F3xy");

    // Once it has lost the focus out of sight, it goes like any other.
    scrollToEnd();
    field->clearFocus();
    QScrollBar& bar = *view->scroller().verticalScrollBar();
    bar.setValue(bar.value() - 1);
    settle();
    EXPECT_FALSE(kept);
    EXPECT_FALSE(toSync.row(id));
}

TEST_F(ManyRowsTest, TabGoesFromRowToRowInListOrder)
{
    makeView(kManyFiles, 0);
    AudioSection& toSync = view->audioToSyncSection();
    RowList& list = toSync.rowList();
    // Rows made out of order: the middle of the list first, then those just above it.
    scrollToRow(list, 1000);
    std::set<Uuid> madeFirst;
    for (AudioRow* row : toSync.rows())
        madeFirst.insert(row->id());
    QScrollBar& bar = *view->scroller().verticalScrollBar();
    bar.setValue(bar.value() - 6 * (toSync.rows()[0]->height() + 10));
    settle();
    // The last row made later, just above the first row made before it.
    AudioRow* from = nullptr;
    AudioRow* next = nullptr;
    const std::vector<AudioRow*> rows = toSync.rows();
    for (size_t i = 0; i + 1 < rows.size() && !from; ++i)
        if (!madeFirst.count(rows[i]->id()) && madeFirst.count(rows[i + 1]->id())) {
            from = rows[i];
            next = rows[i + 1];
        }
    ASSERT_TRUE(from && next);

    AudioRow* third = toSync.row(list.ids()[static_cast<size_t>(
        std::find(list.ids().begin(), list.ids().end(), next->id()) - list.ids().begin() + 1)]);
    ASSERT_TRUE(third);

    from->nameField().setFocus(Qt::TabFocusReason);
    // Each row's own controls, then the next row's name.
    std::vector<QWidget*> expected;
    for (AudioRow* row : {from, next})
        expected.insert(expected.end(), {row->audioTrackToggle(), row->promoteButton(), &row->moveUpButton(),
                                         &row->moveDownButton(), &row->removeButton(),
                                         row == from ? &next->nameField() : &third->nameField()});
    for (QWidget* control : expected) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        EXPECT_EQ(QApplication::focusWidget(), control) << control->objectName().toStdString();
    }
}

TEST_F(ManyRowsTest, WhileASyncRunsEveryRowRefusesEditsAndLooksDisabled)
{
    makeView(60, 30);
    SessionModel& s = h.model();
    AudioRow* master = view->masterSection().rows().front();
    AudioRow* file = view->audioToSyncSection().rows().front();
    CameraRow* camera = view->cameraSection().rows().front();
    ASSERT_TRUE(master && file && camera);
    // As after clicking Sync: the master audio's name has the keyboard focus.
    NameField& focused = master->nameField();
    focused.setFocus(Qt::OtherFocusReason);
    focused.setCursorPosition(1);

    HeldSync sync(h, makeResult("Day", 1, 0));
    const auto expectNameAtRest = [](NameField& name) {
        EXPECT_FALSE(name.isEditable());
        EXPECT_EQ(name.textColor(), Palette::textTertiary()) << "drawn as disabled";
    };
    const auto expectAudioAtRest = [&](AudioRow& row) {
        expectNameAtRest(row.nameField());
        std::vector<QWidget*> controls{&row.moveUpButton(), &row.moveDownButton(), &row.removeButton()};
        for (QWidget* control : {static_cast<QWidget*>(row.demoteButton()),
                                 static_cast<QWidget*>(row.audioTrackToggle()),
                                 static_cast<QWidget*>(row.promoteButton())})
            if (control)
                controls.push_back(control);
        for (QWidget* control : controls)
            EXPECT_FALSE(control->isEnabled()) << control->objectName().toStdString();
    };
    const auto expectCameraAtRest = [&](CameraRow& row) {
        expectNameAtRest(row.nameField());
        for (QWidget* control : std::vector<QWidget*>{&row.audioTrackToggle(), &row.moveUpButton(),
                                                      &row.moveDownButton(), &row.removeButton()})
            EXPECT_FALSE(control->isEnabled()) << control->objectName().toStdString();
    };
    expectAudioAtRest(*master);
    expectAudioAtRest(*file);
    expectCameraAtRest(*camera);

    // Keys change nothing, and the field keeps its focus and cursor.
    const Uuid masterId = master->id();
    const Uuid cameraId = camera->id();
    QTest::keyClicks(&focused, QStringLiteral("Boom"));
    QTest::keyClick(&focused, Qt::Key_Delete);
    QTest::keyClick(&focused, Qt::Key_Z, Qt::ControlModifier);
    settle();
    EXPECT_EQ(focused.text(), "F1");
    EXPECT_EQ(masterName(s, masterId), "F1");
    EXPECT_EQ(QApplication::focusWidget(), &focused);
    EXPECT_EQ(focused.cursorPosition(), 1);
    // Nor does a rename that comes another way.
    setMasterName(s, masterId, QStringLiteral("Boom"));
    setCameraName(s, cameraId, QStringLiteral("Wide"));
    EXPECT_EQ(masterName(s, masterId), "F1");
    EXPECT_EQ(cameraName(s, cameraId), "Cam1");

    // Rows made during the run, scrolled into sight, are at rest too.
    RowList& cameras = view->cameraSection().rowList();
    scrollToRow(cameras, cameras.ids().size() - 1);
    CameraRow* lastCamera = view->cameraSection().row(cameras.ids().back());
    ASSERT_TRUE(lastCamera);
    expectCameraAtRest(*lastCamera);
    RowList& files = view->audioToSyncSection().rowList();
    scrollToRow(files, files.ids().size() - 1);
    AudioRow* lastFile = view->audioToSyncSection().row(files.ids().back());
    ASSERT_TRUE(lastFile);
    expectAudioAtRest(*lastFile);
    savePicture(*view, QStringLiteral("session-rows-at-rest"));

    // After the run everything takes edits again, in its own colours.
    sync.release();
    EXPECT_TRUE(lastFile->nameField().isEditable());
    EXPECT_EQ(lastFile->nameField().textColor(), Palette::textPrimary());
    EXPECT_TRUE(lastFile->removeButton().isEnabled());
    view->scroller().verticalScrollBar()->setValue(0);
    settle();
    EXPECT_EQ(QApplication::focusWidget(), &focused);
    QTest::keyClick(&focused, Qt::Key_X);
    settle();
    EXPECT_EQ(masterName(s, masterId), "Fx1");
}

// A badge's text fits inside it, whatever the font draws.
void expectWhole(const QLabel& badge)
{
    EXPECT_GE(badge.contentsRect().width(), QFontMetrics(badge.font()).horizontalAdvance(badge.text()))
        << badge.text().toStdString();
}

TEST(TrackBadges, AreAsWideAsTheirCardsLongestNumberNeeds)
{
    useViewStyle();
    QWidget parent;
    QLabel* badge = makeTrackBadge(&parent);
    const std::pair<long long, const char*> cases[] = {
        {0, "A1"}, {9, "A9"}, {99, "A99"}, {100, "A100"}, {999, "V999"}, {5000, "A5000"}, {65535, "A65535"},
        {100000, "A100000"}};
    for (const auto& [highest, text] : cases) {
        const int width = trackBadgeWidth(highest);
        EXPECT_GE(width, 26) << highest;
        EXPECT_EQ(width, trackBadgeWidth(highest + (highest % 10 == 9 ? 0 : 1))) << "one width per number of digits";
        setBadgeWidth(*badge, width);
        badge->setText(QString::fromLatin1(text));
        badge->adjustSize();
        EXPECT_EQ(badge->width(), width);
        expectWhole(*badge);
        // Every number up to the highest fits, and the dash of a file without a track.
        badge->setText(QStringLiteral("\u2014"));
        expectWhole(*badge);
    }
    EXPECT_EQ(trackBadgeWidth(99), 26) << "two digits keep the usual width";
}

TEST_F(ManyRowsTest, BadgesOfFourDigitsAreWholeAndTheNamesLineUp)
{
    makeView(5001, 1200);
    ASSERT_FALSE(view->masterSection().rows().empty());
    const QLabel& masterBadge = view->masterSection().rows().front()->badge();
    EXPECT_EQ(masterBadge.text(), "A1");
    const int masterBadgeWidth = masterBadge.width(); // its row goes when scrolled away
    AudioSection& toSync = view->audioToSyncSection();
    RowList& list = toSync.rowList();
    // F1 is master audio; the file at place 5000 of the card is F5001, A5001.
    scrollToRow(list, 4999);
    AudioRow* row = toSync.row(list.ids()[4999]);
    ASSERT_TRUE(row);
    EXPECT_EQ(row->badge().text(), "A5001");
    expectWhole(row->badge());
    EXPECT_LE(row->badge().geometry().right(), row->nameField().geometry().left()) << "clear of the name";
    // Every row of both audio cards alike: badges of one width, names in one column.
    const int nameX = row->nameField().x();
    for (AudioRow* made : toSync.rows()) {
        EXPECT_EQ(made->badge().width(), row->badge().width());
        EXPECT_EQ(made->nameField().x(), nameX);
    }
    EXPECT_EQ(masterBadgeWidth, row->badge().width()) << "the master audio card's badges as wide";
    savePicture(*row, QStringLiteral("session-row-badge-A5001"));

    // The cameras' video tracks: V1000 and on.
    CameraSection& cameras = view->cameraSection();
    scrollToRow(cameras.rowList(), 1199);
    CameraRow* last = cameras.row(cameras.rowList().ids().back());
    ASSERT_TRUE(last);
    EXPECT_EQ(last->videoBadge().text(), "V1200");
    expectWhole(last->videoBadge());
    EXPECT_LE(last->videoBadge().geometry().right(), last->nameField().geometry().left());
    savePicture(*view, QStringLiteral("session-badges-four-digits"));

    // Back to a few files: the usual width again.
    setManyRows(h.model(), 20, 3);
    settle();
    view->scroller().verticalScrollBar()->setValue(0);
    settle();
    ASSERT_FALSE(view->audioToSyncSection().rows().empty());
    EXPECT_EQ(view->audioToSyncSection().rows().front()->badge().width(), 26);
    EXPECT_EQ(view->cameraSection().rows().front()->videoBadge().width(), 26);
}

} // namespace
} // namespace kn::test
