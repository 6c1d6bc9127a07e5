// The real program driven by the automation harness, end to end: each test
// starts `kestrelon` (offscreen, with HOME and XDG folders of its own) on the
// short generated shoot and looks at what it leaves: pictures, the saved
// timeline and its report, the printed log, the activity log, the settings,
// and the media files, which must not change.

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <QImage>
#include <QSettings>

#include "E2ERun.h"
#include "app/automation/Snapshot.h"
#include "core/text/Json.h"
#include "support/Process.h"
#include "support/WavWriter.h"
#include "support/qt/EventLoop.h"
#include "ui/style/Palette.h"

namespace kn {
namespace {

namespace fs = std::filesystem;
using test::contains;
using test::e2eShoot;
using test::HarnessRun;
using test::linesStartingWith;

using Variables = std::map<std::string, std::optional<std::string>>;

Variables sessionRun(const fs::path& out)
{
    return {{"DLM_SESSION", e2eShoot().description().string()}, {"DLM_SESSION_OUT", out.string()}};
}

QSize pictureSize(const fs::path& file)
{
    return QImage(QString::fromStdString(file.string())).size();
}

std::string reportOf(const fs::path& timeline)
{
    fs::path report = timeline;
    report.replace_extension("txt");
    return fs::exists(report) ? test::readAll(report) : std::string();
}

std::string timelineLine(const fs::path& timeline)
{
    const std::vector<std::string> lines = linesStartingWith(reportOf(timeline), "Timeline ");
    return lines.empty() ? std::string() : lines.front();
}

// What a file is and when it was last written, to the nanosecond.
struct FileState {
    std::string hash;
    int64_t modifiedSec = 0;
    int64_t modifiedNsec = 0;
    friend bool operator==(const FileState&, const FileState&) = default;
};

std::map<fs::path, FileState> mediaStates()
{
    std::map<fs::path, FileState> states;
    for (const fs::path& file : e2eShoot().mediaFiles()) {
        struct stat info {};
        EXPECT_EQ(::stat(file.c_str(), &info), 0) << file;
        states[file] = {test::sha256(file), info.st_mtim.tv_sec, info.st_mtim.tv_nsec};
    }
    return states;
}

void expectEndedWell(const HarnessRun& run)
{
    EXPECT_FALSE(run.crashed()) << run.err();
    EXPECT_EQ(run.exitCode(), 0) << run.err();
}

// Run A: the whole session branch with a drop preview and a save.
TEST(HarnessRun, RunsTheSessionWithPicturesSavesTheTimelineAndLeavesTheMediaAlone)
{
    const std::map<fs::path, FileState> before = mediaStates();
    ASSERT_EQ(before.size(), 6u); // the recorder and five clips

    test::TempDir out;
    const fs::path timeline = out / "Demo Shoot.otio";
    Variables variables = sessionRun(timeline);
    variables["DLM_DROP"] = e2eShoot().folder.string() + "||" + e2eShoot().camera("CamA").string();
    HarnessRun run(variables);
    run.start();
    ASSERT_TRUE(run.finish()) << "did not end on its own";
    expectEndedWell(run);

    // The pictures, at their sizes.
    for (const char* name : {"session-setup.png", "session-drop.png", "session-result.png"})
        run.keepPicture(name, "runA");
    EXPECT_EQ(pictureSize(run.picture("session-setup.png")), QSize(1400, 900));
    EXPECT_EQ(pictureSize(run.picture("session-drop.png")), QSize(1400, 900));
    EXPECT_EQ(pictureSize(run.picture("session-result.png")), QSize(1400, 1500));
    const QImage setup(QString::fromStdString(run.picture("session-setup.png").string()));
    ASSERT_FALSE(setup.isNull());
    EXPECT_EQ(setup.pixelColor(0, 0).rgb(), Palette::bgWindow().rgb());

    // The timeline: one day's frames from midnight to 10:00:00:00 at 25 fps.
    ASSERT_TRUE(fs::exists(timeline));
    const Json otio = Json::parse(test::readAll(timeline));
    EXPECT_EQ(otio.at("OTIO_SCHEMA"), "Timeline.1");
    EXPECT_EQ(otio.at("global_start_time").at("value").get<double>(), 900000.0);
    EXPECT_EQ(otio.at("global_start_time").at("rate").get<double>(), 25.0);

    // The report beside it: the rate and span, each clip at its true start.
    const std::string report = reportOf(timeline);
    EXPECT_EQ(timelineLine(timeline), "Timeline 25 fps, from 10:00:00:00 to 10:00:24:00");
    for (const char* line : {"A001.mov: 10:00:02:00 by Waveform", "A002.mov: 10:00:12:00 by Waveform",
                             "B001.mov: 10:00:06:00 by Waveform", "B002.mov: 10:00:17:00 by Waveform",
                             "NOT IN THE TIMELINE", "CamA / A003.mov:"})
        EXPECT_TRUE(contains(report, line)) << line << "\n" << report;

    // The activity log has the session's lines; standard output has no log
    // (it is printed only after a hand-off to Resolve).
    const std::string activity = run.activityLog();
    for (const char* line : {"[Timeline] Added 1 audio file(s) and 0 camera folder(s)",
                             "[Timeline] Sync started: 1 audio file(s), 2 camera(s), 5 clip(s).",
                             "[Timeline] Sync finished in", "4 of 5 clips placed", "[Timeline] Timeline saved: "})
        EXPECT_TRUE(contains(activity, line)) << line << "\n" << activity;
    EXPECT_FALSE(contains(run.out(), "Sync started")) << run.out();

    // Nothing of the session's is kept in the settings.
    QSettings settings(QString::fromStdString(run.settingsFile().string()), QSettings::IniFormat);
    for (const char* key : {"steadyFirst", "kestrelon", "session", "mode"})
        EXPECT_FALSE(settings.contains(QString::fromLatin1(key))) << key;

    // Every media file as it was, bytes and modification time.
    EXPECT_EQ(mediaStates(), before);
}

// Run B: the clock a "DLM_CLOCK" value chooses, as the report's first span shows.
TEST(HarnessRun, TheClockFollowsItsVariableExactly)
{
    struct Case {
        std::optional<std::string> clock;
        const char* line;
    };
    const Case cases[] = {
        {std::nullopt, "Timeline 25 fps, from 10:00:00:00 to 10:00:24:00"},
        {"oneHour", "Timeline 25 fps, from 01:00:00:00 to 01:00:24:00"},
        {"zero", "Timeline 25 fps, from 00:00:00:00 to 00:00:24:00"},
        {"ONEHOUR", "Timeline 25 fps, from 10:00:00:00 to 10:00:24:00"},
        {"camera:Nobody", "Timeline 25 fps, from 10:00:00:00 to 10:00:24:00"},
        {"sometime", "Timeline 25 fps, from 10:00:00:00 to 10:00:24:00"},
        // CamB's own clock runs 3 s ahead of the sound.
        {"camera:CamB", "Timeline 25 fps, from 10:00:00:00 to 10:00:27:00"},
    };
    test::TempDir out;
    std::vector<std::unique_ptr<HarnessRun>> runs;
    for (size_t i = 0; i < std::size(cases); ++i) {
        Variables variables = sessionRun(out / ("clock" + std::to_string(i) + ".otio"));
        variables["DLM_CLOCK"] = cases[i].clock;
        runs.push_back(std::make_unique<HarnessRun>(variables));
        runs.back()->start();
    }
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].clock.value_or("(unset)"));
        ASSERT_TRUE(runs[i]->finish());
        expectEndedWell(*runs[i]);
        EXPECT_EQ(timelineLine(out / ("clock" + std::to_string(i) + ".otio")), cases[i].line);
    }
}

// Run C: the sample-accurate pass is on only for "1", and never stored.
TEST(HarnessRun, TheSampleAccurateSwitchTakesExactlyOne)
{
    const std::pair<std::optional<std::string>, bool> cases[] = {
        {"1", true}, {std::nullopt, false}, {"true", false}, {"0", false}};
    test::TempDir out;
    std::vector<std::unique_ptr<HarnessRun>> runs;
    for (size_t i = 0; i < std::size(cases); ++i) {
        Variables variables = sessionRun(out / ("pass" + std::to_string(i) + ".otio"));
        variables["DLM_KESTRELON"] = cases[i].first;
        runs.push_back(std::make_unique<HarnessRun>(variables));
        runs.back()->start();
    }
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].first.value_or("(unset)"));
        ASSERT_TRUE(runs[i]->finish());
        expectEndedWell(*runs[i]);
        const std::string activity = runs[i]->activityLog();
        EXPECT_EQ(contains(activity, "[Timeline] Sample-accurate is on"), cases[i].second) << activity;
        EXPECT_TRUE(contains(activity, "[Timeline] Sync finished in")) << activity;
        EXPECT_EQ(timelineLine(out / ("pass" + std::to_string(i) + ".otio")),
                  "Timeline 25 fps, from 10:00:00:00 to 10:00:24:00");
        QSettings settings(QString::fromStdString(runs[i]->settingsFile().string()), QSettings::IniFormat);
        EXPECT_FALSE(settings.contains(QStringLiteral("kestrelon")));
    }
}

// Run D: the hand-off to Resolve without asking, where no Resolve can be
// reached from outside: the job waits in the hand-off folder, and the log is
// printed once the send is over.
TEST(HarnessRun, SendsToResolveWithoutAskingAndPrintsTheLog)
{
    test::TempDir out;
    Variables variables = sessionRun(out / "send.otio");
    variables["DLM_RESOLVE"] = "1";
    HarnessRun absent(variables);

    variables["DLM_SESSION_OUT"] = (out / "menu.otio").string();
    HarnessRun present(variables);
    // Resolve has run for this user: its support folder exists.
    fs::create_directories(present.home() / ".local" / "share" / "DaVinciResolve");

    // With nothing saved there is nothing to send.
    HarnessRun unsaved({{"DLM_SESSION", e2eShoot().description().string()}, {"DLM_RESOLVE", "1"}});

    for (HarnessRun* run : {&absent, &present, &unsaved})
        run->start();
    for (HarnessRun* run : {&absent, &present, &unsaved}) {
        ASSERT_TRUE(run->finish());
        expectEndedWell(*run);
        EXPECT_EQ(pictureSize(run->picture("session-result.png")), QSize(1400, 1500));
    }

    const std::vector<std::string> printed = linesStartingWith(absent.out(), "");
    ASSERT_FALSE(printed.empty());
    EXPECT_EQ(printed.front().rfind("Sync started: 1 audio file(s), 2 camera(s), 5 clip(s).", 0), 0u) << absent.out();
    for (const char* line : {"Sync finished in", "Timeline saved: ", "Asking DaVinci Resolve which project is open…",
                             "DaVinci Resolve was not found on this computer. Install it and open it once, then send "
                             "again."})
        EXPECT_TRUE(contains(absent.out(), line)) << line << "\n" << absent.out();
    // No menu script will take a job there: none is left behind.
    EXPECT_FALSE(fs::exists(absent.handoffFolder() / "job.json"));
    EXPECT_FALSE(fs::exists(absent.home() / ".local" / "share" / "DaVinciResolve"));

    const fs::path menuScript = present.home() / ".local" / "share" / "DaVinciResolve" / "Fusion" / "Scripts" /
                                "Utility" / "Kestrelon - Bring In Synced Timeline.py";
    EXPECT_TRUE(fs::exists(menuScript));
    EXPECT_TRUE(contains(present.out(), "Resolve can't be reached from outside (normal for the free DaVinci Resolve). "
                                        "Ready for Resolve's Workspace → Scripts → Kestrelon - Bring In Synced "
                                        "Timeline."))
        << present.out();
    EXPECT_FALSE(contains(present.out(), "was not found on this computer")) << present.out();
    ASSERT_TRUE(fs::exists(present.handoffFolder() / "job.json"));
    const Json job = Json::parse(test::readAll(present.handoffFolder() / "job.json"));
    EXPECT_TRUE(job.contains("id"));

    EXPECT_EQ(unsaved.out(), "");
    EXPECT_FALSE(fs::exists(unsaved.handoffFolder() / "job.json"));
}

// Run E: what goes wrong ends the run in an orderly way, and a script hears
// of it: a line on standard error and the failure's own exit code.
TEST(HarnessRun, AMissingPictureFolderIsNotMadeAndTheRunStillEnds)
{
    test::TempDir out;
    const fs::path missing = out / "no" / "such" / "folder";
    Variables variables = sessionRun(out / "t.otio");
    variables["DLM_SNAPSHOT"] = missing.string();
    HarnessRun run(variables);
    // A folder given with a slash at its end: the doubled slash is harmless.
    // The timeline asked for cannot be written (its folder is a file).
    fs::create_directories(out / "slashed");
    test::writeAll(out / "file", "x");
    HarnessRun slashed({{"DLM_SESSION", e2eShoot().description().string()},
                        {"DLM_SESSION_OUT", (out / "file" / "t.otio").string()},
                        {"DLM_SNAPSHOT", (out / "slashed").string() + "/"}});
    run.start();
    slashed.start();
    ASSERT_TRUE(run.finish());
    EXPECT_FALSE(run.crashed()) << run.err();
    EXPECT_EQ(run.exitCode(), Snapshot::kPictureNotWritten) << run.err();
    EXPECT_FALSE(fs::exists(out / "no"));
    EXPECT_TRUE(fs::exists(out / "t.otio")); // the run went on without its pictures
    EXPECT_EQ(linesStartingWith(run.err(), "Kestrelon: could not write the picture ").size(), 2u) << run.err();

    ASSERT_TRUE(slashed.finish());
    EXPECT_FALSE(slashed.crashed()) << slashed.err();
    EXPECT_EQ(slashed.exitCode(), Snapshot::kTimelineNotWritten) << slashed.err();
    for (const char* name : {"session-setup.png", "session-result.png"})
        EXPECT_TRUE(fs::exists(out / "slashed" / name)) << name;
    EXPECT_TRUE(contains(slashed.err(), "Kestrelon: the timeline was not written to " +
                                            (out / "file" / "t.otio").string() + ": Could not save the timeline: "))
        << slashed.err();
}

// Set but empty, the picture folder would be the top of the file system: the
// run ends at once, in either branch, instead of leaving a window that never ends.
TEST(HarnessRun, AnEmptyPictureFolderEndsAtOnceWithItsOwnCode)
{
    HarnessRun session({{"DLM_SESSION", e2eShoot().description().string()}, {"DLM_SNAPSHOT", ""}});
    HarnessRun stamp(Variables{{"DLM_SNAPSHOT", ""}});
    for (HarnessRun* run : {&session, &stamp})
        run->start();
    for (HarnessRun* run : {&session, &stamp}) {
        ASSERT_TRUE(run->finish(30000)) << "did not end on its own";
        EXPECT_FALSE(run->crashed()) << run->err();
        EXPECT_EQ(run->exitCode(), Snapshot::kNoPictureFolder);
        EXPECT_TRUE(contains(run->err(), "Kestrelon: DLM_SNAPSHOT is empty: set it to the folder for the pictures"))
            << run->err();
        EXPECT_FALSE(contains(run->activityLog(), "[Timeline] Added")) << run->activityLog();
    }
}

TEST(HarnessRun, ABadDescriptionEndsAtOnceWithItsOwnCodeAndNoPicture)
{
    test::TempDir dir;
    test::writeAll(dir / "nocameras.json", R"({"name": "S", "masters": []})");
    test::writeAll(dir / "broken.json", R"({"name": "S", "masters": [)");
    const std::pair<fs::path, const char*> cases[] = {
        {dir / "nocameras.json", "\"cameras\" is missing"},
        {dir / "broken.json", "is not JSON"},
        {dir / "missing.json", "could not be read"},
    };
    std::vector<std::unique_ptr<HarnessRun>> runs;
    for (const auto& [file, message] : cases) {
        runs.push_back(std::make_unique<HarnessRun>(Variables{{"DLM_SESSION", file.string()}}));
        runs.back()->start();
    }
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].first.filename().string());
        ASSERT_TRUE(runs[i]->finish(30000));
        EXPECT_FALSE(runs[i]->crashed());
        EXPECT_EQ(runs[i]->exitCode(), 2);
        EXPECT_TRUE(contains(runs[i]->err(), cases[i].second)) << runs[i]->err();
        EXPECT_TRUE(fs::is_empty(runs[i]->pictures()));
    }
}

// A description naming files that are not there would otherwise load as a
// smaller session, or an empty one, and fail far from its cause.
TEST(HarnessRun, ADescriptionNamingMissingFilesEndsAtOnceNamingThem)
{
    test::TempDir dir;
    const fs::path missingAudio = dir / "Sound" / "T009.WAV";
    const fs::path missingCamera = dir / "CamZ";
    const auto audio = [](const fs::path& path) { return Json{{"path", path.string()}, {"name", "Boom"}}; };
    const auto camera = [](const fs::path& folder) { return Json{{"name", "Cam"}, {"folder", folder.string()}}; };
    const Json descriptions[] = {
        {{"name", "Nothing there"},
         {"masters", Json::array({audio(missingAudio)})},
         {"cameras", Json::array({camera(missingCamera)})}},
        {{"name", "Some there"},
         {"masters", Json::array({audio(e2eShoot().recorder()), audio(missingAudio)})},
         {"cameras", Json::array({camera(e2eShoot().camera("CamA")), camera(missingCamera)})}},
    };
    std::vector<std::unique_ptr<HarnessRun>> runs;
    for (size_t i = 0; i < std::size(descriptions); ++i) {
        const fs::path file = dir / ("missing" + std::to_string(i) + ".json");
        test::writeAll(file, descriptions[i].dump());
        runs.push_back(std::make_unique<HarnessRun>(Variables{
            {"DLM_SESSION", file.string()}, {"DLM_SESSION_OUT", (dir / ("t" + std::to_string(i) + ".otio")).string()}}));
        runs.back()->start();
    }
    for (size_t i = 0; i < std::size(descriptions); ++i) {
        HarnessRun& run = *runs[i];
        SCOPED_TRACE(descriptions[i]["name"].get<std::string>());
        ASSERT_TRUE(run.finish(30000)) << "did not end on its own";
        EXPECT_FALSE(run.crashed()) << run.err();
        EXPECT_EQ(run.exitCode(), Snapshot::kBadDescription) << run.err();
        EXPECT_EQ(linesStartingWith(run.err(), "Kestrelon: "),
                  std::vector<std::string>{"Kestrelon: the session description " +
                                           (dir / ("missing" + std::to_string(i) + ".json")).string() +
                                           " names files or folders that do not exist: \"" + missingAudio.string() +
                                           "\", \"" + missingCamera.string() + "\""})
            << run.err();
        EXPECT_TRUE(fs::is_empty(run.pictures()));
        EXPECT_FALSE(fs::exists(dir / ("t" + std::to_string(i) + ".otio")));
        EXPECT_FALSE(contains(run.activityLog(), "[Timeline] Added")) << run.activityLog();
    }
}

TEST(HarnessRun, AFailedSyncStillGivesTheResultPicture)
{
    test::TempDir dir;
    // The master audio is no WAV file inside, so the sync cannot read it.
    fs::create_directories(dir / "Sound");
    test::writeAll(dir / "Sound" / "T001.WAV", std::string(4096, 'x'));
    const Json description = {
        {"name", "Broken"},
        {"masters", Json::array({{{"path", (dir / "Sound" / "T001.WAV").string()}, {"name", "Boom"}, {"master", true}}})},
        {"cameras", Json::array({{{"name", "CamA"}, {"folder", e2eShoot().camera("CamA").string()}}})}};
    test::writeAll(dir / "broken.json", description.dump());
    HarnessRun run({{"DLM_SESSION", (dir / "broken.json").string()}, {"DLM_SESSION_OUT", (dir / "t.otio").string()}});
    run.start();
    ASSERT_TRUE(run.finish());
    EXPECT_FALSE(run.crashed()) << run.err();
    run.keepPicture("session-result.png", "runE-failed");
    EXPECT_EQ(pictureSize(run.picture("session-result.png")), QSize(1400, 1500));
    EXPECT_FALSE(fs::exists(dir / "t.otio")); // no result, nothing saved
    EXPECT_TRUE(contains(run.activityLog(), "ERROR")) << run.activityLog();
    // The timeline was asked for and is not there: the script hears why.
    EXPECT_EQ(run.exitCode(), Snapshot::kTimelineNotWritten) << run.err();
    EXPECT_TRUE(contains(run.err(), "Kestrelon: the timeline was not written to " + (dir / "t.otio").string() +
                                        ": the sync did not finish ("))
        << run.err();
}

// A master recording whose header claims 65,535 channels (16 frames of
// silence, two megabytes), on the e2e shoot's first camera, described for the
// harness in `dir`; gives the description's path.
fs::path wideSession(const fs::path& dir)
{
    test::WavDescription wav;
    wav.sampleRate = 48000;
    wav.bitsPerSample = 16;
    wav.channels = 65535;
    wav.frames = 16;
    test::BextInfo bext;
    bext.timeReference = 48000ull * 36000; // 10:00:00:00
    wav.bext = bext;
    fs::create_directories(dir / "Sound");
    test::writeWav(dir / "Sound" / "WIDE.WAV", wav);
    const Json description = {
        {"name", "Wide"},
        {"masters", Json::array({{{"path", (dir / "Sound" / "WIDE.WAV").string()}, {"name", "Wide"}, {"master", true}}})},
        {"cameras", Json::array({{{"name", "CamA"}, {"folder", e2eShoot().camera("CamA").string()}}})}};
    test::writeAll(dir / "wide.json", description.dump());
    return dir / "wide.json";
}

const std::string kBeyond = "Channels 129 to 65535 left out (only a file's first 128 are used)";

// Run G: a header that claims 65,535 channels. The file gives its first 128
// channels as tracks and says so; the window stays free while the result is
// shown, so the harness saves the timeline, takes its picture and ends.
TEST(HarnessRun, ARecordingClaiming65535ChannelsGivesItsFirst128AsTracks)
{
    test::TempDir dir;
    const fs::path timeline = dir / "Wide.otio";
    HarnessRun run({{"DLM_SESSION", wideSession(dir.path()).string()}, {"DLM_SESSION_OUT", timeline.string()}});
    run.start();
    ASSERT_TRUE(run.finish()) << "did not end on its own";
    expectEndedWell(run);
    run.keepPicture("session-result.png", "runG-wide");

    ASSERT_TRUE(fs::exists(timeline));
    const Json otio = Json::parse(test::readAll(timeline));
    std::vector<std::string> audioTracks;
    for (const Json& track : otio.at("tracks").at("children"))
        if (track.at("kind") == "Audio")
            audioTracks.push_back(track.at("name").get<std::string>());
    ASSERT_EQ(audioTracks.size(), 128u);
    EXPECT_EQ(audioTracks.front(), "Wide 1");
    EXPECT_EQ(audioTracks.back(), "Wide 128");
    // Said of the file once, not on each of its 128 tracks.
    const std::string report = reportOf(timeline);
    size_t said = 0;
    for (size_t at = report.find(kBeyond); at != std::string::npos; at = report.find(kBeyond, at + 1))
        ++said;
    EXPECT_EQ(said, 1u) << report;
    const std::string log = run.activityLog();
    EXPECT_TRUE(contains(log, "[Timeline] Wide: " + kBeyond)) << log;
    // The engine matches on the channels the tracks are made of: 32 by name
    // and 96 more, not 65,503.
    std::string matching = "[Timeline] WIDE: matching on Ch1";
    for (int channel = 2; channel <= 32; ++channel)
        matching += " + Ch" + std::to_string(channel);
    EXPECT_TRUE(contains(log, matching + " + 96 more\n")) << log;
}

// The same run asked to end (SIGTERM) once its sync is under way: it hears it
// and ends in order, whichever step it has reached.
TEST(HarnessRun, TheRunOfARecordingClaiming65535ChannelsEndsWhenAskedTo)
{
    test::TempDir dir;
    HarnessRun run({{"DLM_SESSION", wideSession(dir.path()).string()}, {"DLM_SESSION_OUT", (dir / "Wide.otio").string()}});
    run.start();
    ASSERT_TRUE(test::waitUntil([&] { return contains(run.activityLog(), "[Timeline] Sync started"); },
                                std::chrono::seconds(60)));
    run.terminate();
    ASSERT_TRUE(run.finish(30000)) << "did not end within 30 s of being asked";
    EXPECT_FALSE(run.crashed()) << run.err();
    EXPECT_FALSE(contains(run.err(), "left unfinished")) << run.err();
}

// Run F: the stamp branch, with the shoot handed to the stamp workflow.
TEST(HarnessRun, TheStampBranchAnalysesWhatItHoldsAndEndsOnItsOwn)
{
    const std::map<fs::path, FileState> before = mediaStates();
    const test::E2EShoot& shoot = e2eShoot();
    HarnessRun loaded({}, {QString::fromStdString(shoot.recorder().string()),
                           QString::fromStdString(shoot.camera("CamA").string()),
                           QString::fromStdString(shoot.camera("CamB").string())});
    HarnessRun empty;
    for (HarnessRun* run : {&loaded, &empty}) {
        // Opened files go to the stamp workflow.
        fs::create_directories(run->settingsFile().parent_path());
        test::writeAll(run->settingsFile(), "[General]\nmode=1\n");
        run->start();
    }
    for (HarnessRun* run : {&loaded, &empty}) {
        ASSERT_TRUE(run->finish(60000));
        expectEndedWell(*run);
        EXPECT_EQ(pictureSize(run->picture("main.png")), QSize(1280, 880));
        const QSize settings = pictureSize(run->picture("settings.png"));
        // The sheet's own size: its fixed width, as tall as its content.
        EXPECT_EQ(settings.width(), 580);
        EXPECT_GT(settings.height(), 400);
        EXPECT_FALSE(fs::exists(run->picture("session-setup.png")));
    }
    loaded.keepPicture("main.png", "runF");
    loaded.keepPicture("settings.png", "runF");
    empty.keepPicture("main.png", "runF-empty");
    const std::string activity = loaded.activityLog();
    EXPECT_TRUE(contains(activity, "Analysis started")) << activity;
    EXPECT_TRUE(contains(activity, "Analysis finished")) << activity;
    EXPECT_FALSE(contains(empty.activityLog(), "Analysis started")) << empty.activityLog();
    EXPECT_EQ(mediaStates(), before);
}

} // namespace
} // namespace kn
