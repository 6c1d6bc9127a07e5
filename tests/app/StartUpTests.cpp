#include <string>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <QApplication>
#include <QSettings>

#include "AppHarness.h"
#include "app/AppDelegate.h"
#include "app/MainWindow.h"
#include "app/Migration.h"
#include "app/SingleInstance.h"
#include "core/Uuid.h"
#include "core/io/AppPaths.h"
#include "core/matching/StampSettings.h"
#include "core/text/Json.h"
#include "session/model/SessionModel.h"
#include "session/resolve/ResolveHandoff.h"
#include "session/resolve/ResolveScripts.h"
#include "session/sync/MixFolder.h"
#include "stamp/model/AppModel.h"
#include "support/Process.h"
#include "support/qt/EventLoop.h"
#include "ui/style/Animations.h"

namespace kn {
namespace {

namespace fs = std::filesystem;
using test::RunningApp;

struct StartUpTest : ::testing::Test {
    void SetUp() override
    {
        Animations::setEnabled(false);
        test::clearUserFiles();
    }
    void TearDown() override { qunsetenv("DLM_SNAPSHOT"); }
};

ino_t inodeOf(const fs::path& path)
{
    struct stat info {};
    EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
    return info.st_ino;
}

TEST_F(StartUpTest, ThePredecessorsSettingsAreTakenOverBeforeTheModelsReadThem)
{
    StampSettings settings;
    settings.threshold = 0.8;
    {
        QSettings predecessor(Migration::predecessorSettingsFile(), QSettings::IniFormat);
        predecessor.setValue(QStringLiteral("settings"), QByteArray::fromStdString(Json(settings).dump()));
        predecessor.setValue(QStringLiteral("mode"), 1);
        predecessor.setValue(QStringLiteral("steadyFirst"), false);
        predecessor.sync();
    }
    RunningApp running;
    ASSERT_TRUE(running.started());
    EXPECT_DOUBLE_EQ(running.model().settings().threshold, 0.8);
    EXPECT_FALSE(running.session().steadyFirst());
    // "mode" too: the window opens on the workflow the predecessor showed last.
    EXPECT_FALSE(running.window().rootView().showsSession());
    EXPECT_TRUE(QSettings().value(QStringLiteral("migratedFromDallowmere")).toBool());
}

TEST_F(StartUpTest, ThePredecessorsFoldersAreMovedBeforeTheActivityLogIsWritten)
{
    const fs::path oldLogs = AppPaths::logsFolder("Dallowmere");
    fs::create_directories(oldLogs);
    test::writeAll(oldLogs / "activity.log", "old line\n");
    {
        RunningApp running;
        ASSERT_TRUE(running.started());
        running.model().log(QStringLiteral("new line"));
    }
    EXPECT_FALSE(fs::exists(oldLogs));
    const std::string log = test::readAll(test::activityLog());
    EXPECT_EQ(log.find("old line"), 0u);
    EXPECT_NE(log.find("new line"), std::string::npos);
}

TEST_F(StartUpTest, TheMenuScriptIsInstalledOnlyWhenResolveHasRunForTheUser)
{
    const ResolveBridge::HandoffPlaces& places = ResolveBridge::userPlaces();
    const fs::path script = places.menuScriptFile();
    {
        RunningApp running;
        ASSERT_TRUE(running.started());
    }
    EXPECT_FALSE(fs::exists(places.resolveFolder())) << "Resolve's folder was made";
    EXPECT_FALSE(fs::exists(script));

    fs::create_directories(places.resolveFolder());
    {
        RunningApp running;
        ASSERT_TRUE(running.started());
    }
    ASSERT_TRUE(fs::exists(script));
    EXPECT_EQ(test::readAll(script), std::string(ResolveBridge::menuScriptText()));

    // Unchanged: left as it is (an atomic rewrite would give the file a new inode).
    const ino_t installed = inodeOf(script);
    const auto written = fs::last_write_time(script);
    {
        RunningApp running;
        ASSERT_TRUE(running.started());
    }
    EXPECT_EQ(inodeOf(script), installed);
    EXPECT_EQ(fs::last_write_time(script), written);

    // Changed (an older program's script): refreshed.
    test::writeAll(script, "# an older script\n");
    {
        RunningApp running;
        ASSERT_TRUE(running.started());
    }
    EXPECT_EQ(test::readAll(script), std::string(ResolveBridge::menuScriptText()));
}

TEST_F(StartUpTest, TheModelsAreMadeOnceAndWiredWhenTheWindowIsShown)
{
    RunningApp running;
    ASSERT_TRUE(running.started());
    Application& app = running.app();
    EXPECT_EQ(app.delegate().model(), app.model());
    EXPECT_EQ(app.delegate().session(), app.session());
    EXPECT_TRUE(app.delegate().pending().empty());
    // Both workflows share the application's settings and activity log: a
    // change of either workflow's settings sheet goes into the next sync, and
    // the session's lines show in the stamp workflow's log.
    EXPECT_EQ(&app.session()->settingsStore(), &app.model()->settingsStore());
    StampSettings settings = app.model()->settings();
    settings.threshold = 0.8;
    app.session()->settingsStore().setSettings(settings);
    EXPECT_EQ(app.model()->settings().threshold, 0.8);
    app.session()->appendLog(QStringLiteral("shared"));
    ASSERT_FALSE(app.model()->log().empty());
    EXPECT_EQ(app.model()->log().back().text, QStringLiteral("[Timeline] shared"));
    // The window's views refer to these same models.
    EXPECT_EQ(&running.window().rootView(), running.window().centralWidget());
}

// Set to nothing it is asked for all the same (and refuses to run), so a
// script that set it never gets an ordinary window that does not end.
TEST_F(StartUpTest, TheHarnessIsAskedForWheneverItsFolderIsSet)
{
    qunsetenv("DLM_SNAPSHOT");
    EXPECT_FALSE(Application::harnessRequested());
    qputenv("DLM_SNAPSHOT", "");
    EXPECT_TRUE(Application::harnessRequested());
    qputenv("DLM_SNAPSHOT", "/tmp/pictures");
    EXPECT_TRUE(Application::harnessRequested());
}

// Whether another process of this user holds the single-program lock now.
bool lockIsHeld()
{
    const fs::path lock = SingleInstance::standardFolders().front() / "instance.lock";
    const int descriptor = ::open(lock.c_str(), O_RDWR | O_CLOEXEC);
    if (descriptor < 0)
        return false;
    // flock locks belong to the open file: a second open, in this process too, conflicts.
    const bool held = ::flock(descriptor, LOCK_EX | LOCK_NB) != 0;
    ::close(descriptor);
    return held;
}

TEST_F(StartUpTest, TheHarnessRunsLastWhenTheWindowIsShownAndOnItsOwn)
{
    struct Seen {
        int calls = 0;
        bool wired = false;
        bool shownWindow = false;
    };
    for (const char* value : {"(unset)", "", "PICTURES"}) {
        SCOPED_TRACE(value);
        test::TempDir pictures;
        const bool unset = std::string(value) == "(unset)";
        const std::string folder = *value ? pictures.path().string() : std::string();
        if (unset)
            qunsetenv("DLM_SNAPSHOT");
        else
            qputenv("DLM_SNAPSHOT", QByteArray::fromStdString(folder));
        Seen seen;
        Application::Options options;
        options.sessionView = &test::makeStandInSessionView;
        std::unique_ptr<Application> app;
        options.harness = [&](AppModel& model, SessionModel& session) {
            ++seen.calls;
            seen.wired = app->delegate().model() == &model && &session.settingsStore() == &model.settingsStore();
            seen.shownWindow = app->window() && app->window()->isVisible();
        };
        app = std::make_unique<Application>(*qApp, options);
        ASSERT_FALSE(app->start({"kestrelon"}));
        ASSERT_TRUE(test::waitUntil([&] { return app->delegate().model() != nullptr; }, std::chrono::seconds(10)));
        if (unset) {
            EXPECT_EQ(seen.calls, 0);
            // The program holds the one-program lock.
            EXPECT_TRUE(lockIsHeld());
        } else {
            EXPECT_EQ(seen.calls, 1);
            EXPECT_TRUE(seen.wired);
            EXPECT_TRUE(seen.shownWindow);
            // The harness takes no part in the one-program rule.
            EXPECT_FALSE(lockIsHeld());
        }
        app.reset();
    }
}

TEST_F(StartUpTest, MixFoldersThatAKilledRunLeftBehindAreRemovedAndOnesInUseStay)
{
    // A temporary folder of the test's own, so no other program's folders are looked at.
    test::TempDir tmp;
    const QByteArray previous = qgetenv("TMPDIR");
    qputenv("TMPDIR", QByteArray::fromStdString(tmp.path().string()));
    const fs::path stale = tmp.path() / ("dlm-mix-" + Uuid::random().description());
    fs::create_directories(stale);
    test::writeAll(stale / "recording-1.wav", std::string(4096, '\0'));
    fs::last_write_time(stale, fs::file_time_type::clock::now() - std::chrono::hours(2));
    {
        // The mix folder of a sync that runs now (in a program that runs on its own).
        MixFolder inUse;
        fs::last_write_time(inUse.path(), fs::file_time_type::clock::now() - std::chrono::hours(2));
        {
            RunningApp running;
            ASSERT_TRUE(running.started());
        }
        EXPECT_FALSE(fs::exists(stale));
        EXPECT_TRUE(fs::is_directory(inUse.path()));
    }
    if (previous.isEmpty())
        qunsetenv("TMPDIR");
    else
        qputenv("TMPDIR", previous);
}

} // namespace
} // namespace kn
