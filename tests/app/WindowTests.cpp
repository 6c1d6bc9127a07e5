/*
 * Starts the whole program in each test and works its main window as a user would, through menu
 * actions found by object name, mouse clicks and keys. Panels are either replaced by functions
 * that return fixed paths or really opened and closed by a timer armed before the action is
 * triggered. The update tests steer the program through an environment variable, which has to be
 * set or cleared before the program starts. They also rely on the shared update checker outliving
 * the running program, so they wait for earlier checks to end before counting new ones.
 */
#include <algorithm>
#include <optional>
#include <vector>

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QKeySequence>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPointer>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include "AppHarness.h"
#include "FeedServer.h"
#include "app/MainWindow.h"
#include "app/Updates.h"
#include "session/model/SessionModel.h"
#include "session/views/SegmentedControl.h"
#include "stamp/model/AppModel.h"
#include "support/qt/EventLoop.h"
#include "ui/style/Animations.h"
#include "ui/style/BigButton.h"
#include "ui/widgets/Alert.h"

namespace kn {
namespace {

using test::RunningApp;
using test::TempDir;

// The test framework makes a new fixture for each test, so `dir` is not shared between them. SetUp
// runs before the test body starts its program, so both steps take effect before there is a
// window.
struct WindowTest : ::testing::Test {
    void SetUp() override
    {
        Animations::setEnabled(false);
        test::clearUserFiles();
    }
    TempDir dir;
};

// Strips the mnemonic markers, so that "&File" and "Fi&le" both compare equal to "File". The text
// is taken by value because remove() changes it in place.
QString plain(QString text)
{
    return text.remove(QLatin1Char('&'));
}

// Gives null after recording the failure, since EXPECT does not end the test; a caller that wants
// to stop there has to assert on the result.
QAction* actionNamed(MainWindow& window, const char* name)
{
    auto* action = window.findChild<QAction*>(QString::fromLatin1(name));
    EXPECT_TRUE(action) << "no action " << name;
    return action;
}

TEST_F(WindowTest, IsTheOneMainWindowAtItsDefaultAndMinimumSizes)
{
    RunningApp running;
    ASSERT_TRUE(running.started());
    MainWindow& window = running.window();
    EXPECT_EQ(window.windowTitle(), QStringLiteral("Kestrelon for DaVinci Resolve"));
    EXPECT_EQ(window.objectName(), QStringLiteral("main"));
    EXPECT_TRUE(window.isVisible());
    EXPECT_EQ(window.centralWidget(), &window.rootView());
    EXPECT_EQ(window.centralWidget()->size(), QSize(1280, 880));
    EXPECT_FALSE(QApplication::windowIcon().isNull());
    EXPECT_TRUE(QGuiApplication::quitOnLastWindowClosed());

    // It cannot be made smaller than 1100 × 760 of content.
    window.resize(600, 400);
    // The new size reaches the central widget through the layout, so pending events are handled
    // before it is measured.
    test::processEvents();
    EXPECT_EQ(window.centralWidget()->size(), QSize(1100, 760));
    window.resize(1500, 1000);
    test::processEvents();
    // Only the width is compared: the window's height can also hold the menu bar, so the content
    // may be less than 1000 high.
    EXPECT_EQ(window.centralWidget()->width(), 1500);

    int windows = 0;
    // Adds 1 for a visible MainWindow and 0 for any other top-level widget, such as a menu.
    for (QWidget* widget : QApplication::topLevelWidgets())
        windows += qobject_cast<MainWindow*>(widget) && widget->isVisible();
    EXPECT_EQ(windows, 1);
}

// One expected menu entry: `name` is the action's object name, `text` is its label without
// mnemonic markers, in UTF-8 because of the ellipsis. Empty `keys` mean that the action must have
// no shortcut, as an empty sequence equals only another empty one.
struct MenuItem {
    const char* menu;
    const char* name;
    const char* text;
    QKeySequence keys;
};

const std::vector<MenuItem>& menuItems()
{
    // Built on the first call and kept, so the key sequences are not made during static
    // initialisation, before the application exists.
    static const std::vector<MenuItem> items = {
        {"File", "File.addToSession", "Add to Session…", QKeySequence(QStringLiteral("Ctrl+Shift+A"))},
        {"File", "File.addMasterAudio", "Add Master Audio…", QKeySequence(QStringLiteral("Ctrl+Shift+O"))},
        {"File", "File.addCameraClips", "Add Camera Clips…", QKeySequence(QStringLiteral("Ctrl+O"))},
        {"File", "File.quit", "Quit", QKeySequence(QStringLiteral("Ctrl+Q"))},
        {"Help", "Help.about", "About Kestrelon", {}},
        {"Help", "Help.checkForUpdates", "Check for Updates…", {}},
    };
    return items;
}

TEST_F(WindowTest, HasTheFileAndHelpMenusWithTheirItemsAndShortcuts)
{
    RunningApp running;
    ASSERT_TRUE(running.started());
    MainWindow& window = running.window();
    const QList<QAction*> menus = window.menuBar()->actions();
    ASSERT_EQ(menus.size(), 2);
    EXPECT_EQ(plain(menus[0]->text()), QStringLiteral("File"));
    EXPECT_EQ(plain(menus[1]->text()), QStringLiteral("Help"));

    for (const MenuItem& item : menuItems()) {
        SCOPED_TRACE(item.name);
        QAction* action = actionNamed(window, item.name);
        ASSERT_TRUE(action);
        EXPECT_EQ(plain(action->text()), QString::fromUtf8(item.text));
        EXPECT_EQ(action->shortcut(), item.keys);
        // Any menu name other than "File" is looked up in the Help menu, so a row for a third menu
        // would need another case here.
        QMenu& menu = QLatin1StringView(item.menu) == u"File" ? window.fileMenu() : window.helpMenu();
        EXPECT_TRUE(menu.actions().contains(action));
    }
    // In this order, with Quit set apart.
    QStringList fileTexts;
    // The table loop checks that each action is in its menu but not where. This list pins the
    // order, and writing separators as "-" also shows where Quit is split off.
    for (QAction* action : window.fileMenu().actions())
        fileTexts << (action->isSeparator() ? QStringLiteral("-") : plain(action->text()));
    EXPECT_EQ(fileTexts, (QStringList{QStringLiteral("Add to Session…"), QStringLiteral("Add Master Audio…"),
                                      QStringLiteral("Add Camera Clips…"), QStringLiteral("-"),
                                      QStringLiteral("Quit")}));
}

TEST_F(WindowTest, EveryItemIsEnabledWhileEitherWorkflowWorks)
{
    RunningApp running;
    ASSERT_TRUE(running.started());
    // Stops at the first action that is missing or disabled; a missing one is also reported by
    // name through actionNamed.
    const auto allEnabled = [&] {
        for (const MenuItem& item : menuItems())
            if (QAction* action = actionNamed(running.window(), item.name); !action || !action->isEnabled())
                return false;
        return true;
    };
    EXPECT_TRUE(allEnabled());
    // Both helpers stay alive to the end of the test, so the last check sees the two workflows at
    // work together. Being declared after `running`, they are destroyed before the program whose
    // models they were given.
    test::HeldScan scan(running.model(), dir / "Held");
    EXPECT_TRUE(allEnabled());
    test::HeldSync sync(running.session(), dir / "Sync");
    EXPECT_TRUE(running.model().isBusy());
    EXPECT_EQ(running.session().phase(), SessionModel::Phase::running);
    EXPECT_TRUE(allEnabled());
}

TEST_F(WindowTest, TheAddItemsOpenTheirOwnModelsPanelsWhicheverWorkflowIsShown)
{
    RunningApp running;
    ASSERT_TRUE(running.started());
    const test::TinyShoot shoot = test::makeTinyShoot(dir / "Shoot");
    QStringList asked;
    // Replaces the panel with a fixed answer, so nothing modal opens and trigger() goes straight
    // on. The `master` flag selects the WAV or the camera clip, and the prefix in `asked` tells
    // which model asked.
    running.model().desktop().openPanel = [&](bool master, const QString& message) {
        asked << (master ? QStringLiteral("master: ") : QStringLiteral("clips: ")) + message;
        return std::optional<std::vector<std::filesystem::path>>({master ? shoot.wav : shoot.clip});
    };
    running.session().desktop().openPanel = [&](const QString& message) {
        asked << QStringLiteral("session: ") + message;
        return std::optional<std::vector<std::filesystem::path>>({shoot.folder});
    };

    // The window shows the session workflow; the stamp items fill the stamp workflow all the same.
    ASSERT_TRUE(running.window().rootView().showsSession());
    actionNamed(running.window(), "File.addMasterAudio")->trigger();
    actionNamed(running.window(), "File.addCameraClips")->trigger();
    actionNamed(running.window(), "File.addToSession")->trigger();
    // The entries follow the order of the three triggers, so a panel opened twice, by the wrong
    // model or with another message makes the lists differ.
    EXPECT_EQ(asked, (QStringList{
                         QStringLiteral("master: Choose master audio WAV files (with timecode) or folders"),
                         QStringLiteral("clips: Choose camera clips or folders (e.g. the DCIM folder of an SD card)"),
                         QStringLiteral("session: Choose the shoot folder, master WAV files, or camera folders"),
                     }));
    ASSERT_EQ(running.model().masterURLs().size(), 1u);
    EXPECT_EQ(running.model().masterURLs()[0], shoot.wav);
    ASSERT_EQ(running.model().clipURLs().size(), 1u);
    EXPECT_EQ(running.model().clipURLs()[0], shoot.clip);
    // The stamp model's lists can be read straight after the trigger, but the session takes its
    // folder in over time, so its contents are only compared once that has ended. The one folder
    // then yields a master and a camera.
    ASSERT_TRUE(test::waitUntil([&] { return !running.session().isTakingIn(); }));
    EXPECT_EQ(running.session().masters().size(), 1u);
    EXPECT_EQ(running.session().cameras().size(), 1u);
}

// Triggers `item` and gives the modal panel it opened (closing it), or none.
struct OpenedPanel {
    bool shown = false;
    // The top-level window behind the panel, not the panel itself; null when nothing opened or the
    // panel has no parent.
    QWidget* window = nullptr;
};

// The timer is armed first because trigger() is expected to return only after the panel has
// closed. The callback writes into the local `opened` by reference, so it has to run within that
// call.
OpenedPanel openAndCancel(MainWindow& window, const char* item)
{
    OpenedPanel opened;
    QTimer::singleShot(100, [&] {
        QWidget* panel = QApplication::activeModalWidget();
        opened.shown = panel != nullptr;
        if (panel) {
            // A panel's parent may be a view deep inside the window; window() climbs from it to
            // the top level, so the result can be compared with the main window.
            opened.window = panel->parentWidget() ? panel->parentWidget()->window() : nullptr;
            panel->close();
        }
    });
    actionNamed(window, item)->trigger();
    return opened;
}

TEST_F(WindowTest, TheWindowsPanelsAreTheDesktopsNotTheModelsDefaults)
{
    RunningApp running;
    ASSERT_TRUE(running.started());
    MainWindow& window = running.window();
    // A panel that opens and is cancelled: the real one (the models' own
    // defaults answer without showing anything), over the window, also after
    // the workflow views were swapped (each view puts its panels on itself).
    for (int mode : {0, 1, 0, 1}) {
        SCOPED_TRACE(mode);
        SegmentedControl& picker = window.rootView().workflowPicker();
        // segmentRect gives the segment's place within the picker, so the click lands in the
        // middle of the wanted one.
        QTest::mouseClick(&picker, Qt::LeftButton, {}, picker.segmentRect(mode).center().toPoint());
        ASSERT_EQ(window.rootView().showsSession(), mode == 0);
        for (const char* item : {"File.addToSession", "File.addMasterAudio"}) {
            SCOPED_TRACE(item);
            const OpenedPanel opened = openAndCancel(window, item);
            EXPECT_TRUE(opened.shown);
            EXPECT_EQ(opened.window, &window);
        }
    }
    // Every panel was closed without a choice, so neither model may have taken anything in.
    EXPECT_TRUE(running.session().masters().empty());
    EXPECT_TRUE(running.model().masterURLs().empty());
}

// The notices after a look for updates are the window's own alerts, not the
// desktop's message boxes.
TEST_F(WindowTest, CheckForUpdatesTellsTheUserWhenNoFeedIsSetUp)
{
    // Cleared before the program starts, so a feed set in the environment of the test run cannot
    // change the outcome.
    qunsetenv("QV_UPDATE_FEED");
    RunningApp running;
    ASSERT_TRUE(running.started());
    actionNamed(running.window(), "Help.checkForUpdates")->trigger();
    Alert* notice = nullptr;
    // The notice may come some time after the trigger, so it is looked for repeatedly, and the
    // condition keeps the pointer it finds.
    ASSERT_TRUE(test::waitUntil(
        [&] { return (notice = running.window().findChild<Alert*>(QStringLiteral("updateNotice"))); },
        std::chrono::seconds(10)));
    EXPECT_EQ(notice->title(), QStringLiteral("No update feed is set up, so Kestrelon cannot look for new versions."));
    EXPECT_TRUE(notice->message().isEmpty());
    EXPECT_TRUE(notice->isVisible());
    EXPECT_FALSE(running.window().findChild<QMessageBox*>()) << "no stock message box";
    EXPECT_EQ(notice->findChildren<BigButton*>().size(), 1);
    auto* ok = notice->findChild<BigButton*>(QStringLiteral("updateNotice.ok"));
    ASSERT_TRUE(ok);
    EXPECT_TRUE(ok->buttonStyle().prominent);
    // Becomes null when the alert is destroyed, so the wait below asks for its deletion and not
    // merely for it to be hidden.
    QPointer<Alert> open = notice;
    QTest::mouseClick(ok, Qt::LeftButton);
    EXPECT_TRUE(test::waitUntil([&] { return !open; }, std::chrono::seconds(5))) << "OK closes it";
}

// Builds a feed with one item that carries the version in both its title and its version element.
// An empty link leaves the link element out altogether. The arguments are inserted as they are, so
// they must already be valid as XML text.
QByteArray appcastWith(const QByteArray& version, const QByteArray& link)
{
    return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
           "<rss version=\"2.0\" xmlns:sparkle=\"http://www.andymatuschak.org/xml-namespaces/sparkle\">\n"
           "<channel><item><title>Kestrelon "
        + version + "</title>" + (link.isEmpty() ? QByteArray() : "<link>" + link + "</link>") +
           "<sparkle:version>" + version + "</sparkle:version></item></channel></rss>\n";
}

// Closes the update notices the window shows and waits until they are gone.
bool closeUpdateNotices(MainWindow& window)
{
    // Guarded pointers, because the notices may be destroyed while they are being waited for. With
    // none open the list is empty, all_of is true and the wait succeeds at once.
    QList<QPointer<Alert>> shown;
    for (Alert* notice : window.findChildren<Alert*>(QStringLiteral("updateNotice"))) {
        shown << notice;
        notice->close();
    }
    return test::waitUntil(
        [&] { return std::all_of(shown.begin(), shown.end(), [](const QPointer<Alert>& n) { return n.isNull(); }); },
        std::chrono::seconds(10));
}

TEST_F(WindowTest, ANewVersionIsToldWithAButtonToItsPageWhenThatIsAWebPage)
{
    struct Case {
        const char* link;
        bool offered;
    };
    // The link comes from the network: a local file or another program's
    // address is never opened from the box.
    const Case cases[] = {
        {"https://example.org/kestrelon/9.0", true},
        {"http://example.org/kestrelon/9.0", true},
        {"file:///etc/passwd", false},
        {"smb://server/share/setup", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.link);
        test::FeedServer feed;
        // Version 9.0 counts as new only while the project's own version is lower.
        feed.setAnswer(appcastWith("9.0", c.link));
        // Set before the program starts, so that its own check at start-up also goes to this
        // case's feed.
        qputenv("QV_UPDATE_FEED", feed.address().toUtf8());
        {
            RunningApp running;
            ASSERT_TRUE(running.started());
            // The check the program makes at start-up (in the first case)
            // ends first, and what it told is put away, so the notice looked
            // at is the one of the check asked for here.
            Updates& updates = Updates::shared();
            ASSERT_TRUE(test::waitUntil([&] { return !updates.isChecking(); }, std::chrono::seconds(20)));
            ASSERT_TRUE(closeUpdateNotices(running.window()));
            // Counted after earlier checks have ended, so that exactly one more connection can be
            // put down to the menu item.
            const int connections = feed.connections();
            // Created just before the trigger, so a checkFinished signal from an earlier check is
            // not counted.
            QSignalSpy finished(&updates, &Updates::checkFinished);
            actionNamed(running.window(), "Help.checkForUpdates")->trigger();
            ASSERT_TRUE(test::waitUntil([&] { return finished.count() > 0; }, std::chrono::seconds(20)));
            EXPECT_EQ(feed.connections(), connections + 1) << "asked of this case's feed";
            const QList<Alert*> notices = running.window().findChildren<Alert*>(QStringLiteral("updateNotice"));
            ASSERT_EQ(notices.size(), 1);
            Alert* notice = notices.front();
            // KN_PROJECT_VERSION is a string literal that the compiler joins with its neighbours,
            // so the expected text follows the project's version.
            EXPECT_EQ(notice->title(), QStringLiteral("Kestrelon 9.0 is available (you have " KN_PROJECT_VERSION ")."));
            auto* open = notice->findChild<BigButton*>(QStringLiteral("updateNotice.openPage"));
            EXPECT_EQ(open != nullptr, c.offered);
            if (open) {
                EXPECT_EQ(open->label().title, QStringLiteral("Open Page"));
            }
            // Compares two truths: the message must be exactly the link when the page is offered,
            // and must be something else when it is not.
            EXPECT_EQ(notice->message() == QString::fromLatin1(c.link), c.offered) << notice->message().toStdString();
            notice->close();
        }
        qunsetenv("QV_UPDATE_FEED");
    }
}

// The window may go while a look for updates the user asked for runs (the
// program quits): what that look finds then goes to the log, and no box of
// its own, without the window, appears.
TEST_F(WindowTest, WhatACheckFindsAfterTheWindowHasGoneShowsNoBox)
{
    test::FeedServer feed;
    feed.setAnswer(appcastWith("9.0", "https://example.org/kestrelon/9.0"));
    qputenv("QV_UPDATE_FEED", feed.address().toUtf8());
    // Optional, because the spy can only be made inside the block, once the program runs, yet has
    // to outlive the block to see the signal that comes after the window has gone.
    std::optional<QSignalSpy> finished;
    {
        RunningApp running;
        ASSERT_TRUE(running.started());
        Updates& updates = Updates::shared();
        ASSERT_TRUE(test::waitUntil([&] { return !updates.isChecking(); }, std::chrono::seconds(20)));
        finished.emplace(&updates, &Updates::checkFinished);
        actionNamed(running.window(), "Help.checkForUpdates")->trigger();
        // The check must still be running as the block ends; had it finished already, the window
        // would have been there for its result and the rest would prove nothing.
        ASSERT_TRUE(updates.isChecking());
    }
    ASSERT_TRUE(test::waitUntil([&] { return finished->count() > 0; }, std::chrono::seconds(20)));
    // Handles what is still queued after the signal, so a box about to appear would be there for
    // the loop to find. Without a window to belong to, it would be a top-level widget.
    test::processEvents();
    for (QWidget* widget : QApplication::topLevelWidgets())
        EXPECT_NE(widget->objectName(), QStringLiteral("updateNotice"));
    qunsetenv("QV_UPDATE_FEED");
}

TEST_F(WindowTest, AboutNamesTheProgramAndItsVersionInTheWindowsAlert)
{
    RunningApp running;
    ASSERT_TRUE(running.started());
    QString title;
    QString message;
    QString shownBy;
    bool prominentOk = false;
    // Armed before the trigger, which does not return while the alert is open. If no modal window
    // is there after 100 ms, the strings stay empty and the checks at the end fail.
    QTimer::singleShot(100, [&] {
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal)
            return;
        // The class name in the meta-object includes the namespace, hence "kn::Alert" below.
        shownBy = QString::fromLatin1(modal->metaObject()->className());
        if (auto* alert = qobject_cast<Alert*>(modal)) {
            title = alert->title();
            message = alert->message();
            auto* ok = alert->findChild<BigButton*>(QStringLiteral("aboutAlert.ok"));
            prominentOk = ok && ok->buttonStyle().prominent;
            // Return is its OK.
            QTest::keyClick(alert, Qt::Key_Return);
        }
        // If Return has closed the alert, it is no longer the active modal window and is left
        // alone; its address is compared before anything is called on it.
        if (QApplication::activeModalWidget() == modal)
            modal->close(); // anything else must not hold the test
    });
    actionNamed(running.window(), "Help.about")->trigger();
    EXPECT_EQ(shownBy, QStringLiteral("kn::Alert"));
    EXPECT_EQ(title, QStringLiteral("Kestrelon for DaVinci Resolve"));
    // The line break belongs to the check: without it, version 1.2 would also accept a message
    // that begins with 1.20.
    EXPECT_TRUE(message.startsWith(QStringLiteral("Version " KN_PROJECT_VERSION "\n"))) << message.toStdString();
    EXPECT_TRUE(prominentOk);
}

TEST_F(WindowTest, PictureOfTheWholeWindow)
{
    RunningApp running;
    ASSERT_TRUE(running.started());
    test::processEvents();
    // An empty result from savePicture counts as a failure.
    EXPECT_FALSE(test::savePicture(running.window(), QStringLiteral("main-window")).isEmpty());
}

} // namespace
} // namespace kn
