#include <algorithm>
#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <unistd.h>

#include <gtest/gtest.h>

#include <QProcess>
#include <QSettings>

#include "AppHarness.h"
#include "app/AppDelegate.h"
#include "app/MainWindow.h"
#include "app/RootView.h"
#include "app/SingleInstance.h"
#include "core/io/FileUrl.h"
#include "modelkit/ActivityLog.h"
#include "modelkit/SettingsStore.h"
#include "session/model/SessionModel.h"
#include "stamp/model/AppModel.h"
#include "support/OtherUser.h"
#include "support/Process.h"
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

// A shoot folder opened from a file manager that hands over URLs, its name
// percent-encoded; a URL of a file on another computer is left out.
TEST_F(OpenedFilesTest, FileUrlArgumentsOpenTheLocalFilesTheyName)
{
    const test::TinyShoot spaced = test::makeTinyShoot(dir / "Day 1 Shoot");
    RunningApp running({fs::path(fileUrl(spaced.folder)), fs::path("file://studio-nas" + spaced.folder.string())});
    ASSERT_TRUE(running.started());
    ASSERT_TRUE(test::waitUntil([&] { return !running.session().isTakingIn(); }));
    EXPECT_TRUE(sessionHasShoot(running.session(), spaced));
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
    SettingsStore settings;
    ActivityLog activityLog;
    AppModel model(settings, activityLog);
    SessionModel session(settings, activityLog);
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
    const fs::path socket = SingleInstance::standardFolders().front() / "instance.socket";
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

// A card written by an old recorder names its files in Latin-1, which is not
// UTF-8: such a name opens the file it names, by its bytes, whether the
// program is started with it or a later start hands it over. The later start
// ends with 0 only because the running program took the files.
TEST_F(OpenedFilesTest, FilesWhoseNamesAreNotUtf8OpenByTheBytesOfTheirNames)
{
    const fs::path card = dir / "Karte";
    const fs::path wav = card / "Gr\xF6\xDF" "e.WAV";
    const fs::path clip = card / "Kam\xE9ra" / "C001.mov";
    test::writeSmallWav(wav);
    test::touch(clip);
    const auto hasTheCard = [&](const SessionModel& session) {
        return session.masters().size() == 1 && session.masters()[0].url.native() == wav.native() &&
               session.cameras().size() == 1 && session.cameras()[0].clips == std::vector<fs::path>{clip};
    };
    const auto logged = [](const SessionModel& session, const QString& text) {
        return std::any_of(session.log().begin(), session.log().end(),
                           [&](const LogLine& line) { return line.text == text; });
    };
    const QString added = QStringLiteral("Added 1 audio file(s) and 1 camera folder(s)");

    RunningApp running({wav, clip});
    ASSERT_TRUE(running.started());
    ASSERT_TRUE(test::waitUntil([&] { return !running.session().isTakingIn(); }));
    EXPECT_TRUE(hasTheCard(running.session()));
    EXPECT_TRUE(logged(running.session(), added));

    // The real program, started again with the bytes of both names.
    running.session().clear();
    std::atomic<bool> done = false;
    test::ProcessResult later;
    std::thread starting([&] {
        later = test::run({test::kestrelonProgram().toStdString(), wav.native(), clip.native()});
        done = true;
    });
    const bool ended = test::waitUntil([&] { return done.load(); }, std::chrono::seconds(60));
    starting.join();
    ASSERT_TRUE(ended);
    EXPECT_EQ(later.exitCode, 0) << later.err;
    EXPECT_TRUE(test::waitUntil([&] { return hasTheCard(running.session()); }, std::chrono::seconds(20)));
    EXPECT_TRUE(test::waitUntil([&] { return logged(running.session(), added); }, std::chrono::seconds(20)));
    EXPECT_FALSE(logged(running.session(), QStringLiteral("Nothing new: no WAV or video files found in what was added")));
}

// A later start hands over what it can open and names what it cannot; since
// not all its files were taken, it does not end with 0.
TEST_F(OpenedFilesTest, ALaterStartThatLeftAnArgumentOutDoesNotEndWithZero)
{
    RunningApp running;
    ASSERT_TRUE(running.started());
    const auto later = test::startKestrelon({test::qPath(shoot.wav), "smb://studio-nas/Shoot/T002.WAV"});
    ASSERT_TRUE(test::waitForEnd(*later));
    EXPECT_EQ(later->exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(later->exitCode(), 1);
    EXPECT_EQ(later->readAllStandardError(),
              "smb://studio-nas/Shoot/T002.WAV is not a file on this computer, so Kestrelon cannot open it.\n");
    EXPECT_TRUE(test::waitUntil([&] { return running.session().masters().size() == 1; }, std::chrono::seconds(20)));
    EXPECT_EQ(running.session().masters()[0].url, shoot.wav);
}

// Whether a log holds this line at this level.
template <typename Lines>
bool logHas(const Lines& log, const QString& text, Issue::Severity level)
{
    return std::any_of(log.begin(), log.end(),
                       [&](const LogLine& line) { return line.text == text && line.level == level; });
}

// A file opened from the file manager may be gone (moved, renamed, deleted)
// by the time it arrives: the workflow that gets the list names it in its
// log, where the user sees what the intake passed over, and takes the rest.
TEST_F(OpenedFilesTest, APathThatDoesNotExistIsNamedInTheLogOfTheWorkflowThatGetsIt)
{
    const fs::path gone = shoot.folder / "Sound" / "T009.WAV";
    const QString said = QStringLiteral("Skipped 1 path(s) that do not exist: ") + test::qPath(gone);
    for (const RouteCase& c : {kRoutes[0], kRoutes[2]}) {
        SCOPED_TRACE(c.name);
        test::clearUserFiles();
        if (c.mode)
            storeRawMode(*c.mode);
        RunningApp running({shoot.wav, gone, shoot.clip});
        ASSERT_TRUE(running.started());
        ASSERT_TRUE(test::waitUntil([&] { return !running.session().isTakingIn(); }));
        if (c.toSession) {
            EXPECT_TRUE(logHas(running.session().log(), said, Issue::Severity::warning));
            EXPECT_TRUE(sessionHasShoot(running.session(), shoot));
            EXPECT_FALSE(logHas(running.model().log(), said, Issue::Severity::warning));
        } else {
            EXPECT_TRUE(logHas(running.model().log(), said, Issue::Severity::warning));
            EXPECT_TRUE(stampHasShoot(running.model(), shoot));
            EXPECT_FALSE(logHas(running.session().log(), said, Issue::Severity::warning));
        }
    }
}

// What counts as missing: nothing by that name, also below a file or behind
// a link to nothing; not a path that merely cannot be looked at. However
// many there are, the log says so in one line.
TEST_F(OpenedFilesTest, MissingPathsAreThoseThatNameNothing)
{
    const fs::path below = shoot.wav / "inside.wav";
    const fs::path dangling = dir / "dangling.mov";
    fs::create_symlink(dir / "nowhere.mov", dangling);
    const fs::path gone = dir / "Gone" / "A001.mov";
    EXPECT_EQ(AppDelegate::missingPaths({shoot.wav, gone, shoot.folder, below, dangling}),
              (std::vector<fs::path>{gone, below, dangling}));
    // Inside a folder this user may not enter.
    const fs::path closed = dir / "Closed";
    fs::create_directories(closed / "Inside");
    test::openToEveryone(dir.path());
    fs::permissions(closed, fs::perms::none, fs::perm_options::replace);
    {
        test::AsOtherUser user;
        EXPECT_EQ(AppDelegate::missingPaths({closed / "Inside", closed / "Gone"}), std::vector<fs::path>());
    }
    fs::permissions(closed, fs::perms::owner_all, fs::perm_options::replace);

    // Each one line, whatever the names hold.
    EXPECT_EQ(AppDelegate::missingText("/shoot/take\n1.mov"),
              "/shoot/take␊1.mov does not exist, so Kestrelon cannot open it.");
    EXPECT_EQ(AppDelegate::missingLogText({"/a", "/b\nc"}), "Skipped 2 path(s) that do not exist: /a, /b␊c");
    EXPECT_EQ(AppDelegate::missingLogText({"/a", "/b", "/c", "/d"}),
              "Skipped 4 path(s) that do not exist: /a, /b, /c, …");
}

// A missing path counts as left out. The real program's first start names
// it on standard error and in its log, and runs; a later start whose only
// path is missing hands it over all the same, the running program names it
// in its log, and the later start, whose files were not taken, ends with 1.
TEST_F(OpenedFilesTest, AMissingPathIsLeftOutOnTheFirstStartAndOnAHandOver)
{
    const fs::path gone = dir / "Gone" / "A001.mov";
    const auto first = test::startKestrelon({test::qPath(gone)});
    const std::string logged = "[Timeline] Skipped 1 path(s) that do not exist: " + gone.string();
    test::waitUntil([&] { return test::activityHas(logged) || first->state() == QProcess::NotRunning; },
                    std::chrono::seconds(30));
    ASSERT_TRUE(test::activityHas(logged)) << first->readAllStandardError().toStdString();
    QByteArray errors;
    const QByteArray told = QByteArray::fromStdString(gone.string() + " does not exist, so Kestrelon cannot open it.\n");
    test::waitUntil([&] {
        errors += first->readAllStandardError();
        return errors.contains(told);
    }, std::chrono::seconds(10));
    EXPECT_TRUE(errors.contains(told)) << errors.toStdString();
    ASSERT_EQ(first->state(), QProcess::Running);

    const fs::path alsoGone = dir / "Gone" / "T001.WAV";
    const auto later = test::startKestrelon({test::qPath(alsoGone)});
    ASSERT_TRUE(test::waitForEnd(*later));
    EXPECT_EQ(later->exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(later->exitCode(), 1);
    EXPECT_EQ(later->readAllStandardError(),
              QByteArray::fromStdString(alsoGone.string() + " does not exist, so Kestrelon cannot open it.\n"));
    EXPECT_TRUE(test::waitUntil(
        [&] { return test::activityHas("[Timeline] Skipped 1 path(s) that do not exist: " + alsoGone.string()); },
        std::chrono::seconds(20)));
    EXPECT_EQ(first->state(), QProcess::Running);
    first->terminate();
    ASSERT_TRUE(test::waitForEnd(*first));
    EXPECT_EQ(first->exitCode(), 0);
}

// Starts the real program with these changes to its environment (an empty
// value removes the variable); it has not necessarily started up yet.
std::unique_ptr<QProcess> startKestrelonWith(const std::vector<std::pair<QString, QString>>& changes,
                                             const QStringList& arguments)
{
    QProcessEnvironment environment = test::programEnvironment();
    for (const auto& [name, value] : changes) {
        if (value.isEmpty())
            environment.remove(name);
        else
            environment.insert(name, value);
    }
    auto process = std::make_unique<QProcess>();
    process->setProcessEnvironment(environment);
    process->start(test::kestrelonProgram(), arguments);
    EXPECT_TRUE(process->waitForStarted(10'000)) << process->errorString().toStdString();
    return process;
}

// A place for the one-program lock that cannot be used (here a link in the
// runtime folder, another user's doing or anyone's) does not keep the
// program from starting: it takes the next. Only when no place can be used
// it does not start, and says so rather than blaming a program that does not
// answer. Arguments that are not files of this computer are named as such.
TEST_F(OpenedFilesTest, AStartWithoutAPrivateFolderSaysWhy)
{
    const fs::path runtime = dir / "run";
    const fs::path cache = dir / "cache";
    fs::create_directories(runtime);
    fs::create_directories(cache);
    fs::create_directories(dir / "theirs");
    fs::create_directory_symlink(dir / "theirs", runtime / "Kestrelon");
    const std::vector<std::pair<QString, QString>> places{{"XDG_RUNTIME_DIR", test::qPath(runtime)},
                                                          {"XDG_CACHE_HOME", test::qPath(cache)}};
    {
        const auto program = startKestrelonWith(places, {"smb://studio-nas/Shoot/CamA"});
        const fs::path socket = cache / "Kestrelon" / "instance.socket";
        test::waitUntil([&] { return fs::exists(socket) || program->state() == QProcess::NotRunning; },
                        std::chrono::seconds(30));
        ASSERT_TRUE(fs::exists(socket)) << program->readAllStandardError().toStdString();
        // Said at once, before the program starts up.
        const QByteArray expected =
            "smb://studio-nas/Shoot/CamA is not a file on this computer, so Kestrelon cannot open it.\n";
        QByteArray errors;
        test::waitUntil([&] {
            errors += program->readAllStandardError();
            return errors.contains(expected);
        }, std::chrono::seconds(10));
        EXPECT_TRUE(errors.contains(expected)) << errors.toStdString();
        EXPECT_FALSE(errors.contains("Left out")) << "said once";
        program->terminate();
        ASSERT_TRUE(test::waitForEnd(*program));
    }

    fs::remove_all(cache / "Kestrelon");
    fs::create_directory_symlink(dir / "theirs", cache / "Kestrelon");
    const auto program = startKestrelonWith(places, {test::qPath(shoot.folder)});
    ASSERT_TRUE(test::waitForEnd(*program, std::chrono::seconds(30)));
    EXPECT_EQ(program->exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program->exitCode(), 1);
    const QByteArray errors = program->readAllStandardError();
    EXPECT_TRUE(errors.contains(("Kestrelon cannot start: only one copy of it may run for a user, and no folder "
                                 "that makes sure of that can be used: " +
                                 (cache / "Kestrelon").string() + " is a link; " + (runtime / "Kestrelon").string() +
                                 " is a link.")
                                    .c_str()))
        << errors.toStdString();
    EXPECT_FALSE(errors.contains("does not answer")) << errors.toStdString();
    EXPECT_TRUE(fs::is_empty(dir / "theirs"));
    EXPECT_FALSE(test::activityHas("[Timeline] Added"));
}

// A cache folder where no lock can be held (here the lock's name is taken by
// a folder) keeps no one from running: the program starts at once in the
// runtime folder, and a later start finds it there and hands its files over.
TEST_F(OpenedFilesTest, WhereNoLockCanBeHeldTheProgramRunsInTheNextPlace)
{
    const fs::path runtime = dir / "run";
    const fs::path cache = dir / "cache";
    fs::create_directories(runtime);
    fs::create_directories(cache / "Kestrelon" / "instance.lock");
    fs::permissions(cache / "Kestrelon", fs::perms::owner_all, fs::perm_options::replace);
    const std::vector<std::pair<QString, QString>> places{{"XDG_RUNTIME_DIR", test::qPath(runtime)},
                                                          {"XDG_CACHE_HOME", test::qPath(cache)}};
    const auto first = startKestrelonWith(places, {});
    const fs::path socket = runtime / "Kestrelon" / "instance.socket";
    test::waitUntil([&] { return fs::exists(socket) || first->state() == QProcess::NotRunning; },
                    std::chrono::seconds(30));
    ASSERT_TRUE(fs::exists(socket)) << first->readAllStandardError().toStdString();

    const auto later = startKestrelonWith(places, {test::qPath(shoot.folder)});
    ASSERT_TRUE(test::waitForEnd(*later));
    EXPECT_EQ(later->exitCode(), 0) << later->readAllStandardError().toStdString();
    EXPECT_TRUE(test::waitUntil([] { return test::activityHas("[Timeline] Added 1 audio file(s) and 1 camera folder(s)"); },
                                std::chrono::seconds(20)));
    EXPECT_EQ(first->state(), QProcess::Running);
    first->terminate();
    ASSERT_TRUE(test::waitForEnd(*first));
    EXPECT_EQ(first->exitCode(), 0);
    EXPECT_FALSE(fs::exists(cache / "Kestrelon" / "instance.socket"));
}

// Without a runtime folder the program keeps to a folder of the user's own:
// what another user may have put in the shared temporary folder (here a link
// by the name a program might have taken there) does not keep it from running.
TEST_F(OpenedFilesTest, WithoutARuntimeFolderAnotherUsersPlantIsNoHindrance)
{
    const fs::path temporary = dir / "tmp";
    fs::create_directories(temporary);
    fs::create_directories(dir / "theirs");
    fs::create_directory_symlink(dir / "theirs", temporary / ("kestrelon-" + std::to_string(::geteuid())));
    const fs::path cache = dir / "cache";
    const auto program = startKestrelonWith(
        {{"XDG_RUNTIME_DIR", {}}, {"TMPDIR", test::qPath(temporary)}, {"XDG_CACHE_HOME", test::qPath(cache)}},
        {test::qPath(shoot.folder)});
    const fs::path socket = cache / "Kestrelon" / "instance.socket";
    test::waitUntil([&] { return fs::exists(socket) || program->state() == QProcess::NotRunning; },
                    std::chrono::seconds(30));
    ASSERT_TRUE(fs::exists(socket)) << program->readAllStandardError().toStdString();
    EXPECT_TRUE(test::waitUntil([] { return test::activityHas("[Timeline] Added 1 audio file(s) and 1 camera folder(s)"); },
                                std::chrono::seconds(30)));
    program->terminate();
    ASSERT_TRUE(test::waitForEnd(*program));
    EXPECT_EQ(program->exitCode(), 0) << program->readAllStandardError().toStdString();
    EXPECT_TRUE(fs::is_empty(dir / "theirs"));
}

// Under a home folder too long for a socket's name beside the lock, and with
// no runtime folder, the running program can listen nowhere: its log says so
// once, and a later start refuses at once (the real programs, offscreen:
// standard error alone) and ends with 1, its files not taken.
TEST_F(OpenedFilesTest, ALaterStartThatCannotReachTheRunningProgramSaysSo)
{
    const fs::path cache = dir / std::string(100, 'u') / ".cache";
    const std::vector<std::pair<QString, QString>> places{{"XDG_RUNTIME_DIR", {}},
                                                          {"XDG_CACHE_HOME", test::qPath(cache)}};
    const std::string unreachable = SingleInstance::unreachableText().toStdString();
    const auto first = startKestrelonWith(places, {});
    test::waitUntil([&] { return test::activityHas(unreachable) || first->state() == QProcess::NotRunning; },
                    std::chrono::seconds(30));
    ASSERT_TRUE(test::activityHas(unreachable)) << first->readAllStandardError().toStdString();
    ASSERT_EQ(first->state(), QProcess::Running);

    const auto later = startKestrelonWith(places, {test::qPath(shoot.folder)});
    ASSERT_TRUE(test::waitForEnd(*later));
    EXPECT_EQ(later->exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(later->exitCode(), 1);
    // After whatever Qt has to say of a missing runtime folder.
    const QByteArray errors = later->readAllStandardError();
    EXPECT_TRUE(errors.endsWith("\nKestrelon is already running but a later start cannot reach it, so these files "
                                "were not opened. Add them from its window.\n"))
        << errors.toStdString();
    EXPECT_EQ(first->state(), QProcess::Running);
    first->terminate();
    ASSERT_TRUE(test::waitForEnd(*first));
    EXPECT_EQ(first->exitCode(), 0);
    const std::vector<std::string> lines = test::activityLines();
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                            [&](const std::string& line) { return line.find(unreachable) != std::string::npos; }),
              1);
    EXPECT_FALSE(test::activityHas("[Timeline] Added"));
}

} // namespace
} // namespace kn
