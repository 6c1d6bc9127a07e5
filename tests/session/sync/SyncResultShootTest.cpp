// The whole SessionResult of the generated session shoots, end to end:
// frames, methods, notes, tracks, camera sound, start and end.

#include <gtest/gtest.h>

#include <cmath>

#include "ShootRuns.h"

namespace kn {
namespace {

using test::ShootRun;

// The standard shoot with CamA's sound on the timeline as well.
const ShootRun& resultRun()
{
    // Built on first use and kept for the whole process, so the tests that call resultRun() share
    // one sync run. It is const because a change by one test would show in the others; tests
    // needing other settings call runShoot themselves.
    static const std::unique_ptr<ShootRun> run = [] {
        const auto& shoot = test::sharedSessionShoot();
        auto cameras = test::sessionCameras(shoot);
        cameras[0].audioTrack = true;
        return test::runShoot(test::sessionMasters(shoot, {"RecA", "RecB", "Lav", "Lav40"}, {"RecA"}), cameras,
                              "Shoot");
    }();
    return *run;
}

// The note of a clip placed by sound whose own timecode agrees to a fraction of a frame.
bool agreesNote(const std::string& note, const std::string& prefix)
{
    // An offset that rounds to zero keeps its sign in the text, so a sound match a hair before the
    // timecode reads -0.0. Both spellings count as agreement.
    return note == prefix + "agrees (+0.0 frames)" || note == prefix + "agrees (-0.0 frames)";
}

TEST(SyncResultShoot, PlacesEveryClipAsThePartsSay)
{
    const ShootRun& run = resultRun();
    const auto& shoot = test::sharedSessionShoot();
    const SessionResult& r = run.result;
    // Rows are compared with the result by position, so their order is part of the check: camera
    // by camera, and by clip within each camera. A clip that could not be synced still keeps its
    // row.
    struct Expected {
        const char* name;
        int camera;
        const char* method;
        std::string note; // "" with agree set: checked by agreesNote
        const char* agree;
        int64_t duration, timelineDuration;
        const char* track;
    };
    const char* off = "Own timecode is 3.0 s off, so the waveform is used";
    const Expected expected[] = {
        {"A001.mov", 0, "Waveform", "", "Own timecode ", 300, 300, "CamA"},
        {"A002.mov", 0, "Waveform", "", "LTC on track 1 ch 2 \u00b7 LTC ", 250, 250, "CamA"},
        {"A003.mov", 0, "Own timecode",
         "No waveform match \u00b7 No audio track to match \u00b7 placed by its own timecode", nullptr, 250, 250,
         "CamA"},
        {"A004.mov", 0, "Not synced", "No movie header (moov) found \u2014 not a finished MP4/MOV", nullptr, 0, 0, ""},
        {"B001.mov", 1, "Waveform", off, nullptr, 300, 300, "CamB"},
        {"B002.mov", 1, "Waveform", off, nullptr, 250, 250, "CamB"},
        {"B003.mov", 1, "Waveform", off, nullptr, 250, 250, "CamB"},
        // 50 fps on the 25 fps timeline: 500 of its own frames, 250 of the timeline's.
        {"C001.mov", 2, "Waveform", "", nullptr, 500, 250, "CamC"},
    };
    // This has to stop the test on a mismatch, since the loop below indexes the table with the
    // result's own positions.
    ASSERT_EQ(r.clips.size(), std::size(expected));
    for (size_t i = 0; i < r.clips.size(); ++i) {
        const Expected& e = expected[i];
        const PlacedClip& clip = r.clips[i];
        SCOPED_TRACE(e.name);
        EXPECT_EQ(clip.url.filename(), e.name);
        EXPECT_EQ(clip.camera, e.camera);
        EXPECT_EQ(clip.method, e.method);
        if (e.agree)
            EXPECT_TRUE(agreesNote(clip.note, e.agree)) << clip.note;
        else
            EXPECT_EQ(clip.note, e.note);
        EXPECT_EQ(clip.duration, e.duration);
        EXPECT_EQ(clip.timelineDuration, e.timelineDuration);
        EXPECT_EQ(clip.track, e.track);
        const auto& truth = shoot.clip(e.name);
        // An unsynced clip has no record frame, and the checks further down dereference both
        // recordFrame and exact, so the loop moves on here.
        if (std::string(e.method) == "Not synced") {
            EXPECT_FALSE(clip.recordFrame);
            continue;
        }
        ASSERT_TRUE(clip.recordFrame);
        // recordFrame is the true start rounded to a whole timeline frame, while exact keeps the
        // fraction. The 0.05 frame allowed for exact is 2 ms at 25 fps.
        EXPECT_EQ(*clip.recordFrame, std::llround(*truth.trueLabel * 25));
        ASSERT_TRUE(clip.exact);
        EXPECT_NEAR(*clip.exact, *truth.trueLabel * 25, 0.05);
        // mediaStart counts timeline frames, not the clip's own: the camera label becomes seconds
        // at the clip's rate, then is multiplied by 25. A label of 500 frames at 50 fps is 10 s,
        // so 250. Without camera timecode the media starts at 0.
        if (truth.cameraTC)
            EXPECT_EQ(clip.mediaStart,
                      std::llround(Timecode::labelSeconds(truth.rate, false, double(truth.cameraTC->frames)) * 25));
        else
            EXPECT_EQ(clip.mediaStart, 0);
    }
    // The failed clip is reported by name but not dropped: it remains among the eight clips and is
    // the one that unplacedClips() returns.
    EXPECT_EQ(r.issues, std::vector<std::string>{"1 clip(s) could not be synced and are left out: A004.mov"});
    EXPECT_EQ(r.unplacedClips().size(), 1u);
}

TEST(SyncResultShoot, OrdersTheVideoTracksAndAddsCameraSound)
{
    const ShootRun& run = resultRun();
    const SessionResult& r = run.result;
    // The seconds fit the mean length of a camera's placed clips: CamA has 300 + 250 + 250 = 800
    // frames over three clips, 10.67 s, shown as 11. A004 was not placed and does not count, here
    // or in the track sizes below.
    EXPECT_TRUE(run.recorder.logged("Video tracks, steadiest first: CamA (11 s), CamB (11 s), CamC (10 s)"));
    std::vector<std::pair<std::string, size_t>> tracks;
    for (const auto& t : r.videoTracks)
        tracks.emplace_back(t.name, t.clips.size());
    EXPECT_EQ(tracks, (std::vector<std::pair<std::string, size_t>>{{"CamA", 3}, {"CamB", 3}, {"CamC", 1}}));

    // RecA's three kept channels, RecB, the two lavaliers, then CamA's sound
    // of A001 and A002 (A003 has none).
    std::vector<std::string> names;
    for (const auto& a : r.audio)
        names.push_back(a.trackName);
    EXPECT_EQ(names, (std::vector<std::string>{"T001 1", "T001 2", "T001 3", "T001", "LAV_001", "LAV_001", "CamA audio",
                                               "CamA audio"}));
    // Camera sound follows the six recorder items, so positions 6 and 7 are A001 and A002.
    const PlacedAudio& a1 = r.audio[6];
    const PlacedAudio& a2 = r.audio[7];
    EXPECT_EQ(a1.url.filename(), "A001.mov");
    EXPECT_EQ(a1.channels, std::vector<int>{0});
    EXPECT_EQ(a1.note, "");
    EXPECT_EQ(a1.method, "Camera sound (Waveform)");
    // Camera sound must sit exactly under its picture, so it takes over both the clip's whole
    // frame and its unrounded start.
    EXPECT_EQ(a1.recordFrame, *r.clips[0].recordFrame);
    EXPECT_DOUBLE_EQ(a1.trueStart, *r.clips[0].exact);
    EXPECT_DOUBLE_EQ(a1.mediaDuration, 300);
    EXPECT_EQ(a2.url.filename(), "A002.mov");
    EXPECT_EQ(a2.channels, std::vector<int>{0});
    // Channel lists count from 0 and notes from 1: "ch 2" is channel 1, which holds the LTC,
    // leaving channel 0 as the sound to keep.
    EXPECT_EQ(a2.note, "Timecode audio on track 1 ch 2 left out");
    EXPECT_EQ(a2.camera, 0);
}

TEST(SyncResultShoot, StartsOnTheMinuteAndEndsWithTheLastItem)
{
    const ShootRun& run = resultRun();
    const SessionResult& r = run.result;
    EXPECT_EQ(r.name, "Shoot");
    EXPECT_EQ(r.rate, (FrameRate{25, 1}));
    // Frames count from midnight, so 36000 s at 25 fps is 10:00:00:00.
    EXPECT_EQ(r.startFrame, 36000 * 25);
    // RecB runs longest: to 10:01:01.
    int64_t end = 0;
    // The end is rounded down to a whole frame. RecB is placed by sound, so its end can carry a
    // fraction of a frame, hence the tolerance of one frame below.
    for (const auto& a : r.audio)
        end = std::max(end, int64_t(std::floor(a.trueStart + a.mediaDuration)));
    EXPECT_EQ(r.endFrame, end);
    EXPECT_NEAR(double(r.endFrame), 36061 * 25, 1);
    EXPECT_TRUE(run.recorder.linesStarting("Timeline starts").empty());
    EXPECT_EQ(run.recorder.progress().back(), (std::pair<std::string, double>{"Done", 1.0}));
    EXPECT_FALSE(std::filesystem::exists(run.sync->state().mixFolder));
}

TEST(SyncResultShoot, ACameraThatRolledBeforeTheRecordersStartsTheTimelineAMinuteEarlier)
{
    const auto& shoot = test::earlyCameraShoot();
    auto run = test::runShoot(test::sessionMasters(shoot, {"RecA"}), test::sessionCameras(shoot), "Early");
    const SessionResult& r = run->result;
    ASSERT_EQ(r.clips.size(), 2u);
    EXPECT_EQ(r.clips[0].recordFrame, -100); // 23:59:56, four seconds before 00:00:00:00
    EXPECT_EQ(r.clips[1].recordFrame, 375);
    // The start goes down to the full minute even below zero: -100 becomes -1500, one minute
    // before midnight. Rounding toward zero would give 0 and cut off the first clip.
    EXPECT_EQ(r.startFrame, -1500);
    EXPECT_EQ(r.endFrame, 875);
    EXPECT_DOUBLE_EQ(r.audio[0].trueStart, 0);

    // With a fixed start everything moves by the same amount. The first item goes from -100 to
    // 90000 (3600 s at 25 fps), a shift of 90100, which takes the recorder from 0 to 90100 and
    // keeps it 100 frames behind the clip.
    auto atOneHour = test::runShoot(test::sessionMasters(shoot, {"RecA"}), test::sessionCameras(shoot), "Early",
                                    [](SessionSync& s) { s.timelineStart = TimelineStart::oneHour; });
    EXPECT_EQ(atOneHour->result.clips[0].recordFrame, 90000);
    EXPECT_EQ(atOneHour->result.audio[0].recordFrame, 90100);
    EXPECT_EQ(atOneHour->result.startFrame, 90000);
    EXPECT_TRUE(atOneHour->recorder.logged(
        "Timeline starts at 01:00:00:00: the first item is placed there (time of day is not used)"));
}

TEST(SyncResultShoot, TheClockCameraTimeOfDay)
{
    // CamB's clock is 3 s ahead: its clips land on their own timecode.
    const auto& shoot = test::sharedSessionShoot();
    auto run = test::runShoot(test::sessionMasters(shoot, {"RecA", "RecB"}, {"RecA"}), test::sessionCameras(shoot),
                              "CamB's time", [](SessionSync& s) { s.clockCamera = 1; });
    EXPECT_EQ(
        run->recorder.linesStarting("Timecode from"),
        std::vector<std::string>{"Timecode from CamB: its clips land on their own timecode (median of 3 clip(s))"});
    // Position 4 is B001, because CamA's four clips come first, the unsynced A004 included. The 3
    // s move it 75 frames later than its place by the recorders' clock.
    EXPECT_EQ(run->result.clips[4].recordFrame, std::llround((*shoot.clip("B001.mov").trueLabel + 3) * 25));
    EXPECT_EQ(run->result.startFrame, 36000 * 25); // RecA, moved 3 s later, still starts in that minute
}

TEST(SyncResultShoot, AcrossMidnightClipsStayOnTheSoundsDay)
{
    const auto& shoot = test::midnightShoot();
    auto run = test::runShoot(test::sessionMasters(shoot, {"RecA", "RecB", "Lav"}, {"RecA"}),
                              test::sessionCameras(shoot), "Midnight", [](SessionSync& s) { s.clockCamera = 0; });
    const SessionResult& r = run->result;
    // A003 has no sound; its own timecode reads 00:00:05 and it lands after
    // midnight on the sound clock, not a day earlier.
    const PlacedClip& a3 = r.clips[2];
    EXPECT_EQ(a3.method, "Own timecode");
    // The true label runs on past 86400 s, so the expected frame lies above 2160000. A clip put on
    // the wrong day would be off by exactly that many frames.
    EXPECT_EQ(a3.recordFrame, std::llround(*shoot.clip("A003.mov").trueLabel * 25));
    // CamA's clock, read on either side of midnight, moves nothing.
    EXPECT_EQ(
        run->recorder.linesStarting("Timecode from"),
        std::vector<std::string>{"Timecode from CamA: its clips land on their own timecode (median of 2 clip(s))"});
    EXPECT_EQ(r.clips[0].recordFrame, std::llround(*shoot.clip("A001.mov").trueLabel * 25));
    // Integer division rounds down to the minute, 1500 frames: 86385 s is frame 2159625, which
    // gives 1439 whole minutes and frame 2158500, or 23:59:00:00.
    EXPECT_EQ(r.startFrame, 86385 * 25 / 1500 * 1500);
}

} // namespace
} // namespace kn
