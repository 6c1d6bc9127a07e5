/*
 * Drives the root view over two real models with mouse clicks and key presses, and checks which
 * workflow view it shows, which segment its switch selects and what is stored under "mode".
 * Segment 0 stands for the session workflow and segment 1 for the stamp workflow. The root view
 * opens on the stored mode, so a test that wants a particular one stores it before makeRoot().
 * Workflow views come and go with the switch while the models stay, and several tests rest on that
 * difference.
 */
#include <memory>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QSettings>
#include <QTest>
#include <QVariant>

#include "AppHarness.h"
#include "app/RootView.h"
#include "core/io/AppPaths.h"
#include "modelkit/ActivityLog.h"
#include "modelkit/SettingsStore.h"
#include "session/model/SessionModel.h"
#include "session/views/SegmentedControl.h"
#include "session/views/SessionView.h"
#include "stamp/model/AppModel.h"
#include "stamp/views/ContentView.h"
#include "support/Process.h"
#include "support/qt/EventLoop.h"
#include "ui/style/Animations.h"

namespace kn {
namespace {

using test::TempDir;

// Both models in the user's own (test) settings, and the root view over them.
struct RootViewTest : ::testing::Test {
    void SetUp() override
    {
        // Tests look at the view and the switch right after a click, without waiting for an
        // animation to end.
        Animations::setEnabled(false);
        // A mode left by an earlier test would otherwise decide which workflow the next one opens
        // on.
        test::clearUserFiles();
    }
    // Some tests also call this halfway through to start again. Resetting an empty pointer does
    // nothing, so calling it twice, or before makeRoot(), is fine.
    void TearDown() override
    {
        // The root view was built on references to both models, so it goes before them.
        root.reset();
        session.reset();
        model.reset();
    }

    // Call TearDown() before a second call: assigning the new model destroys the old one while the
    // old root view still refers to it. The returned reference is good until the next TearDown().
    RootView& makeRoot()
    {
        model = std::make_unique<AppModel>(settings, activityLog);
        session = std::make_unique<SessionModel>(settings, activityLog);
        root = std::make_unique<RootView>(*model, *session, &RootView::makeSessionView);
        root->resize(1280, 880);
        return *root;
    }
    // Takes any QVariant, so a text or a number that names no workflow can be stored too.
    void storeRawMode(const QVariant& value)
    {
        // This local object hides the fixture's SettingsStore of the same name.
        QSettings settings(QStringLiteral("Kestrelon"), QStringLiteral("Kestrelon"));
        settings.setValue(QStringLiteral("mode"), value);
        settings.sync();
    }
    // Sends a real mouse click to the middle of the segment, so a disabled switch ignores it as it
    // would a user's. Needs makeRoot() first.
    void clickSegment(int index)
    {
        SegmentedControl& picker = root->workflowPicker();
        QTest::mouseClick(&picker, Qt::LeftButton, {}, picker.segmentRect(index).center().toPoint());
    }

    TempDir dir;
    // Declared before the models that are built on them, so that they are destroyed after them.
    SettingsStore settings;
    ActivityLog activityLog;
    std::unique_ptr<AppModel> model;
    std::unique_ptr<SessionModel> session;
    std::unique_ptr<RootView> root;
};

struct StoredModeCase {
    const char* name;
    // Without a value nothing is written at all, which differs from a stored 0.
    std::optional<QVariant> stored;
    bool showsSession;
    // The segment expected to be selected, or -1 for none.
    int selected;
};

TEST_F(RootViewTest, OpensOnTheWorkflowStoredUnderMode)
{
    const StoredModeCase cases[] = {
        {"nothing stored", std::nullopt, true, 0},
        {"0", QVariant(0), true, 0},
        {"1", QVariant(1), false, 1},
        // Written outside the program: every value but 0 is the stamp workflow,
        // and the switch names neither.
        {"7", QVariant(7), false, -1},
        {"-1", QVariant(-1), false, -1},
        {"a text", QVariant(QStringLiteral("stamp")), true, 0},
    };
    for (const StoredModeCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Removes the view and models of the case before, so that each case opens on its own
        // stored value.
        TearDown();
        test::clearUserFiles();
        if (c.stored)
            storeRawMode(*c.stored);
        RootView& view = makeRoot();
        EXPECT_EQ(view.showsSession(), c.showsSession);
        EXPECT_EQ(view.workflowPicker().selected(), c.selected);
        ASSERT_TRUE(view.workflowView());
        if (c.showsSession)
            EXPECT_TRUE(qobject_cast<SessionView*>(view.workflowView()));
        else
            EXPECT_TRUE(qobject_cast<ContentView*>(view.workflowView()));
    }
}

TEST_F(RootViewTest, TheSwitchHasTwoSegmentsAndAFixedWidthAtTheTop)
{
    RootView& view = makeRoot();
    view.show();
    test::processEvents();
    SegmentedControl& picker = view.workflowPicker();
    EXPECT_EQ(picker.objectName(), QStringLiteral("RootView.workflowPicker"));
    ASSERT_EQ(picker.count(), 2);
    EXPECT_EQ(picker.title(0), QStringLiteral("Synced Timeline"));
    EXPECT_EQ(picker.title(1), QStringLiteral("Stamp Files"));
    EXPECT_EQ(picker.width(), 300);
    // Centred, 10 below the top; the workflow view starts 2 under it and fills the rest.
    EXPECT_EQ(picker.y(), 10);
    // Exactly centred in a width of 1280, the switch has x = 490, and 490 + 150 = 640 is the
    // middle of the view; 1 is left for rounding.
    EXPECT_NEAR(picker.x() + picker.width() / 2, view.width() / 2, 1);
    // QRect::bottom() is the last row inside the rectangle, so + 1 gives the first row below it
    // and + 2 the gap.
    EXPECT_EQ(view.workflowView()->y(), picker.geometry().bottom() + 1 + 2);
    EXPECT_EQ(view.workflowView()->width(), view.width());
    EXPECT_EQ(view.workflowView()->geometry().bottom(), view.height() - 1);
}

TEST_F(RootViewTest, ChoosingAWorkflowStoresModeAtOnceAndShowsItsView)
{
    RootView& view = makeRoot();
    view.show();
    clickSegment(1);
    EXPECT_FALSE(view.showsSession());
    EXPECT_TRUE(qobject_cast<ContentView*>(view.workflowView()));
    EXPECT_EQ(view.workflowPicker().selected(), 1);
    // On disk already, not only in this program's memory.
    EXPECT_NE(test::readAll(test::settingsFile()).find("mode=1"), std::string::npos);
    EXPECT_EQ(RootView::storedMode(), 1);

    clickSegment(0);
    EXPECT_TRUE(view.showsSession());
    EXPECT_TRUE(qobject_cast<SessionView*>(view.workflowView()));
    EXPECT_NE(test::readAll(test::settingsFile()).find("mode=0"), std::string::npos);

    // The arrow keys move the choice too.
    view.workflowPicker().setFocus();
    // Segment 0 is selected at this point, so Right moves to 1.
    QTest::keyClick(&view.workflowPicker(), Qt::Key_Right);
    EXPECT_FALSE(view.showsSession());
    EXPECT_EQ(RootView::storedMode(), 1);
}

TEST_F(RootViewTest, SwitchingBackGivesFreshViewsWhileTheModelsKeepEverything)
{
    RootView& view = makeRoot();
    view.show();
    const test::TinyShoot shoot = test::makeTinyShoot(dir / "Shoot");
    session->add({shoot.folder});
    ASSERT_EQ(session->masters().size(), 1u);
    // Counted after the files were added, so an equal count at the end shows that switching
    // neither cleared the log nor wrote to it.
    const size_t sessionLines = session->log().size();

    // The session view's own state: log pane open, a drag hovering. (While its
    // settings sheet is open the window takes no clicks, so the switch cannot
    // be used then.)
    auto* first = qobject_cast<SessionView*>(view.workflowView());
    ASSERT_TRUE(first);
    first->setLogShown(true);
    first->setTargeted(true);
    // Turns null when the widget is deleted; the plain pointer must not be used after the switch.
    QPointer<QWidget> gone(first);
    clickSegment(1);
    EXPECT_FALSE(gone) << "the session view outlived the switch";
    auto* stamp = qobject_cast<ContentView*>(view.workflowView());
    ASSERT_TRUE(stamp);
    stamp->setLogShown(true);
    clickSegment(0);
    auto* fresh = qobject_cast<SessionView*>(view.workflowView());
    ASSERT_TRUE(fresh);
    EXPECT_FALSE(fresh->isLogShown());
    EXPECT_FALSE(fresh->isSettingsShown());
    EXPECT_FALSE(fresh->isTargeted());
    EXPECT_FALSE(fresh->preview());
    clickSegment(1);
    stamp = qobject_cast<ContentView*>(view.workflowView());
    ASSERT_TRUE(stamp);
    EXPECT_FALSE(stamp->isLogShown());

    EXPECT_EQ(session->masters().size(), 1u);
    EXPECT_EQ(session->cameras().size(), 1u);
    EXPECT_EQ(session->log().size(), sessionLines);
}

TEST_F(RootViewTest, ChoosingTheShownWorkflowKeepsItsView)
{
    // With 7 the stamp view is shown but no segment is selected, so the click changes the
    // selection and the stored mode, though not the workflow.
    storeRawMode(7);
    RootView& view = makeRoot();
    view.show();
    QWidget* before = view.workflowView();
    auto* stamp = qobject_cast<ContentView*>(before);
    ASSERT_TRUE(stamp);
    stamp->setLogShown(true);
    clickSegment(1);
    EXPECT_EQ(view.workflowView(), before);
    // A new view could happen to get the old address; the log pane still being open shows it is
    // the same one.
    EXPECT_TRUE(stamp->isLogShown());
    EXPECT_EQ(view.workflowPicker().selected(), 1);
    EXPECT_EQ(RootView::storedMode(), 1);
}

TEST_F(RootViewTest, TheSwitchIsDisabledWhileEitherWorkflowWorks)
{
    RootView& view = makeRoot();
    view.show();
    SegmentedControl& picker = view.workflowPicker();
    EXPECT_TRUE(picker.isEnabled());
    {
        // The scan runs in the stamp model while the session view is shown: work in the hidden
        // workflow disables the switch too.
        test::HeldScan scan(*model, dir / "Held");
        EXPECT_FALSE(picker.isEnabled());
        EXPECT_TRUE(view.workflowView()->isEnabled());
        // A disabled switch takes no clicks.
        clickSegment(1);
        EXPECT_TRUE(view.showsSession());
        scan.release();
        EXPECT_TRUE(picker.isEnabled());
    }
    {
        test::HeldSync sync(*session, dir / "Sync");
        EXPECT_FALSE(picker.isEnabled());
        EXPECT_TRUE(view.workflowView()->isEnabled());
        // Both at once: enabled only when both have ended.
        test::HeldScan scan(*model, dir / "Held2");
        sync.release();
        // A sync that ends in failure has ended as well; only the scan now keeps the switch
        // disabled.
        EXPECT_EQ(session->phase(), SessionModel::Phase::failed);
        EXPECT_FALSE(picker.isEnabled());
        scan.release();
        EXPECT_TRUE(picker.isEnabled());
    }
}

TEST_F(RootViewTest, PicturesOfBothWorkflows)
{
    RootView& view = makeRoot();
    view.show();
    test::processEvents();
    EXPECT_FALSE(test::savePicture(view, QStringLiteral("root-session")).isEmpty());
    clickSegment(1);
    // The empty stamp workflow fits the window: once its layout has settled
    // (it is put in place while the window is up) it shows no scroll bar.
    auto* scroller = view.findChild<QScrollArea*>(QStringLiteral("ContentView.scroller"));
    ASSERT_TRUE(scroller);
    test::processEvents();
    EXPECT_TRUE(test::waitUntil([&] { return !scroller->verticalScrollBar()->isVisible(); }, std::chrono::seconds(2)));
    test::processEvents();
    // Checked again after more events, in case a late layout pass brings the bar back.
    EXPECT_FALSE(scroller->verticalScrollBar()->isVisible());
    EXPECT_FALSE(test::savePicture(view, QStringLiteral("root-stamp")).isEmpty());
    storeRawMode(7);
    // TearDown() leaves the user's files alone, so the stored 7 is still there for the next root
    // view. It also ends the life of `view`, hence *root below.
    TearDown();
    makeRoot().show();
    test::processEvents();
    EXPECT_FALSE(test::savePicture(*root, QStringLiteral("root-stamp-unknown-mode")).isEmpty());
}

} // namespace
} // namespace kn
