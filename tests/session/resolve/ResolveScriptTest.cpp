/*
 * Runs the Resolve import and probe scripts against a fake Resolve and checks the answers they
 * give, the calls they made and the project they left behind. The fixture holds one small shoot;
 * `job()` writes its timeline file and builds the job from it, and `fake.run` carries the job out.
 * A test sets up the fake through `fake.scenario` or edits the job first, runs it, then reads the
 * answer, `callsOf` and `state()`. Each test gets a new fixture, so nothing set in a scenario
 * reaches the next test, but inside one test knobs stay set and calls must be cleared between
 * runs.
 */
#include <cmath>
#include <cstdlib>
#include <optional>

#include <gtest/gtest.h>

#include "FakeResolve.h"
#include "session/resolve/OTIOTimelineWriter.h"
#include "session/resolve/ResolveFailure.h"
#include "session/resolve/ResolveHandoff.h"
#include "session/resolve/ResolveJob.h"
#include "session/resolve/ResolveOutcome.h"
#include "session/resolve/ResolveRunner.h"
#include "session/resolve/TimelineFiles.h"
#include "support/Process.h"
#include "support/TempDir.h"

namespace kn {
namespace {

using ResolveBridge::Failure;
using ResolveBridge::Outcome;

// In percent. It is so near 100 that a speed left unset shows up only as a small drift: 1000 file
// frames last 1000 * 100 / 100.01 = 999.90 timeline frames.
constexpr double kPieceSpeed = 100.01;

// One shoot at 25 fps: two placed clips and one unplaced on camera A, a plain
// master file, a recording cut into three pieces (the last one sped up),
// camera A's own sound, and a wild recording the sync could not place.
class ResolveScript : public ::testing::Test {
protected:
    // The numbers below are chosen so that wanted starts fall between frames, while the whole
    // `recordFrame` beside them is the floor of that start. The tests measure whether the script
    // closes that gap.
    void SetUp() override
    {
        const auto media = dir.path();
        // The media files are empty. Every start and length comes from the fields filled in below,
        // never from the files' contents.
        for (const char* name : {"A001.MOV", "A002.MOV", "A003.MOV", "T001.WAV", "T002.WAV", "WILD.WAV"})
            test::writeAll(media / name, "");
        SessionCamera a;
        a.name = "A";
        a.folder = media / "CARD_01";
        cameras = {a};

        result.name = "Day 1";
        result.rate = {25, 1};
        result.startFrame = 90000;
        // An empty `at` makes a clip the sync did not place. `timelineDuration` equals `duration`,
        // so no video clip runs at a changed speed.
        auto clip = [&](const char* name, std::optional<int64_t> at, int64_t mediaStart, int64_t duration) {
            PlacedClip c;
            c.url = media / name;
            c.camera = 0;
            c.recordFrame = at;
            c.mediaStart = mediaStart;
            c.duration = duration;
            c.timelineDuration = duration;
            return c;
        };
        result.clips = {clip("A001.MOV", 90020, 86000, 250), clip("A002.MOV", 90400, 87000, 100),
                        clip("A003.MOV", std::nullopt, 88000, 100)};
        // Copies all three clips, so this has to follow the filling of `result.clips`. The
        // unplaced A003.MOV goes in too, yet the import test expects two clips on the track,
        // because only placed ones count.
        result.videoTracks = {{"A", result.clips}};

        PlacedAudio mix;
        mix.trackName = "Mix";
        mix.url = media / "T001.WAV";
        // A quarter frame past `recordFrame`, so the script has to slide this plain item by 0.25
        // frame to put it right.
        mix.trueStart = 90000.25;
        mix.recordFrame = 90000;
        mix.mediaStart = 86400;
        mix.mediaDuration = 3500.6;
        mix.bin = "Master Audio";
        result.audio.push_back(mix);

        // T002.WAV: 3000 frames from 86400; its time zero falls on 90000.3.
        auto piece = [&](int number, double start, double cutOut, std::optional<double> srcIn,
                         std::optional<double> speed) {
            PlacedAudio p;
            p.trackName = "Boom";
            p.url = media / "T002.WAV";
            p.piece = number;
            p.trueStart = start;
            // Whole frame at or before the true start: 91000.3 gives 91000, which leaves 0.3 frame
            // to make up.
            p.recordFrame = static_cast<int64_t>(std::floor(start));
            p.mediaStart = 86400;
            p.mediaDuration = 3000;
            p.bin = "Master Audio";
            p.srcIn = srcIn;
            p.speed = speed;
            // Timeline position of the file's first frame, counted back from the piece's start.
            // `srcIn` is in seconds, so 25 turns it into frames and the speed scales them. The
            // second piece gives 91000.3 - 40 * 25 = 90000.3, like the first; the sped-up one
            // gives 92000.3 - 2000 * 100 / 100.01 = 90000.5.
            p.content = start - srcIn.value_or(0) * 25 * 100 / speed.value_or(100);
            p.cutOut = cutOut;
            return p;
        };
        // Each piece starts where the one before it is cut, with no gap or overlap. The last one
        // is cut at 92990.3, although its file has sound up to about 93000.2, which leaves the end
        // tests room to stretch it.
        result.audio.push_back(piece(0, 90000.3, 91000.3, std::nullopt, std::nullopt));
        result.audio.push_back(piece(1, 91000.3, 92000.3, 40.0, std::nullopt));
        result.audio.push_back(piece(2, 92000.3, 92990.3, 80.0, kPieceSpeed));

        // Shares its file with the first video clip and already starts on a whole frame, so a
        // correct import has no reason to move it.
        PlacedAudio cameraSound;
        cameraSound.trackName = "A";
        cameraSound.url = media / "A001.MOV";
        cameraSound.trueStart = 90020;
        cameraSound.recordFrame = 90020;
        cameraSound.mediaStart = 86000;
        cameraSound.mediaDuration = 250;
        cameraSound.camera = 0;
        result.audio.push_back(cameraSound);

        result.unplacedAudio = {{media / "WILD.WAV", "no match"}};
        // Kept so that a test that tries several knobs in a loop can drop the last one before
        // setting the next.
        plainScenario = fake.scenario;
    }

    // Saves the timeline file for the result as it stands, as the program
    // does, and builds its job.
    Json job()
    {
        // Every call writes the file anew from `result`. A test that edits the file itself must do
        // so after this call and then use `fake.run`, since `import()` would overwrite the edit.
        const auto otio = dir / "Day 1.otio";
        writeOTIOTimeline(result, otio);
        return ResolveBridge::makeJob(result, otio, cameras);
    }

    // Uses `result` and `fake.scenario` as they are at the moment of the call, so changes to
    // either must come first.
    Json import() { return fake.run("import", job()); }

    // The audio check of `file` whose wanted start is `want`.
    static Json audioCheck(const Json& answer, const std::string& file, double want)
    {
        // The name alone is not enough, as the three pieces share T002.WAV; the wanted start tells
        // them apart. The margin only absorbs rounding. With no match the test is marked as failed
        // and the empty object makes a later `at` throw, so a missing check cannot pass unnoticed.
        for (const Json& check : answer.at("audio")) {
            if (check.at("file") == file && std::fabs(check.at("want").get<double>() - want) < 1e-6)
                return check;
        }
        ADD_FAILURE() << "no check of " << file << " at " << want;
        return Json::object();
    }

    Failure failureOfImport()
    {
        try {
            import();
        } catch (const Failure& f) {
            return f;
        }
        ADD_FAILURE() << "the import did not fail";
        // Only there to return something: the test is already marked as failed, and no caller
        // expects this kind of failure.
        return Failure::noJob();
    }

    test::TempDir dir;
    test::FakeResolve fake;
    Json plainScenario;
    SessionResult result;
    std::vector<SessionCamera> cameras;
};

TEST_F(ResolveScript, ProbeNamesTheProjectItsTimelinesAndItsRate)
{
    // Letters outside ASCII check that names survive the way from Python back to the program.
    fake.scenario["projectName"] = "Feature \u2013 D\u00eda 1";
    fake.scenario["timelines"] = {"Day 1 - synced", "Assembly"};
    fake.scenario["timelineFrameRate"] = "23.976";
    const auto probe = ResolveBridge::probe(fake.options());
    EXPECT_EQ(probe,
              (ResolveBridge::ProbeAnswer{"Feature \u2013 D\u00eda 1", {"Day 1 - synced", "Assembly"}, "23.976"}));
    EXPECT_EQ(fake.callsOf("GetSetting").at(0).at("args"), Json::array({"timelineFrameRate"}));
    // A probe only looks; it must not import anything into the project.
    EXPECT_TRUE(fake.callsOf("ImportTimelineFromFile").empty());
}

TEST_F(ResolveScript, ProbeAnswerDefaults)
{
    using ResolveBridge::ProbeAnswer;
    EXPECT_EQ(ProbeAnswer::fromResult(Json::object()), (ProbeAnswer{"?", {}, ""}));
    // A value of the wrong type counts as absent. One entry that is no string empties the whole
    // timeline list instead of being dropped from it, and a rate given as the number 25 is not
    // turned into text.
    EXPECT_EQ(ProbeAnswer::fromResult(Json::parse(R"J({"project": 1, "timelines": ["a", 2], "fps": 25})J")),
              (ProbeAnswer{"?", {}, ""}));
}

TEST_F(ResolveScript, ImportPlacesEveryItemAndReportsEveryCheck)
{
    // The first two names are taken, so the timeline becomes "Day 1 - synced 3". The bin names are
    // looked up apart from these, so the bin needs no number.
    fake.scenario["timelines"] = {"Day 1 - synced", "Day 1 - synced 2"};
    fake.scenario["rootBins"] = {"Dailies"};
    const Json answer = import();

    EXPECT_EQ(answer.at("project"), "Shoot");
    EXPECT_EQ(answer.at("timeline"), "Day 1 - synced 3");
    EXPECT_EQ(answer.at("bin"), "Day 1 - synced");
    // Counts files, not items: A001.MOV, A002.MOV, T001.WAV and T002.WAV make 4, though T002.WAV
    // lies on the timeline three times and A001.MOV on a video and an audio track. The two
    // unsynced ones are A003.MOV and WILD.WAV.
    EXPECT_EQ(answer.at("binNote"), "4 clips sorted into 2 bins, 2 unsynced clip(s) in \"Not synced\"");
    EXPECT_EQ(answer.at("settings"), true);
    EXPECT_EQ(answer.at("video"), Json::parse(R"J([{"track": 1, "name": "A", "expected": 2, "found": 2,
                                                     "wrong": []}])J"));
    // Pieces of a track latest first, plain items in job order after them.
    std::vector<std::pair<std::string, double>> order;
    for (const Json& check : answer.at("audio"))
        order.emplace_back(check.at("file"), check.at("want"));
    EXPECT_EQ(order, (std::vector<std::pair<std::string, double>>{{"T001.WAV", 90000.25},
                                                                  {"T002.WAV", 92000.3},
                                                                  {"T002.WAV", 91000.3},
                                                                  {"T002.WAV", 90000.3},
                                                                  {"A001.MOV", 90020}}));
    for (const Json& check : answer.at("audio")) {
        EXPECT_EQ(check.at("ok"), true) << check.dump();
        EXPECT_NEAR(check.at("now").get<double>(), check.at("want").get<double>(), 1e-6) << check.dump();
        // Only pieces of a cut recording carry a note, empty when nothing is wrong. Plain items
        // have no such key at all.
        EXPECT_EQ(check.contains("note"), check.at("file") == "T002.WAV") << check.dump();
    }
    EXPECT_EQ(audioCheck(answer, "T002.WAV", 92000.3).at("note"), "");
    const Outcome outcome = Outcome::fromResult(answer);
    EXPECT_TRUE(outcome.allInPlace());

    // The calls Resolve saw.
    const auto imports = fake.callsOf("ImportTimelineFromFile");
    ASSERT_EQ(imports.size(), 1u);
    // The project already has timelines, so its settings must be left alone: `setProjectSettings`
    // is false.
    EXPECT_EQ(imports[0].at("args"),
              Json::array({(dir / "Day 1.otio").string(),
                           {{"timelineName", "Day 1 - synced 3"}, {"importSourceClips", true},
                            {"setProjectSettings", false}}}));
    EXPECT_EQ(fake.callsOf("SetCurrentTimeline").at(0).at("args"), Json::array({"Timeline:Day 1 - synced 3"}));
    EXPECT_EQ(fake.callsOf("SetPosition", "TimelineItem:A1:T001.WAV").at(0).at("args"),
              Json::parse(R"J([{"startFrame": 90000.25}, false, true])J"));
    EXPECT_TRUE(fake.callsOf("SetPosition", "TimelineItem:A3").empty()); // camera sound was in place
    // Only the last piece has a speed. The other two must not get a call that sets 100 %.
    const auto speeds = fake.callsOf("SetSpeed");
    ASSERT_EQ(speeds.size(), 1u);
    EXPECT_EQ(speeds[0].at("args"), Json::parse(R"J([{"Percentage": 100.01, "PitchCorrection": false,
                                                      "RippleTimeline": false}])J"));
    const auto starts = fake.callsOf("SetStart");
    const auto ends = fake.callsOf("SetEnd");
    ASSERT_EQ(starts.size(), 3u);
    ASSERT_EQ(ends.size(), 3u);
    // The calls follow the order latest piece first, so index 0 is the third piece and index 2 the
    // first.
    EXPECT_EQ(starts[0].at("args"), Json::parse("[92000.3, true, false]"));
    EXPECT_EQ(ends[0].at("args"), Json::parse("[92990.3, true, false]"));
    EXPECT_EQ(starts[2].at("args"), Json::parse("[90000.3, true, false]"));

    // The timeline file locks its audio tracks: unlocked to line up, locked again after.
    std::vector<std::string> locks;
    for (const Json& call : fake.calls()) {
        if (call.at("call") == "GetIsTrackLocked" || call.at("call") == "SetTrackLock")
            locks.push_back(call.at("call").get<std::string>() + call.at("args").dump());
    }
    // Order matters here: each track is asked about and unlocked in turn, and none is locked again
    // until all three are open.
    EXPECT_EQ(locks, (std::vector<std::string>{
                         "GetIsTrackLocked[\"audio\",1]", "SetTrackLock[\"audio\",1,false]",
                         "GetIsTrackLocked[\"audio\",2]", "SetTrackLock[\"audio\",2,false]",
                         "GetIsTrackLocked[\"audio\",3]", "SetTrackLock[\"audio\",3,false]",
                         "SetTrackLock[\"audio\",1,true]", "SetTrackLock[\"audio\",2,true]",
                         "SetTrackLock[\"audio\",3,true]"}));

    // What the project looks like afterwards.
    const Json project = fake.state().at("project");
    EXPECT_EQ(project.at("current"), "Day 1 - synced 3");
    const Json imported = project.at("imported").at(0);
    EXPECT_EQ(imported.at("locked"), Json::parse("[1, 2, 3]"));
    // The indexes count from 0: second audio track, third item, which is the sped-up piece. This
    // reads the fake project itself, so it proves the calls took effect and not merely that the
    // answer says so.
    EXPECT_NEAR(imported.at("audio").at(1).at(2).at("end").get<double>(), 92990.3, 1e-6);
    EXPECT_NEAR(imported.at("audio").at(1).at(2).at("speed").get<double>(), kPieceSpeed, 1e-9);
    const Json expectedBins = Json::parse(R"J({"name": "Master", "clips": [], "bins": [
        {"name": "Dailies", "clips": [], "bins": []},
        {"name": "Day 1 - synced", "clips": ["Day 1 - synced 3"], "bins": [
            {"name": "A (CARD_01)", "clips": ["A001.MOV", "A002.MOV"], "bins": []},
            {"name": "Master Audio", "clips": ["T001.WAV", "T002.WAV"], "bins": []},
            {"name": "Not synced - A (CARD_01)", "clips": ["A003.MOV"], "bins": []},
            {"name": "Not synced - Audio", "clips": ["WILD.WAV"], "bins": []}]}]})J");
    EXPECT_EQ(project.at("bins"), expectedBins);
    // The last folder made current is the top bin, not the sub-bin that was filled last.
    const auto folders = fake.callsOf("SetCurrentFolder");
    EXPECT_EQ(folders.back().at("args"), Json::array({"Folder:Day 1 - synced"}));
}

// The whole road: the program saves the timeline and its report and makes the
// job; the direct script, and then the menu script from the hand-off folder,
// carry it out in the same kind of project and find everything in place.
TEST_F(ResolveScript, TheSavedTimelineComesInExactlyByEitherRoute)
{
    const auto otio = dir / "Out" / "Day 1 - synced.otio";
    std::filesystem::create_directories(otio.parent_path());
    writeTimelineFiles(result, cameras, otio);
    const Json job = ResolveBridge::makeJob(result, otio, cameras);

    const Outcome direct = Outcome::fromResult(fake.run("import", job));
    EXPECT_TRUE(direct.allInPlace());
    EXPECT_EQ(direct.timeline, "Day 1 - synced");
    EXPECT_EQ(direct.audio.size(), 5u);
    ASSERT_EQ(direct.video.size(), 1u);
    EXPECT_EQ(direct.video[0].found, 2);
    EXPECT_EQ(fake.callsOf("ImportTimelineFromFile").at(0).at("args").at(0), otio.string());

    test::TempDir home;
    const auto places = ResolveBridge::HandoffPlaces::forHome(home.path());
    // Stands in for a home where Resolve has its folder already; the hand-off is expected to put
    // its menu script below it.
    std::filesystem::create_directories(places.resolveFolder());
    ResolveBridge::postJob(job, places);
    ASSERT_TRUE(std::filesystem::exists(places.menuScriptFile()));
    // Without this, the first import call found at the end would be the one of the direct run.
    fake.clearCalls();
    fake.runMenu(places.menuScriptFile(), home.path());
    const auto answer = ResolveBridge::readResult(job.at("id").get<std::string>(), places);
    ASSERT_TRUE(answer.has_value());
    const Outcome menu = Outcome::fromResult(*answer);
    EXPECT_TRUE(menu.allInPlace());
    // The comparison takes in the timeline's name, so it also shows that the menu run starts from
    // a new project: after the direct run's timeline the name would otherwise have to gain a
    // number.
    EXPECT_EQ(menu, direct) << "both routes carry out one job alike";
    EXPECT_EQ(fake.callsOf("ImportTimelineFromFile").at(0).at("args").at(0), otio.string());
}

TEST_F(ResolveScript, NamesTheTopBinApartFromTheTimeline)
{
    // Two bins at the top hold the wanted names, so the bin is numbered 3 while the timeline,
    // whose name is free, stays as it is.
    fake.scenario["rootBins"] = {"Day 1 - synced", "Day 1 - synced 2"};
    const Json answer = import();
    EXPECT_EQ(answer.at("timeline"), "Day 1 - synced");
    EXPECT_EQ(answer.at("bin"), "Day 1 - synced 3");
}

TEST_F(ResolveScript, ComparesTheProjectsFrameRateWithTheJobs)
{
    struct Case {
        const char* what;
        // A braced list becomes a JSON array. The empty project below needs `Json::array()`,
        // because empty braces would give null.
        Json timelines;
        Json projectRate;
        FrameRate jobRate;
        bool setProjectSettings;
        bool settings;
    };
    // The comparison must be loose enough for Resolve's rounded "23.976" to equal 24000/1001 =
    // 23.97602, yet keep 29.97 apart from 30. In an empty project the rate read beforehand does
    // not matter, since the import replaces it.
    const std::vector<Case> cases = {
        {"same rate", {"Old"}, "25", {25, 1}, false, true},
        {"29.97 against 30", {"Old"}, "29.97", {30, 1}, false, false},
        {"23.976 against 24000/1001", {"Old"}, "23.976", {24000, 1001}, false, true},
        {"a setting that is no number", {"Old"}, "", {25, 1}, false, false},
        {"an empty project takes the file's rate", Json::array(), "30", {24000, 1001}, true, true},
    };
    for (const Case& c : cases) {
        fake.scenario["timelines"] = c.timelines;
        fake.scenario["timelineFrameRate"] = c.projectRate;
        result.rate = c.jobRate;
        // The check below reads the first import call, which must belong to this case.
        fake.clearCalls();
        const Json answer = import();
        EXPECT_EQ(answer.at("settings"), c.settings) << c.what;
        EXPECT_EQ(fake.callsOf("ImportTimelineFromFile").at(0).at("args").at(1).at("setProjectSettings"),
                  c.setProjectSettings)
            << c.what;
    }
}

TEST_F(ResolveScript, ReportsItemsThatSnapToWholeFrames)
{
    // The fake then drops the fraction of every position it is given, so a script that trusted its
    // own call would wrongly report 90000.25. The answer has to come from reading the item back.
    fake.scenario["snapWholeFrames"] = true;
    const Json answer = import();
    const Json mix = audioCheck(answer, "T001.WAV", 90000.25);
    EXPECT_EQ(mix.at("ok"), false);
    EXPECT_EQ(mix.at("now"), 90000.0);
    const Json piece = audioCheck(answer, "T002.WAV", 91000.3);
    EXPECT_EQ(piece.at("ok"), false);
    EXPECT_EQ(piece.at("now"), 91000.0);
    EXPECT_EQ(piece.at("note"), "sound -12.00 ms off"); // 0.3 frame early at 25 fps
    EXPECT_FALSE(Outcome::fromResult(answer).allInPlace());
}

TEST_F(ResolveScript, TrimsTheLastPieceToWhereItsFileEnds)
{
    // The last piece's sound ends at 93000.2 on the timeline (1000 file frames
    // at 100.01 %); the timeline file gives it up to 92987.2.
    struct Case {
        double end;
        bool ok;
        const char* note;
        double endsAt;
    };
    // Built once and copied for each case, so the timeline file on disk stays the same and only
    // the wanted end differs.
    const Json plainJob = job();
    // An end past the file's sound is forgiven when the shortfall is small: 93003.2 misses by 3.0
    // frames and passes, 93005.3 misses by 5.1 and fails. In both the piece is still stretched as
    // far as its sound goes, to 93000.2.
    for (const Case& c : {Case{92990.3, true, "", 92990.3},
                          Case{93003.2, true, "ends where the file's sound ends", 93000.2},
                          Case{93005.3, false, "end not trimmed", 93000.2}}) {
        Json j = plainJob;
        // Job order, not answer order: the mix is 0, the pieces are 1 to 3, so this is the last
        // piece.
        j["audio"][3]["end"] = c.end;
        const Json check = audioCheck(fake.run("import", j), "T002.WAV", 92000.3);
        EXPECT_EQ(check.at("ok"), c.ok) << c.end;
        EXPECT_EQ(check.at("note"), c.note) << c.end;
        EXPECT_NEAR(fake.state().at("project").at("imported").at(0).at("audio").at(1).at(2).at("end").get<double>(),
                    c.endsAt, 1e-3)
            << c.end;
    }
}

TEST_F(ResolveScript, NotesEndsThatCannotBeTrimmed)
{
    // Each `SetEnd` on this file is refused, so every piece keeps the end the timeline file gave
    // it. Only the last one may be excused for that, since the others have a following piece to
    // meet.
    fake.scenario["failSetEnd"] = {"T002.WAV"};
    const Json answer = import();
    EXPECT_EQ(audioCheck(answer, "T002.WAV", 90000.3).at("note"), "end not trimmed");
    EXPECT_EQ(audioCheck(answer, "T002.WAV", 90000.3).at("ok"), false);
    EXPECT_EQ(audioCheck(answer, "T002.WAV", 91000.3).at("note"), "end not trimmed");
    // The last piece stops 3.1 frames short of its end, where its sound is left
    // after a refused stretch: that counts.
    const Json last = audioCheck(answer, "T002.WAV", 92000.3);
    EXPECT_EQ(last.at("note"), "ends where the file's sound ends");
    EXPECT_EQ(last.at("ok"), true);
    EXPECT_EQ(fake.callsOf("SetEnd", "TimelineItem:A2").size(), 4u); // one each, and the stretch of the last
    // The right offset is asked for only on behalf of the last piece.
    EXPECT_EQ(fake.callsOf("GetRightOffset").size(), 1u);
}

TEST_F(ResolveScript, StretchesALastPieceOnlyByARightOffsetThereIs)
{
    fake.scenario["failSetEnd"] = {"T002.WAV"};
    // Too small an offset to be worth a stretch, so there is one refused `SetEnd` for each piece
    // and no fourth call.
    fake.scenario["rightOffset"] = 0.0004;
    import();
    EXPECT_EQ(fake.callsOf("SetEnd", "TimelineItem:A2").size(), 3u);

    fake.clearCalls();
    fake.scenario["rightOffset"] = 2.5;
    import();
    const auto ends = fake.callsOf("SetEnd", "TimelineItem:A2");
    ASSERT_EQ(ends.size(), 4u);
    // Resolve's own end (after the slide) plus the offset it reported.
    EXPECT_NEAR(ends[1].at("args").at(0).get<double>(), 92000.3 + 987 * 100 / kPieceSpeed + 2.5, 1e-6);
}

TEST_F(ResolveScript, NotesASpeedThatCannotBeSet)
{
    fake.scenario["failSetSpeed"] = {"T002.WAV"};
    const Json check = audioCheck(import(), "T002.WAV", 92000.3);
    EXPECT_EQ(check.at("ok"), false);
    EXPECT_EQ(check.at("note"), "speed not set");
}

TEST_F(ResolveScript, ReadsSourceTimeCountedFromTheFilesTimecode)
{
    // The fake then counts a source position from the file's own timecode and not from its first
    // frame. The script has to recognise this, or each piece would seem to be off by the file's
    // whole start.
    fake.scenario["sourceFromTimecode"] = true;
    const Json answer = import();
    EXPECT_TRUE(Outcome::fromResult(answer).allInPlace()) << answer.dump(1);
}

TEST_F(ResolveScript, FindsItemsByNameNearTheirStart)
{
    fake.scenario["itemNameSuffix"] = {{"T001.WAV", "MixL"}};
    // Applies to the file wherever it lies, so both the camera's video clip and its sound land 2.5
    // frames late.
    fake.scenario["landing"] = {{"A001.MOV", 2.5}};
    // An item on a track of its own whose name is not the file's is taken when near.
    PlacedAudio other = result.audio[0];
    other.trackName = "Other";
    other.url = dir / "T001.WAV";
    result.audio.push_back(other);
    Json j = job();
    // Changed in the job only, after the timeline file was written with T001.WAV. The track
    // therefore holds one item with another name, about a frame and a half from the wanted start.
    j["audio"][5]["file"] = "Renamed.WAV";
    j["audio"][5]["start"] = 90001.5;
    const Json answer = fake.run("import", j);

    EXPECT_EQ(audioCheck(answer, "T001.WAV", 90000.25).at("ok"), true); // "T001.WAV - MixL"
    EXPECT_EQ(audioCheck(answer, "Renamed.WAV", 90001.5).at("ok"), true);
    // 2.5 frames off: reported where it is, and left there.
    const Json far = audioCheck(answer, "A001.MOV", 90020);
    EXPECT_EQ(far.at("ok"), false);
    EXPECT_EQ(far.at("now"), 90022.5);
    EXPECT_FALSE(far.contains("note"));
    EXPECT_TRUE(fake.callsOf("SetPosition", "TimelineItem:A3").empty());
    // The video item landed late as well.
    EXPECT_EQ(answer.at("video").at(0).at("wrong"), Json::array({"A001.MOV at 90022, expected 90020"}));
}

TEST_F(ResolveScript, ReportsAnItemWithNoCandidateAsMissing)
{
    Json j = job();
    // The first piece's own item is still close to the wanted start, but with several items on the
    // track nearness does not make up for a wrong name. A start of -1 means that nothing was
    // found.
    j["audio"][1]["file"] = "Nowhere.WAV"; // track 2 holds three items, none of that name
    const Json check = audioCheck(fake.run("import", j), "Nowhere.WAV", 90000.3);
    EXPECT_EQ(check.at("now"), -1);
    EXPECT_EQ(check.at("ok"), false);
    EXPECT_FALSE(check.contains("note"));
}

TEST_F(ResolveScript, MovesAPlainItemOnlyWhenItIsOffByMoreThanAHair)
{
    struct Case {
        double start;
        bool moved;
        bool ok;
    };
    // All three are measured from frame 90000, where the timeline file puts the item. An offset of
    // 0.0004 frame counts as in place and causes no call; 0.001 is already moved, and so is 1.9,
    // which is still near enough to be put right.
    for (const Case& c : {Case{90000.0004, false, true}, Case{90000.001, true, true}, Case{90001.9, true, true}}) {
        result.audio[0].trueStart = c.start;
        fake.clearCalls();
        const Json check = audioCheck(import(), "T001.WAV", c.start);
        EXPECT_EQ(fake.callsOf("SetPosition", "TimelineItem:A1").size(), c.moved ? 1u : 0u) << c.start;
        EXPECT_EQ(check.at("ok"), c.ok) << c.start;
    }
}

TEST_F(ResolveScript, ChecksVideoClipsAtTheirWholeFrames)
{
    fake.scenario["landing"] = {{"A002.MOV", 1}};
    Json j = job();
    // Added to the job only, so the timeline has no such clip: it raises `expected` to 3 but not
    // `found`. A clip that is merely late, like A002.MOV, does count as found.
    j["video"][0]["clips"].push_back({{"file", "A009.MOV"}, {"start", 91000}});
    const Json video = fake.run("import", j).at("video").at(0);
    EXPECT_EQ(video.at("expected"), 3);
    EXPECT_EQ(video.at("found"), 2);
    EXPECT_EQ(video.at("wrong"),
              Json::array({"A002.MOV at 90401, expected 90400", "A009.MOV at missing, expected 91000"}));
}

TEST_F(ResolveScript, LeavesUnlockedTracksAloneAndRelocksLockedOnes)
{
    fake.scenario["lockedAudioTracks"] = {3};
    // The timeline file locks every audio track; unlock tracks 1 and 2 in it.
    const auto otio = dir / "Day 1.otio";
    Json j = job();
    Json timeline = Json::parse(test::readAll(otio));
    Json& stack = timeline.at("tracks").at("children");
    ASSERT_EQ(stack.size(), 4u); // video A, then the audio tracks Mix, Boom and A
    // Index 0 is the video track, so 1 and 2 are the first two audio tracks.
    stack.at(1).at("metadata").at("Resolve_OTIO").at("Locked") = false;
    stack.at(2).at("metadata").at("Resolve_OTIO").at("Locked") = false;
    test::writeAll(otio, timeline.dump());
    const Json answer = fake.run("import", j);
    EXPECT_TRUE(Outcome::fromResult(answer).allInPlace());
    EXPECT_EQ(fake.callsOf("GetIsTrackLocked").size(), 3u);
    const auto setLocks = fake.callsOf("SetTrackLock");
    // Three tracks are asked about but only the third is touched. Relocking everything would lock
    // tracks that were open before the import.
    ASSERT_EQ(setLocks.size(), 2u);
    EXPECT_EQ(setLocks[0].at("args"), Json::parse(R"J(["audio", 3, false])J"));
    EXPECT_EQ(setLocks[1].at("args"), Json::parse(R"J(["audio", 3, true])J"));
}

TEST_F(ResolveScript, LeavesClipsThatWereInTheProjectWhereTheyAre)
{
    // A clip already in the project may have been sorted by hand, so it is counted on its own and
    // stays in the top folder instead of moving to the camera's bin.
    fake.scenario["existingClips"] = {(dir / "A001.MOV").string()};
    const Json answer = import();
    EXPECT_EQ(answer.at("binNote"), "3 clips sorted into 2 bins, 2 unsynced clip(s) in \"Not synced\"; 1 clip(s) "
                                    "were already in the project and stay where they were");
    const Json bins = fake.state().at("project").at("bins");
    EXPECT_EQ(bins.at("clips"), Json::array({"A001.MOV"}));
}

TEST_F(ResolveScript, KeepsTheImportWhenBinsCannotBeMade)
{
    // The camera's bin is made and filled before this one fails. Sorting is an extra step: its
    // failure empties `bin` and goes into the note, while the placement still counts as a success.
    fake.scenario["addSubFolderRaises"] = "Master Audio";
    const Json answer = import();
    EXPECT_EQ(answer.at("bin"), "");
    EXPECT_EQ(answer.at("binNote"), "Bins could not be made: cannot add bin Master Audio");
    EXPECT_TRUE(Outcome::fromResult(answer).allInPlace());
    // What was made before stays.
    const Json top = fake.state().at("project").at("bins").at("bins").at(0);
    EXPECT_EQ(top.at("name"), "Day 1 - synced");
    EXPECT_EQ(top.at("bins").at(0).at("name"), "A (CARD_01)");
    EXPECT_EQ(top.at("bins").at(0).at("clips"), Json::array({"A001.MOV", "A002.MOV"}));
}

TEST_F(ResolveScript, MakesUnsyncedBinsEvenWhenResolveImportsNothing)
{
    fake.scenario["importMediaFails"] = true;
    const Json answer = import();
    // The note leaves out the unsynced part when no such clip came in, yet the bins for them
    // exist, empty.
    EXPECT_EQ(answer.at("binNote"), "4 clips sorted into 2 bins");
    const Json top = fake.state().at("project").at("bins").at("bins").at(0);
    ASSERT_EQ(top.at("bins").size(), 4u);
    EXPECT_EQ(top.at("bins").at(2), Json::parse(R"J({"name": "Not synced - A (CARD_01)", "clips": [],
                                                    "bins": []})J"));
}

TEST_F(ResolveScript, AnswersEachFailureWithItsError)
{
    struct Case {
        const char* knob;
        Json value;
        Failure failure;
    };
    const std::vector<Case> cases = {
        {"noModule", "import", Failure::noModule("fusionscript could not be loaded")},
        {"noModule", "exit", Failure::noModule("")},
        {"noResolve", true, Failure::noResolve()},
        {"noProject", true, Failure::noProject()},
        {"importTimelineFails", true, Failure::importFailed("Shoot")},
    };
    for (const Case& c : cases) {
        // Starts again from the plain scenario, or an earlier knob such as `noModule` would hide
        // the later ones.
        fake.scenario = plainScenario;
        fake.scenario[c.knob] = c.value;
        EXPECT_EQ(failureOfImport(), c.failure) << c.knob;
    }
    // The runner must clear away its working files on failures as well.
    EXPECT_TRUE(std::filesystem::is_empty(fake.temporaryFolder()));
}

TEST_F(ResolveScript, TurnsAnExceptionIntoAScriptError)
{
    Json j = job();
    j.erase("otio");
    try {
        fake.run("import", j);
        // `FAIL` records the failure and returns from the test without throwing, so the handler
        // below cannot swallow it.
        FAIL();
    } catch (const Failure& f) {
        EXPECT_EQ(f, Failure::script("KeyError: 'otio'"));
    }
}

TEST_F(ResolveScript, StopsWithATracebackWhenTheJobCannotBeRead)
{
    // The runner's job file is always readable; a driver that passes a missing one shows the other path.
    test::writeAll(fake.folder() / "wrap",
                   "#!/bin/sh\nexec " + fake.python().string() + " \"$1\" \"$2\" \"$3\" /nonexistent/job.json\n");
    // The runner starts the candidate as a program, so the file needs the right to be executed.
    std::filesystem::permissions(fake.folder() / "wrap", std::filesystem::perms::owner_all);
    auto options = fake.options();
    // The wrapper is the sole candidate; with another in the list the runner could pick a normal
    // python3.
    options.pythonCandidates = {fake.folder() / "wrap"};
    try {
        ResolveBridge::run("import", Json::object(), options);
        FAIL();
    } catch (const Failure& f) {
        EXPECT_EQ(f.kind(), Failure::Kind::script);
        // The job is read before the script can turn errors into an answer, so the payload is
        // Python's own traceback and not a one-line message as for the missing key.
        EXPECT_NE(f.payload().find("in _external"), std::string::npos) << f.payload();
        EXPECT_NE(f.payload().find("FileNotFoundError"), std::string::npos) << f.payload();
    }
}

// Sets an environment variable for one scope (the runner hands its own
// environment to python3).
class ScopedEnv {
public:
    ScopedEnv(const char* name, const std::string& value) : name_(name)
    {
        // The old value is copied before `setenv`, which may make the pointer from `getenv`
        // invalid. The environment belongs to the whole process, so scopes for one name must end
        // in the reverse order of their start.
        if (const char* old = std::getenv(name))
            old_ = old;
        ::setenv(name, value.c_str(), 1);
    }
    ~ScopedEnv()
    {
        // A variable that was not set is removed again; setting it to an empty string would not be
        // the same for a program that asks whether it exists.
        if (old_)
            ::setenv(name_, old_->c_str(), 1);
        else
            ::unsetenv(name_);
    }

private:
    // Points at the caller's text without copying it, so that text must outlive the object. The
    // uses here pass literals.
    const char* name_;
    std::optional<std::string> old_;
};

TEST_F(ResolveScript, RealPythonFindsResolvesModuleWhereResolveScriptApiSays)
{
    if (!ResolveBridge::findPython(ResolveBridge::RunOptions::defaultPythonCandidates()))
        GTEST_SKIP() << "no python3 here";
    // Resolve's layout: <api>/Modules/DaVinciResolveScript.py.
    std::filesystem::create_directories(dir / "api" / "Modules");
    std::filesystem::copy_file(std::filesystem::path(KN_FAKE_RESOLVE_DIR) / "DaVinciResolveScript.py",
                               dir / "api" / "Modules" / "DaVinciResolveScript.py");
    fake.scenario["projectName"] = "Real";
    // The test calls the bridge directly and not through `fake.run`, so the scenario has to be put
    // on disk by hand before Python looks for it.
    fake.writeScenario();
    ScopedEnv scenario("KN_FAKE_RESOLVE", (fake.folder() / "scenario.json").string());
    ResolveBridge::RunOptions options; // the real candidates
    options.temporaryFolder = fake.temporaryFolder();
    {
        // Ends with this block, so the variable is back to its earlier state before the second
        // half points it at a folder that does not exist.
        ScopedEnv api("RESOLVE_SCRIPT_API", (dir / "api").string());
        EXPECT_EQ(ResolveBridge::probe(options).project, "Real");
    }
    // An installed Resolve has its module in this folder, so the failure wanted below could not be
    // counted on. Skipping here comes after the first half was checked, but leaves out the check
    // at the end.
    if (std::filesystem::exists("/opt/resolve/Developer/Scripting/Modules"))
        GTEST_SKIP() << "DaVinci Resolve is installed here";
    ScopedEnv api("RESOLVE_SCRIPT_API", (dir / "nothing").string());
    try {
        ResolveBridge::probe(options);
        FAIL();
    } catch (const Failure& f) {
        EXPECT_EQ(f.kind(), Failure::Kind::noModule);
        EXPECT_NE(f.payload().find("DaVinciResolveScript"), std::string::npos) << f.payload();
    }
    EXPECT_TRUE(std::filesystem::is_empty(fake.temporaryFolder()));
}

} // namespace
} // namespace kn
