#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <QSettings>

#include "AppHarness.h"
#include "app/AppDelegate.h"
#include "app/MainWindow.h"
#include "app/SingleInstance.h"
#include "session/model/SessionModel.h"
#include "session/views/RootView.h"
#include "stamp/AppModel.h"
#include "support/qt/EventLoop.h"
#include "ui/style/Animations.h"

namespace kn {
namespace {

namespace fs = std::filesystem;
using test::RunningApp;
using test::TempDir;

struct OpenedFilesTest : ::testing::Test {
    void SetUp() override
    {
        Animations::setEnabled(false);
        test::clearUserFiles();
        shoot = test::makeTinyShoot(dir / "Shoot");
    }
    void storeRawMode(int mode)
    {
        QSettings settings(QStringLiteral("Kestrelon"), QStringLiteral("Kestrelon"));
        settings.setValue(QStringLiteral("mode"), mode);
        settings.sync();
    }

    TempDir dir;
    test::TinyShoot shoot;
};

bool sessionHasShoot(const SessionModel& session, const test::TinyShoot& shoot)
{
    return session.masters().size() == 1 && session.masters()[0].url == shoot.wav && session.cameras().size() == 1 &&
           session.cameras()[0].clips == std::vector<fs::path>{shoot.clip};
}

// The stamp workflow sorted the one list itself: the WAV file as master audio, the clip as a clip.
bool stampHasShoot(const AppModel& model, const test::TinyShoot& shoot)
{
    return model.masterURLs() == std::vector<fs::path>{shoot.wav} && model.clipURLs() == std::vector<fs::path>{shoot.clip};
}

bool stampIsEmpty(const AppModel& model)
{
    return model.masterURLs().empty() && model.clipURLs().empty();
}

struct RouteCase {
    const char* name;
    std::optional<int> mode;
    bool toSession;
};

const RouteCase kRoutes[] = {
    {"no mode stored", std::nullopt, true},
    {"mode 0", 0, true},
    {"mode 1", 1, false},
    {"mode 7", 7, false},
};

TEST_F(OpenedFilesTest, FilesFromTheCommandLineGoToTheWorkflowChosenUnderMode)
{
    for (const RouteCase& c : kRoutes) {
        SCOPED_TRACE(c.name);
        test::clearUserFiles();
        if (c.mode)
            storeRawMode(*c.mode);
        // A mixed list: one WAV file and one camera clip, as one request.
        RunningApp running({shoot.wav, shoot.clip});
        ASSERT_TRUE(running.started());
        EXPECT_EQ(running.window().rootView().showsSession(), c.toSession);
        ASSERT_TRUE(test::waitUntil([&] { return !running.session().isTakingIn(); }));
        if (c.toSession) {
            EXPECT_EQ(running.session().masters().size(), 1u);
            EXPECT_EQ(running.session().cameras().size(), 1u);
            EXPECT_TRUE(stampIsEmpty(running.model()));
        } else {
            EXPECT_TRUE(stampHasShoot(running.model(), shoot));
            EXPECT_TRUE(running.session().masters().empty());
            EXPECT_TRUE(running.session().cameras().empty());
        }
    }
}

TEST_F(OpenedFilesTest, RelativeArgumentsAreTakenFromTheCurrentFolder)
{
    const fs::path before = fs::current_path();
    fs::current_path(shoot.folder);
    RunningApp running({fs::path("Sound/./T001.WAV"), fs::path("CamA")});
    fs::current_path(before);
    ASSERT_TRUE(running.started());
    ASSERT_TRUE(test::waitUntil([&] { return !running.session().isTakingIn(); }));
    EXPECT_TRUE(sessionHasShoot(running.session(), shoot));
}

TEST_F(OpenedFilesTest, WithNothingToOpenNeitherWorkflowIsAsked)
{
    RunningApp running;
    ASSERT_TRUE(running.started());
    // An empty add would log "Nothing new" in the session and "Nothing to add" in the stamp workflow.
    EXPECT_TRUE(running.session().log().empty());
    EXPECT_TRUE(running.model().log().empty());
    EXPECT_TRUE(stampIsEmpty(running.model()));
}

TEST_F(OpenedFilesTest, TheDelegateKeepsRequestsUntilTheModelsAreThereThenRoutesEachByModeAsItIsThen)
{
    const fs::path second = dir / "More" / "T002.WAV";
    test::writeSmallWav(second);
    AppModel model;
    SessionModel session;
    session.setApp(&model);
    AppDelegate delegate;

    // Two requests before the window: kept in arrival order, routed nowhere.
    delegate.openURLs({shoot.wav});
    delegate.openURLs({shoot.clip, second});
    EXPECT_EQ(delegate.pending(), (std::vector<fs::path>{shoot.wav, shoot.clip, second}));
    test::processEvents();
    EXPECT_TRUE(session.masters().empty());
    EXPECT_TRUE(stampIsEmpty(model));

    delegate.setModels(model, session);
    const std::vector<fs::path> pending = delegate.takePending();
    EXPECT_EQ(pending.size(), 3u);
    EXPECT_TRUE(delegate.pending().empty());

    // Afterwards: routed in a step of its own, by "mode" when that step runs.
    storeRawMode(0);
    delegate.openURLs({shoot.wav, shoot.clip});
    EXPECT_TRUE(delegate.pending().empty());
    EXPECT_TRUE(session.masters().empty()) << "routed before the request returned";
    storeRawMode(1);
    test::processEvents();
    EXPECT_TRUE(session.masters().empty());
    EXPECT_TRUE(stampHasShoot(model, shoot));

    storeRawMode(0);
    delegate.openURLs({second});
    test::processEvents();
    ASSERT_TRUE(test::waitUntil([&] { return !session.isTakingIn(); }));
    ASSERT_EQ(session.masters().size(), 1u);
    EXPECT_EQ(session.masters()[0].url, second);
}

TEST_F(OpenedFilesTest, FilesHandedOverByALaterStartGoToTheWorkflowChosenNow)
{
    RunningApp running;
    ASSERT_TRUE(running.started());
    for (const RouteCase& c : kRoutes) {
        SCOPED_TRACE(c.name);
        QSettings settings(QStringLiteral("Kestrelon"), QStringLiteral("Kestrelon"));
        if (c.mode)
            settings.setValue(QStringLiteral("mode"), *c.mode);
        else
            settings.remove(QStringLiteral("mode"));
        settings.sync();
        running.session().clear();
        running.model().clearMasters();
        running.model().clearClips();

        // The real program, started again with files: it hands them over and ends.
        const auto later = test::startKestrelon({test::qPath(shoot.wav), test::qPath(shoot.clip)});
        ASSERT_TRUE(test::waitForEnd(*later));
        EXPECT_EQ(later->exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(later->exitCode(), 0) << later->readAllStandardError().toStdString();
        const auto routed = [&] {
            return c.toSession ? running.session().masters().size() == 1 && running.session().cameras().size() == 1
                               : stampHasShoot(running.model(), shoot);
        };
        EXPECT_TRUE(test::waitUntil(routed, std::chrono::seconds(10)));
        if (c.toSession)
            EXPECT_TRUE(stampIsEmpty(running.model()));
        else
            EXPECT_TRUE(running.session().masters().empty());
    }
}

TEST_F(OpenedFilesTest, ALaterStartWithoutFilesOnlyBringsTheWindowBack)
{
    RunningApp running;
    ASSERT_TRUE(running.started());
    running.window().showMinimized();
    test::processEvents();
    const auto later = test::startKestrelon({});
    ASSERT_TRUE(test::waitForEnd(*later));
    EXPECT_EQ(later->exitCode(), 0);
    EXPECT_TRUE(test::waitUntil([&] { return !running.window().isMinimized(); }, std::chrono::seconds(10)));
    EXPECT_TRUE(running.window().isVisible());
    EXPECT_TRUE(running.session().log().empty());
    EXPECT_TRUE(running.model().log().empty());
}

TEST_F(OpenedFilesTest, TwoRealProgramsNeverBothRunTheWorkflows)
{
    const auto first = test::startKestrelon({});
    // The first holds the lock and listens once its socket is there.
    const fs::path socket = SingleInstance::standardFolder() / "instance.socket";
    ASSERT_TRUE(test::waitUntil([&] { return fs::exists(socket); }, std::chrono::seconds(30)));

    const auto second = test::startKestrelon({test::qPath(shoot.folder)});
    ASSERT_TRUE(test::waitForEnd(*second));
    EXPECT_EQ(second->exitCode(), 0) << second->readAllStandardError().toStdString();
    // The files went to the first program's session, which logs the intake.
    EXPECT_TRUE(test::waitUntil([] { return test::activityHas("[Timeline] Added 1 audio file(s) and 1 camera folder(s)"); },
                                std::chrono::seconds(20)));
    EXPECT_EQ(first->state(), QProcess::Running);

    first->terminate();
    ASSERT_TRUE(test::waitForEnd(*first));
    EXPECT_EQ(first->exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(first->exitCode(), 0);
    EXPECT_FALSE(test::hasSanitizerReport(first->readAllStandardError()));
}

} // namespace
} // namespace kn
