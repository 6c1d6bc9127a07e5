// The last step of the session window as the program wires it: every desktop
// hook of both view models is the application's own, and Send to DaVinci
// Resolve and Save Timeline… are driven through the real window, its panels
// and its alerts, against the stand-in Resolve module. Pictures of the
// alerts and of the status line go into <build>/pictures.

#include <functional>

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QPointer>
#include <QTest>
#include <QTimer>

#include "AppHarness.h"
#include "WindowDriving.h"
#include "FakeResolve.h"
#include "app/MainWindow.h"
#include "core/io/AppPaths.h"
#include "modelkit/ActivityLog.h"
#include "modelkit/SettingsStore.h"
#include "session/model/SessionModel.h"
#include "session/resolve/ResolveHandoff.h"
#include "session/views/SegmentedControl.h"
#include "session/views/SymbolLabel.h"
#include "stamp/model/AppModel.h"
#include "support/qt/EventLoop.h"
#include "ui/style/Animations.h"
#include "ui/style/BigButton.h"
#include "ui/widgets/CoalescedCall.h"

namespace kn {
namespace {

using namespace std::chrono_literals;
using test::RunningApp;
using test::TempDir;

using test::FixedSync;
using test::ModalAnswers;
using test::SeenAlert;
using test::named;

struct SendFromWindow : ::testing::Test {
    void SetUp() override
    {
        Animations::setEnabled(false);
        test::clearUserFiles();
        running = std::make_unique<RunningApp>();
        ASSERT_TRUE(running->started());
        session().setSyncFactory([](SyncSetup) { return std::make_shared<FixedSync>(); });
        session().resolveRoute().run = fake.options();
        // Resolve has run for this user: the menu route is open.
        std::filesystem::create_directories(ResolveBridge::userPlaces().resolveFolder());
        std::filesystem::create_directories(dir / "Out");
        answers.typedName = test::qPath(dir / "Out" / "Day 1 - synced.otio");

        const test::TinyShoot shoot = test::makeTinyShoot(dir / "Shoot");
        session().add({shoot.folder});
        ASSERT_NO_FATAL_FAILURE(click("SessionView.syncButton"));
        ASSERT_TRUE(test::waitUntil([&] { return session().phase() == SessionModel::Phase::done; }, 20s));
    }
    void TearDown() override
    {
        running.reset();
        test::clearUserFiles();
    }

    SessionModel& session() { return running->session(); }
    MainWindow& window() { return running->window(); }

    // Presses the button once the window shows it enabled (it follows the
    // model on a later turn of the event loop).
    void click(const char* name)
    {
        auto* button = named<QAbstractButton>(window(), name);
        ASSERT_TRUE(button);
        ASSERT_TRUE(test::waitUntil([&] { return button->isVisible() && button->isEnabled(); }, 5s)) << name;
        button->click();
    }

    // Lets the window catch up with the model.
    static void settle()
    {
        test::waitUntil([] { return CoalescedCall::pendingCalls() == 0; }, 5s);
        test::processEvents();
    }

    QString statusLine()
    {
        settle();
        auto* line = named<SymbolLabel>(window(), "SessionView.statusLine");
        return line && line->isVisible() ? line->text() : QString();
    }

    // The session log's texts from line `from` on.
    std::vector<QString> logFrom(size_t from)
    {
        std::vector<QString> texts;
        for (size_t i = from; i < session().log().size(); ++i)
            texts.push_back(session().log()[i].text);
        return texts;
    }

    // The whole window at a width it can have (its height as it opens), as a picture.
    void pictureAt(int width, const QString& name)
    {
        window().resize(width, window().height());
        test::runEventsFor(100ms);
        settle();
        EXPECT_EQ(window().centralWidget()->width(), width);
        test::savePicture(window(), name);
    }

    TempDir dir;
    test::FakeResolve fake;
    std::unique_ptr<RunningApp> running;
    ModalAnswers answers;
};

// The window that the open panel a hook shows belongs to (the panel is
// cancelled at once); none when no panel came up.
QWidget* windowOfOpenPanel(const std::function<void()>& open)
{
    QPointer<QWidget> owner;
    bool shown = false;
    QTimer poll;
    poll.setInterval(10);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (QWidget* panel = QApplication::activeModalWidget()) {
            shown = true;
            owner = panel->parentWidget() ? panel->parentWidget()->window() : nullptr;
            panel->close();
        }
    });
    poll.start();
    open();
    poll.stop();
    return shown ? owner.data() : nullptr;
}

TEST(DesktopHooks, TheProgramPutsInEveryHookOfBothModels)
{
    Animations::setEnabled(false);
    test::clearUserFiles();
    RunningApp running;
    ASSERT_TRUE(running.started());
    EXPECT_EQ(running.model().desktop().defaultHooks(), std::vector<std::string>{});
    EXPECT_EQ(running.session().desktop().defaultHooks(), std::vector<std::string>{});

    // A switch of workflow makes the other view, which puts in its hooks
    // anew: after every switch both models still have the program's own,
    // and their panels still belong to the window.
    SegmentedControl& picker = running.window().rootView().workflowPicker();
    for (const int workflow : {1, 0, 1, 0}) {
        SCOPED_TRACE(workflow);
        QTest::mouseClick(&picker, Qt::LeftButton, {}, picker.segmentRect(workflow).center().toPoint());
        test::processEvents();
        ASSERT_EQ(picker.selected(), workflow);
        EXPECT_EQ(running.model().desktop().defaultHooks(), std::vector<std::string>{});
        EXPECT_EQ(running.session().desktop().defaultHooks(), std::vector<std::string>{});
        EXPECT_EQ(windowOfOpenPanel([&] { running.model().desktop().openPanel(true, QStringLiteral("Master")); }),
                  &running.window());
        EXPECT_EQ(windowOfOpenPanel([&] { running.session().desktop().openPanel(QStringLiteral("Shoot")); }),
                  &running.window());
    }

    // What a model without the application has: every hook at its default.
    SettingsStore settings;
    ActivityLog activityLog;
    SessionModel session(settings, activityLog);
    EXPECT_EQ(session.desktop().defaultHooks(),
              (std::vector<std::string>{"openPanel", "savePanel", "reveal", "alert", "now"}));
    session.desktop().alert = nullptr;
    session.desktop().now = [] { return SessionModel::Clock::now(); };
    EXPECT_EQ(session.desktop().defaultHooks(),
              (std::vector<std::string>{"openPanel", "savePanel", "reveal", "alert"}));
    AppModel model(settings, activityLog);
    EXPECT_EQ(model.desktop().defaultHooks(), (std::vector<std::string>{"openPanel", "savePanel", "reveal", "now"}));
}

TEST_F(SendFromWindow, ConfirmsTheProjectImportsAndReportsEveryItem)
{
    const size_t before = session().log().size();
    answers.choose = QStringLiteral("Add to Resolve");
    answers.picture = QStringLiteral("session-send-confirmation");
    ASSERT_NO_FATAL_FAILURE(click("SessionView.sendButton"));
    ASSERT_TRUE(answers.waitFor([&] { return !session().sending() && session().resolveStatus(); }));

    // The timeline was saved first, where the save panel said.
    const std::filesystem::path saved = dir / "Out" / "Day 1 - synced.otio";
    EXPECT_EQ(answers.panels, 1);
    EXPECT_EQ(answers.proposed, QStringLiteral("Day 1 - synced.otio"));
    EXPECT_EQ(session().savedTo(), saved);

    // The confirmation, in the Part's words and order, "Add to Resolve" the default.
    ASSERT_EQ(answers.seen.size(), 1u);
    const SeenAlert& confirmation = answers.seen[0];
    EXPECT_EQ(confirmation.title, QStringLiteral("Add the timeline to “Shoot”?"));
    EXPECT_TRUE(confirmation.message.startsWith(
        QStringLiteral("It is added to the project that is open in DaVinci Resolve as a new timeline, “Day 1 - "
                       "synced”.")))
        << confirmation.message.toStdString();
    EXPECT_EQ(confirmation.buttons, (std::vector<QString>{"Add to Resolve", "Cancel"}));
    EXPECT_TRUE(confirmation.firstIsRightmost);
    EXPECT_TRUE(confirmation.firstIsProminent);

    // The import ran on the saved file, and its report arrived.
    const auto imports = fake.callsOf("ImportTimelineFromFile");
    ASSERT_EQ(imports.size(), 1u);
    EXPECT_EQ(imports[0].at("args").at(0), saved.string());
    const QString summary = QStringLiteral("In Resolve: “Day 1 - synced” — 3 clips and 1 master tracks checked, all "
                                           "exactly in place, sorted in bin “Day 1 - synced”.");
    const std::vector<QString> lines = logFrom(before);
    ASSERT_GE(lines.size(), 6u);
    EXPECT_EQ(std::vector<QString>(lines.end() - 5, lines.end()),
              (std::vector<QString>{"Importing into “Shoot”…", "A1 T1.wav: exact start 10:00:00:00 +0.50 fr",
                                    "V1 CamA: 3 of 3 clip(s), all in place",
                                    "Bin “Day 1 - synced”: 4 clips sorted into 2 bins", summary}));
    EXPECT_EQ(session().resolveStatus(), (SessionModel::ResolveStatus{summary, true}));
    EXPECT_EQ(statusLine(), summary);
}

TEST_F(SendFromWindow, ClosingTheConfirmationIsCancel)
{
    answers.choose.clear(); // the alert is closed without a button
    ASSERT_NO_FATAL_FAILURE(click("SessionView.sendButton"));
    ASSERT_TRUE(answers.waitFor([&] { return !answers.seen.empty() && !session().sending(); }));
    EXPECT_EQ(session().log().back().text, QStringLiteral("Sending to Resolve cancelled"));
    EXPECT_TRUE(fake.callsOf("ImportTimelineFromFile").empty());
    EXPECT_FALSE(session().resolveStatus());
}

TEST_F(SendFromWindow, TheMenuRouteShowsTheStepsInResolveAndReportsTheMenuScriptsAnswer)
{
    fake.scenario["noResolve"] = true;
    fake.writeScenario();
    answers.choose = QStringLiteral("OK");
    answers.picture = QStringLiteral("session-send-menu-steps");
    ASSERT_NO_FATAL_FAILURE(click("SessionView.sendButton"));
    ASSERT_TRUE(answers.waitFor([&] { return !session().sending() && session().waitingForResolve(); }));

    ASSERT_EQ(answers.seen.size(), 1u);
    EXPECT_EQ(answers.seen[0].title, QStringLiteral("Bring the timeline in from DaVinci Resolve"));
    EXPECT_TRUE(answers.seen[0].message.contains(
        QStringLiteral("2. Choose Workspace → Scripts → Kestrelon - Bring In Synced Timeline.")));
    EXPECT_EQ(answers.seen[0].buttons, std::vector<QString>{"OK"});
    EXPECT_EQ(statusLine(),
              QStringLiteral("Now in DaVinci Resolve: Workspace → Scripts → Kestrelon - Bring In Synced Timeline"));

    // The user runs the menu entry inside Resolve, whose environment has a
    // data folder of its own: the job is found all the same.
    fake.scenario.erase("noResolve");
    fake.scenario["xdgDataHome"] = (dir / "resolve-data").string();
    fake.runMenu(ResolveBridge::userPlaces().menuScriptFile(), AppPaths::homeFolder());
    ASSERT_TRUE(answers.waitFor([&] { return !session().waitingForResolve(); }, 20s));
    const QString summary = QStringLiteral("In Resolve: “Day 1 - synced” — 3 clips and 1 master tracks checked, all "
                                           "exactly in place, sorted in bin “Day 1 - synced”.");
    EXPECT_EQ(session().resolveStatus(), (SessionModel::ResolveStatus{summary, true}));
    EXPECT_EQ(session().log().end()[-4].text, QStringLiteral("A1 T1.wav: exact start 10:00:00:00 +0.50 fr"));
}

TEST_F(SendFromWindow, TheStatusLineAfterASaveAndWhileSendingAtTheWindowsWidthsAndCancel)
{
    // Save Timeline…: the saved line.
    ASSERT_NO_FATAL_FAILURE(click("SessionView.saveButton"));
    ASSERT_TRUE(answers.waitFor([&] { return session().savedTo().has_value(); }, 20s));
    const QString saved = QStringLiteral("Saved Day 1 - synced.otio. Send it to Resolve, or in Resolve: File → "
                                         "Import → Timeline…");
    EXPECT_EQ(statusLine(), saved);
    for (const int width : {1100, 1280}) {
        pictureAt(width, QStringLiteral("session-window-saved-%1").arg(width));
        auto* line = named<SymbolLabel>(window(), "SessionView.statusLine");
        QString shown = line->shownLines().join(QLatin1Char(' '));
        EXPECT_LE(line->shownLines().size(), 2) << width;
        // Whole where there is room; at the narrowest cut at its end only,
        // and whole on hover.
        if (width == 1280) {
            EXPECT_EQ(shown, saved) << "whole at " << width;
        }
        if (shown != saved) {
            EXPECT_TRUE(shown.endsWith(QChar(0x2026))) << shown.toStdString();
            shown.chop(1);
            EXPECT_TRUE(saved.startsWith(shown)) << shown.toStdString();
            EXPECT_TRUE(shown.startsWith(QStringLiteral("Saved Day 1 - synced.otio."))) << shown.toStdString();
            EXPECT_EQ(line->toolTip(), saved);
        }
        // No taller than the buttons beside it.
        EXPECT_LE(line->height(), named<QWidget>(window(), "SessionView.sendButton")->height() + 4) << width;
    }

    // A python3 that never answers: the send stays under way until Cancel.
    fake.scenario["hang"] = true;
    fake.writeScenario();
    ASSERT_NO_FATAL_FAILURE(click("SessionView.sendButton"));
    ASSERT_TRUE(session().sending());
    EXPECT_EQ(statusLine(), QStringLiteral("Working with DaVinci Resolve…"));
    for (const int width : {1100, 1280})
        pictureAt(width, QStringLiteral("session-window-sending-%1").arg(width));
    ASSERT_NO_FATAL_FAILURE(click("SessionView.cancelSendButton"));
    EXPECT_FALSE(session().sending());
    EXPECT_EQ(session().log().back().text, QStringLiteral("Sending to Resolve cancelled"));
    EXPECT_EQ(statusLine(), saved);
    EXPECT_TRUE(named<QAbstractButton>(window(), "SessionView.sendButton")->isEnabled());
}

} // namespace
} // namespace kn
