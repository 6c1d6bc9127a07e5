// The placement of the generated session shoot: the second recorder lined up
// by sound, camera clocks judged, audio items placed; two recorders writing
// the same file names, and a shoot across midnight.

#include <gtest/gtest.h>

#include <cmath>

#include "ShootRuns.h"

namespace kn {
namespace {

using test::fullRun;
using test::ShootRun;

TEST(PlacementShoot, LinesUpTheSecondRecorderByItsSound)
{
    const ShootRun& run = fullRun();
    const SyncState& s = run.sync->state();
    ASSERT_EQ(s.segmentShifts.size(), 2u);
    EXPECT_EQ(s.segmentShifts[0], 0);
    EXPECT_NEAR(s.segmentShifts[1], 0.040, 0.0005);
    EXPECT_EQ(s.segmentNotes[0], "Master audio (its own timecode)");
    EXPECT_EQ(s.segmentNotes[1], "Waveform: +40.0 ms against its own timecode (3 of 3 checks agree)");
    // One frame off at 25 fps is no news.
    EXPECT_TRUE(run.recorder.linesStarting("T001: its timecode is").empty());

    // The other way round, the offset turns negative.
    auto reverse = run.sync->refineMasterAgainstMaster(1, 0);
    ASSERT_TRUE(reverse);
    EXPECT_NEAR(reverse->offset, -0.040, 0.0005);
    EXPECT_EQ(reverse->checks, 3);
}

TEST(PlacementShoot, JudgesEachCameraClockBySound)
{
    const ShootRun& run = fullRun();
    EXPECT_TRUE(run.recorder.logged("CamA: its own timecode agrees with the audio, so it is real timecode"));
    EXPECT_TRUE(run.recorder.logged(
        "CamB: its own clock is -3.00 s off the sound but steady, so it places clips without shared sound"));
    EXPECT_TRUE(run.recorder.linesStarting("CamC").empty());
    EXPECT_EQ(run.sync->cameraVerdict(1), (SessionSync::CameraVerdict{false, true, false, true}));
}

TEST(PlacementShoot, PlacesTheRecordersAndTheLavaliers)
{
    const ShootRun& run = fullRun();
    const auto& shoot = test::sharedSessionShoot();
    const auto& recA = shoot.recorder("RecA");
    for (size_t i = 0; i < 3; ++i) {
        const PlacedAudio& item = run.audio(recA.path, i);
        EXPECT_EQ(item.trackName, "T001 " + std::to_string(i + 1));
        EXPECT_EQ(item.channels, std::vector<int>{int(i)});
        EXPECT_EQ(item.note, "Channel 4, 5, 6 left out (silent or timecode)");
        EXPECT_EQ(item.method, "Master audio (its own timecode)");
        EXPECT_DOUBLE_EQ(item.trueStart, 25 * recA.trueLabel);
    }
    const auto& recB = shoot.recorder("RecB");
    const PlacedAudio& b = run.audio(recB.path);
    EXPECT_EQ(b.trackName, "T001");
    EXPECT_EQ(b.channels, (std::vector<int>{0, 1}));
    EXPECT_NEAR(b.mediaStart, 25 * (recB.trueLabel - 0.040), 1e-6);
    EXPECT_NEAR(b.trueStart, 25 * recB.trueLabel, 0.0125);
    EXPECT_EQ(b.bin, "Master Audio");

    for (const char* name : {"Lav", "Lav40"}) {
        const auto& lav = shoot.recorder(name);
        const PlacedAudio& item = run.audio(lav.path);
        const ClipResult& r = run.analysed(lav.path);
        EXPECT_EQ(item.method, "Waveform (no timecode, " + std::to_string(int(std::lround(r.confidence * 100))) + "%)");
        EXPECT_EQ(item.bin, "Audio - " + std::string(name));
        EXPECT_EQ(item.trackName, "LAV_001");
        EXPECT_NEAR(item.trueStart, 25 * lav.trueLabel, 0.05) << name;
        EXPECT_DOUBLE_EQ(item.mediaStart, 0);
    }
    // The 40 ppm clock is measured, but over 40 s it adds up to far less than
    // half a frame, so the recording is not moved for its middle.
    const ClipResult& drifting = run.analysed(shoot.recorder("Lav40").path);
    ASSERT_TRUE(drifting.driftPPM);
    EXPECT_GT(*drifting.driftPPM, 15);
    EXPECT_LT(*drifting.driftPPM, 65);
    EXPECT_EQ(run.audio(shoot.recorder("Lav40").path).note, "");
    EXPECT_TRUE(run.result.unplacedAudio.empty());
}

TEST(PlacementShoot, TwoRecordersWithTheSameFileNamesKeepTheirOwnShifts)
{
    const ShootRun& run = fullRun();
    const auto& shoot = test::sharedSessionShoot();
    const auto& segments = run.sync->segments();
    ASSERT_EQ(segments.size(), 2u);
    ASSERT_EQ(segments[0]->displayName(), segments[1]->displayName());
    // B003 rolled after RecA had stopped: only RecB, whose timecode is 40 ms
    // behind, holds its sound.
    const auto& clip = shoot.clip("B003.mov");
    const ClipResult& r = run.analysed(clip.path);
    EXPECT_EQ(run.sync->segmentOf(r), 1u);
    EXPECT_EQ(r.masterSegment, segments[1]->id);
    const auto start = run.sync->matchedStart(r);
    ASSERT_TRUE(start);
    EXPECT_NEAR(*start, *clip.trueLabel, 0.002);
    // Its match by RecB's own timecode is the 40 ms its segment shift mends.
    EXPECT_NEAR(*r.matchedLabel, *clip.trueLabel - 0.040, 0.002);
}

TEST(PlacementShoot, AcrossMidnightCameraClocksStillAgreeWithTheSound)
{
    const auto& shoot = test::midnightShoot();
    auto run = test::runShoot(test::sessionMasters(shoot, {"RecA", "RecB", "Lav"}, {"RecA"}),
                              test::sessionCameras(shoot), "Midnight");
    EXPECT_TRUE(run->recorder.logged("CamA: its own timecode agrees with the audio, so it is real timecode"));
    EXPECT_TRUE(run->recorder.logged(
        "CamB: its own clock is -3.00 s off the sound but steady, so it places clips without shared sound"));
    // The clock runs on past midnight, the cameras' timecode starts again at 0.
    const auto& a2 = shoot.clip("A002.mov");
    ASSERT_GT(*a2.trueLabel, 86400);
    const auto start = run->sync->matchedStart(run->analysed(a2.path));
    ASSERT_TRUE(start);
    EXPECT_NEAR(*start, *a2.trueLabel, 0.045);
    EXPECT_NEAR(*run->analysed(a2.path).clockSeconds, *a2.trueLabel - 86400, 1e-6);
    EXPECT_NEAR(run->sync->state().segmentShifts[1], 0.040, 0.0005);
}

TEST(PlacementShoot, AcrossMidnightCamerasGiveTheSoundReferenceItsTimeOfDay)
{
    const auto& shoot = test::midnightShoot();
    auto run = test::runShoot(test::sessionMasters(shoot, {"Lav"}), test::sessionCameras(shoot, {"CamA", "CamC"}),
                              "Midnight, lavalier only");
    // A001 before midnight and A002 after it agree once their differences are
    // taken on the same day. The cameras give the time of day, and the sound
    // reference starts on the first day whatever its file time: everything on
    // one clock that runs on past midnight, not a day off.
    EXPECT_TRUE(run->recorder.logged("Time of day taken from camera clocks: 2 clip(s) agree with the sound"));
    for (const char* name : {"A001.mov", "A002.mov", "C001.mov"}) {
        const auto& clip = shoot.clip(name);
        const auto start = run->sync->matchedStart(run->analysed(clip.path));
        ASSERT_TRUE(start) << name;
        EXPECT_NEAR(*start, *clip.trueLabel, 0.004) << name;
    }
    const auto& lav = shoot.recorder("Lav");
    const PlacedAudio& item = run->audio(lav.path);
    EXPECT_EQ(item.method, "Sound reference (no timecode)");
    EXPECT_NEAR(item.trueStart / 25, lav.trueLabel, 0.004);
}

} // namespace
} // namespace kn
