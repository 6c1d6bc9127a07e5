// Starts on the clock, the cameras' time of day with a sound reference, and
// the verdict on each camera's own clock, from injected analysis results.

#include <gtest/gtest.h>

#include <cmath>

#include "QuickSession.h"

namespace kn {
namespace {

using test::QuickSession;
using test::TestWav;
using Verdict = SessionSync::CameraVerdict;

const TestWav kClock = TestWav().withReference(36000ull * 48000).withTimecodeRate("25/1");

TEST(MatchedStart, CountsConfidentMatchesAndAddsShifts)
{
    QuickSession q;
    q.addCamera("CamA", {"A001.mov"});
    q.addAudio("A/T001.WAV", kClock);
    q.addAudio("B/T001.WAV", TestWav().withReference(36005ull * 48000).withTimecodeRate("25/1"));
    StampSettings settings;
    settings.masterOffsetFrames = 5; // 0.2 s at 25 fps
    SessionSync& sync = q.make(settings);
    sync.run();
    ASSERT_EQ(sync.segments().size(), 2u);
    sync.state().segmentShifts = {0.5, 0.25};

    ClipResult r(q.dir / "CamA/A001.mov");
    r.status = ClipResult::Status::matched;
    r.confidence = 0.6; // exactly the threshold
    r.matchedLabel = 100;
    r.master = "nowhere";
    EXPECT_DOUBLE_EQ(*sync.matchedStart(r), 100.2);
    r.master = "T001"; // both segments are called so: the first one
    EXPECT_DOUBLE_EQ(*sync.matchedStart(r), 100.7);
    r.masterSegment = sync.segments()[1]->id; // the identity wins over the name
    EXPECT_DOUBLE_EQ(*sync.matchedStart(r), 100.45);
    sync.state().clockShift = 3;
    EXPECT_DOUBLE_EQ(*sync.matchedStart(r), 103.45);

    ClipResult low = r;
    low.status = ClipResult::Status::low;
    low.confidence = 0.95;
    EXPECT_FALSE(sync.matchedStart(low));
    ClipResult below = r;
    below.confidence = 0.599;
    EXPECT_FALSE(sync.matchedStart(below));
    // At the threshold up to rounding still counts: a hair below it too.
    ClipResult rounded = r;
    rounded.confidence = std::nextafter(0.6, 0.0);
    EXPECT_TRUE(sync.matchedStart(rounded));
    ClipResult unlabelled = r;
    unlabelled.matchedLabel.reset();
    EXPECT_FALSE(sync.matchedStart(unlabelled));
    ClipResult stamped = r;
    stamped.status = ClipResult::Status::stamped;
    EXPECT_TRUE(sync.matchedStart(stamped));
}

TEST(MatchedStart, InASoundReferenceTheSecondsSinceItsStartPassAsTheyAre)
{
    // At 23.976 an hour into the lavalier lies 86313.6 frames after its
    // start, where its item's sound is, not 86400 frames of label time.
    const FrameRate film{24000, 1001};
    QuickSession q;
    q.addAudio("Lav/LAV1.WAV", TestWav());
    q.addCamera("Cam", {"C1.mov"});
    q.row("Cam/C1.mov").rate = film;
    SessionSync& sync = q.make();
    sync.run();
    ASSERT_EQ(sync.state().timelineRate, film);
    ASSERT_EQ(sync.segments().size(), 1u);
    const MasterSegment& lav = *sync.segments()[0];
    const double start = sync.engine()->timeline.tcAt(lav, film, 0).labelSeconds;
    ClipResult r(q.dir / "Cam/C1.mov");
    r.status = ClipResult::Status::matched;
    r.confidence = 0.9;
    r.matchedLabel = start + 3600;
    r.masterSegment = lav.id;
    ASSERT_EQ(sync.state().audio.size(), 1u);
    EXPECT_NEAR(*sync.matchedStart(r) * film.fps() - sync.state().audio[0].trueStart, 3600 * film.fps(), 1e-6);
}

// A run on a lavalier without timecode, so that the cameras give the time of day.
struct SoundReference {
    QuickSession q;
    SoundReference() { q.addAudio("Lav/LAV1.WAV", TestWav()); }
    // A clip at sound label t (seconds) with its own times.
    ClipResult& clip(const std::string& path, double t, std::optional<double> ltc, std::optional<double> clock)
    {
        ClipResult& r = q.matched(path, t);
        r.ltcSeconds = ltc;
        r.clockSeconds = clock;
        return r;
    }
};

TEST(CameraTimeOfDay, TakesTheShiftMostClipsAgreeOn)
{
    struct Case {
        const char* what;
        std::vector<std::pair<std::optional<double>, std::optional<double>>> offsets; // (LTC, clock) - sound
        double shift;
        const char* line;
    };
    const Case cases[] = {
        {"three LTC clips agree",
         {{10.00, {}}, {10.04, {}}, {10.08, {}}, {12.00, {}}},
         10.04,
         "Time of day taken from camera LTC timecode: 3 clip(s) agree with the sound"},
        {"one LTC clip and three clocks",
         {{5.0, {}}, {{}, 5.0}, {{}, 5.04}, {{}, 4.96}},
         5.0,
         "Time of day taken from camera clocks: 4 clip(s) agree with the sound"},
        {"two clips half a second apart",
         {{{}, 1.0}, {{}, 1.5}},
         0,
         "No camera timecode agrees with the sound on two clips, so the timeline runs on the reference "
         "recording's file time"},
        {"across midnight: 23:59:50 and 00:00:20 on a clock that went on",
         {{{}, -3600.0}, {{}, -3600.0 - 86400}},
         -3600,
         "Time of day taken from camera clocks: 2 clip(s) agree with the sound"},
    };
    for (const Case& c : cases) {
        SoundReference s;
        std::vector<std::string> names;
        for (size_t i = 0; i < c.offsets.size(); ++i)
            names.push_back("C" + std::to_string(i) + ".mov");
        s.q.addCamera("Cam", names);
        for (size_t i = 0; i < c.offsets.size(); ++i) {
            const double t = 89990 + 30.0 * double(i);
            const auto& [ltc, clock] = c.offsets[i];
            s.clip("Cam/" + names[i], t, ltc ? std::optional(t + *ltc) : std::nullopt,
                   clock ? std::optional(t + *clock) : std::nullopt);
        }
        SessionSync& sync = s.q.make();
        sync.run();
        EXPECT_NEAR(sync.state().clockShift, c.shift, 1e-9) << c.what;
        EXPECT_TRUE(s.q.recorder.logged(c.line)) << c.what;
    }
}

TEST(CameraTimeOfDay, OnlyWithASoundReference)
{
    QuickSession q;
    q.addAudio("A/T001.WAV", kClock);
    q.addCamera("Cam", {"C1.mov", "C2.mov"});
    q.matched("Cam/C1.mov", 36010).ltcSeconds = 36020;
    q.matched("Cam/C2.mov", 36040).ltcSeconds = 36050;
    SessionSync& sync = q.make();
    sync.run();
    EXPECT_EQ(sync.state().clockShift, 0);
    EXPECT_TRUE(q.recorder.linesStarting("Time of day").empty());
    EXPECT_TRUE(q.recorder.linesStarting("No camera timecode").empty());
}

TEST(CameraVerdict, RealTimecodeSteadyClockOrJamSynced)
{
    QuickSession q;
    q.addAudio("A/T001.WAV", kClock);
    q.addCamera("Real", {"R1.mov", "R2.mov"});
    q.addCamera("Steady", {"S1.mov", "S2.mov", "S3.mov"});
    q.addCamera("Silent", {"J1.mov", "J2.mov"});
    q.addCamera("Nothing", {"N1.mov"});
    q.addCamera("Even", {"E1.mov", "E2.mov"});
    q.addCamera("Midnight", {"M1.mov", "M2.mov"});
    q.addCamera("Near", {"N1.mov", "N2.mov"});
    q.matched("Real/R1.mov", 36010).clockSeconds = 36010.04;
    q.matched("Real/R2.mov", 36040).clockSeconds = 36040;
    q.matched("Steady/S1.mov", 36100).clockSeconds = 36103;
    q.matched("Steady/S2.mov", 36200).clockSeconds = 36203.04;
    q.matched("Steady/S3.mov", 36300); // no clock of its own
    for (const char* clip : {"Silent/J1.mov", "Silent/J2.mov"}) {
        ClipResult& r = q.row(clip);
        r.hasAudio = false;
        r.status = ClipResult::Status::failed;
    }
    q.row("Silent/J2.mov").clockSeconds = 37000;
    q.row("Nothing/N1.mov").hasAudio = false;
    q.matched("Even/E1.mov", 36500).clockSeconds = 36500 + 1.0 / 25;
    q.matched("Even/E2.mov", 36600).clockSeconds = 36600 + 3.0 / 25;
    // Sound past midnight on the master clock, camera clock wrapped at midnight.
    q.matched("Midnight/M1.mov", 86395).clockSeconds = 86395;
    q.matched("Midnight/M2.mov", 86410).clockSeconds = 10;
    // 2.8 frames off on both clips: steady, but no real timecode (2.5 frames at most).
    q.matched("Near/N1.mov", 36800).clockSeconds = 36800 + 2.8 / 25;
    q.matched("Near/N2.mov", 36900).clockSeconds = 36900 + 2.8 / 25;
    SessionSync& sync = q.make();
    sync.run();
    const std::vector<std::string> expected = {
        "Real: its own timecode agrees with the audio, so it is real timecode",
        "Steady: its own clock is -3.00 s off the sound but steady, so it places clips without shared sound",
        "Silent: no sound on its clips, so they are placed by their own timecode (not checked against the sound)",
        "Even: its own clock is -0.04 s off the sound but steady, so it places clips without shared sound",
        "Midnight: its own timecode agrees with the audio, so it is real timecode",
        "Near: its own clock is -0.11 s off the sound but steady, so it places clips without shared sound",
    };
    std::vector<std::string> verdicts;
    for (const auto& line : q.recorder.logLines())
        if (line.find(": its own") != std::string::npos || line.find(": no sound") != std::string::npos)
            verdicts.push_back(line);
    EXPECT_EQ(verdicts, expected);

    EXPECT_EQ(sync.cameraVerdict(0), (Verdict{true, false, false, true}));
    EXPECT_EQ(sync.cameraVerdict(1), (Verdict{false, true, false, true}));
    EXPECT_EQ(sync.cameraVerdict(2), (Verdict{false, false, true, true}));
    EXPECT_EQ(sync.cameraVerdict(3), (Verdict{false, false, false, false}));
    EXPECT_EQ(sync.cameraVerdict(4), (Verdict{false, true, false, true}));
    EXPECT_EQ(sync.cameraVerdict(5), (Verdict{true, false, false, true}));
    EXPECT_EQ(sync.cameraVerdict(6), (Verdict{false, true, false, true}));
}

} // namespace
} // namespace kn
