#include <chrono>
#include <string>

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QProcess>

#include "AppHarness.h"
#include "app/QuitWatchdog.h"
#include "support/ShootGenerator.h"
#include "support/qt/EventLoop.h"

namespace kn {
namespace {

namespace fs = std::filesystem;
using test::TempDir;

struct QuitTest : ::testing::Test {
    void SetUp() override { test::clearUserFiles(); }
    TempDir dir;
};

struct Ended {
    int code = -1;
    QProcess::ExitStatus status = QProcess::CrashExit;
    QByteArray out;
    QByteArray errors;
    qint64 milliseconds = 0;
};

// Runs the helper that starts a run in the real application and quits while it runs.
Ended runQuitHelper(const QStringList& arguments)
{
    QProcess helper;
    helper.setProcessEnvironment(test::programEnvironment());
    QElapsedTimer clock;
    clock.start();
    helper.start(QStringLiteral(KN_QUIT_HELPER), arguments);
    EXPECT_TRUE(helper.waitForStarted(10'000));
    EXPECT_TRUE(helper.waitForFinished(120'000)) << "the program did not end";
    return {helper.exitCode(), helper.exitStatus(), helper.readAllStandardOutput(), helper.readAllStandardError(),
            clock.elapsed()};
}

void expectCleanEnd(const Ended& ended)
{
    EXPECT_EQ(ended.status, QProcess::NormalExit) << ended.errors.toStdString();
    EXPECT_EQ(ended.code, 0) << ended.errors.toStdString();
    EXPECT_FALSE(test::hasSanitizerReport(ended.errors)) << ended.errors.toStdString();
    // The models' workers stopped in time: nothing was left behind.
    EXPECT_FALSE(ended.errors.contains("left unfinished")) << ended.errors.toStdString();
}

TEST_F(QuitTest, QuittingFromTheMenuWhileAnAnalysisRunsEndsCleanly)
{
    test::ShootOptions options;
    options.masterSeconds = 60;
    options.clipsAt = {{"A001.mp4", 12, 8}, {"A002.mp4", 12, 30}};
    const test::Shoot shoot = test::generateShoot(dir / "Shoot", options);
    QStringList arguments{QStringLiteral("analysis"), test::qPath(shoot.master)};
    for (const fs::path& clip : shoot.clipPaths())
        arguments << test::qPath(clip);

    const Ended ended = runQuitHelper(arguments);
    EXPECT_EQ(ended.out, QByteArray("analyzing\n")) << ended.errors.toStdString();
    expectCleanEnd(ended);
}

TEST_F(QuitTest, TerminatingWhileASyncRunsEndsCleanly)
{
    test::SessionShootOptions options;
    options.programSeconds = 30;
    test::SessionRecorderSpec recorder;
    recorder.name = "RecA";
    recorder.from = 0;
    recorder.to = 30;
    recorder.tracks = {test::RecorderTrack::boom};
    recorder.timecodeError = 0;
    options.recorders = {recorder};
    options.clips = {{"CamA", "A001.mov", test::SessionClipKind::normal, FrameRate{25, 1}, 5, 10, 0.0},
                     {"CamA", "A002.mov", test::SessionClipKind::normal, FrameRate{25, 1}, 18, 10, std::nullopt}};
    const test::SessionShoot shoot = test::generateSessionShoot(dir / "Shoot", options);

    const Ended ended = runQuitHelper({QStringLiteral("sync"), test::qPath(shoot.folder)});
    EXPECT_EQ(ended.out, QByteArray("running\n")) << ended.errors.toStdString();
    expectCleanEnd(ended);
    // The sync was under way when the quit came: the activity log says that
    // it started and that the quit cut it short.
    EXPECT_TRUE(test::activityHas("[Timeline] Added 1 audio file(s) and 1 camera folder(s)"));
    EXPECT_TRUE(test::activityHas("[Timeline] Sync started: "));
    EXPECT_TRUE(test::activityHas("ERROR [Timeline] Sync stopped: Kestrelon quit while it ran"));
}

// A sync whose worker does not stop: the program ends all the same when its
// patience runs out, and says, on standard error and in its exit status,
// that it left the work unfinished.
TEST_F(QuitTest, AQuitWhoseWorkersDoNotStopInTimeEndsWithAFailure)
{
    const test::TinyShoot shoot = test::makeTinyShoot(dir / "Shoot");
    const Ended ended = runQuitHelper({QStringLiteral("stuck"), test::qPath(shoot.folder)});
    EXPECT_EQ(ended.out, QByteArray("running\n")) << ended.errors.toStdString();
    EXPECT_EQ(ended.status, QProcess::NormalExit);
    EXPECT_EQ(ended.code, QuitWatchdog::kLeftUnfinished);
    EXPECT_TRUE(ended.errors.contains("background work did not stop within 0.3 s after quitting; it is left "
                                      "unfinished"))
        << ended.errors.toStdString();
    EXPECT_TRUE(test::activityHas("[Timeline] Sync stopped: Kestrelon quit while it ran"));
}

TEST_F(QuitTest, TheRealProgramEndsCleanlyWhenTheDesktopAsksItTo)
{
    const test::TinyShoot shoot = test::makeTinyShoot(dir / "Shoot");
    const auto program = test::startKestrelon({test::qPath(shoot.folder)});
    ASSERT_TRUE(test::waitUntil([] { return test::activityHas("[Timeline] Added 1 audio file(s) and 1 camera folder(s)"); },
                                std::chrono::seconds(30)))
        << program->readAllStandardError().toStdString();
    program->terminate();
    ASSERT_TRUE(test::waitForEnd(*program));
    Ended ended{program->exitCode(), program->exitStatus(), program->readAllStandardOutput(),
                program->readAllStandardError(), 0};
    expectCleanEnd(ended);
    // The settings were written on the way out.
    EXPECT_TRUE(fs::exists(test::settingsFile()));
}

} // namespace
} // namespace kn
