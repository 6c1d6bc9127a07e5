// Starts on the clock, the cameras' time of day with a sound reference, and
// the verdict on each camera's own clock, from injected analysis results.

#include <gtest/gtest.h>

#include <cmath>

#include "core/timecode/Timecode.h"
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

TEST(MatchedStart, ADropFrameLabelPastMidnightIsADayOfItsLabelsOn)
{
    // A 29.97 drop-frame recorder rolling from 86 390 s: a match 20 s in reads
    // a label just after its midnight, which comes 86 399.9136 s after the
    // one before, not 86 400 s.
    const FrameRate ntsc{30000, 1001};
    QuickSession q;
    q.addCamera("Cam", {"C1.mov"});
    q.row("Cam/C1.mov").rate = ntsc;
    q.addAudio("A/T001.WAV", TestWav().withReference(86390ull * 48000).withTimecodeRate("30000/1001").withTimecodeFlag("DF"));
    SessionSync& sync = q.make();
    sync.run();
    ASSERT_EQ(sync.segments().size(), 1u);
    const LabelClock clock{ntsc, true};
    ClipResult r(q.dir / "Cam/C1.mov");
    r.status = ClipResult::Status::matched;
    r.confidence = 0.9;
    r.masterSegment = sync.segments()[0]->id;
    r.offsetInMaster = 20;
    r.matchedClock = clock;
    r.matchedLabel = Timecode::labelSeconds(ntsc, true, (86410 - clock.daySeconds()) * ntsc.fps());
    ASSERT_LT(*r.matchedLabel, 11);
    EXPECT_NEAR(*sync.matchedStart(r), 86410, 1e-6);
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

// The label a clock shows at `real` seconds on a clock that runs on past
// midnight: its labels start again after each day of them.
double labelOf(const LabelClock& clock, double real)
{
    const double day = clock.daySeconds();
    const double inDay = real - std::floor(real / day) * day;
    return Timecode::labelSeconds(clock.rate, clock.dropFrame, inDay * clock.rate.fps());
}

TEST(CameraTimeOfDay, ReadsEachCamerasLabelsAsTheyCountAtItsRate)
{
    // Two clips heard 2 s and 6 s into a lavalier without timecode, their
    // cameras' LTC or own clock saying when (real seconds of the day): the
    // lavalier starts at that time of day, on the first day of the timeline's
    // labels, and the clips where their sound lies in it. The lavalier's bext
    // says it began at 10:00:00 but has no usable time reference, so its file
    // time is 10:00:00 of the timeline's labels: times more than half a day
    // from it are taken a day of their own labels away.
    const FrameRate ntsc{30000, 1001}, film{24000, 1001};
    const LabelClock ndf{ntsc, false}, df{ntsc, true}, filmClock{film, false};
    const double ndfDay = ndf.daySeconds(); // 86 486.4 s
    struct Case {
        const char* what;
        std::optional<LabelClock> ltc; // else the clips' own clocks give the time
        LabelClock own;
        double start; // real seconds of the day at the lavalier's first sample
        bool secondHasOwnClock = true;
        bool dropFrame = false; // the timeline's labels, by the cameras' vote
    };
    const Case cases[] = {
        {"29.97 non-drop LTC at 10:00:00:00", ndf, ndf, 36036},
        // The second camera's file has no timecode of its own, so the drop-frame
        // LTC outvotes the first one's non-drop file timecode.
        {"drop-frame LTC at 10:00:00;00 on a camera whose own timecode is non-drop", df, ndf, 35999.964, false, true},
        {"23.976 camera clocks at 10:00:00:00", std::nullopt, filmClock, 36036},
        {"LTC in the evening", ndf, ndf, 72072},
        {"LTC past 86 400 s, before the midnight of its labels", ndf, ndf, 86450},
        {"LTC just after midnight", ndf, ndf, 10},
        {"LTC just before midnight", ndf, ndf, ndfDay - 20},
        {"clocks just after midnight", std::nullopt, ndf, 10},
        {"clocks just before midnight", std::nullopt, ndf, ndfDay - 20},
        {"drop-frame LTC at 23:00, more than half a day from the file time", df, ndf, 82800, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const FrameRate rate = c.own.rate;
        const double fps = rate.fps();
        QuickSession q;
        q.addAudio("Lav/LAV1.WAV", TestWav().withFrames(10 * 48000).withReference(uint64_t{1} << 60));
        ASSERT_FALSE(WAVFile::open(q.masters[0].url)->timeReference());
        q.addCamera("Cam", {"C1.mov", "C2.mov"});
        const std::vector<std::pair<std::string, double>> clips = {{"Cam/C1.mov", 2.0}, {"Cam/C2.mov", 6.0}};
        for (const auto& [path, at] : clips)
            q.row(path).rate = rate;
        SessionSync& sync = q.make();
        // Heard where the lavalier's own start (its file time) puts them.
        sync.seams.analyse = [&](Engine& engine, const std::vector<ClipResult>& rows) {
            const MasterSegment& lav = *engine.timeline.segments.at(0);
            std::vector<ClipResult> out;
            for (const ClipResult& row : rows) {
                ClipResult r = row;
                for (const auto& [path, at] : clips) {
                    if (row.id != normalPath(q.dir / path))
                        continue;
                    r.status = ClipResult::Status::matched;
                    r.confidence = 0.9;
                    r.duration = 3;
                    r.master = lav.displayName();
                    r.masterSegment = lav.id;
                    r.offsetInMaster = at;
                    r.matchedLabel = engine.timeline.tcAt(lav, rate, at * double(lav.sampleRate)).labelSeconds;
                    if (path == clips[0].first || c.secondHasOwnClock) {
                        r.ownClock = c.own;
                        r.clockSeconds = labelOf(c.own, c.start + at);
                    }
                    if (c.ltc) {
                        r.ltcClock = c.ltc;
                        r.ltcSeconds = labelOf(*c.ltc, c.start + at);
                    }
                }
                out.push_back(r);
            }
            return out;
        };
        const SessionResult result = sync.run();
        EXPECT_TRUE(q.recorder.logged(std::string("Time of day taken from camera ") +
                                      (c.ltc ? "LTC timecode" : "clocks") + ": 2 clip(s) agree with the sound"));
        ASSERT_EQ(result.rate, rate);
        EXPECT_EQ(result.dropFrame, c.dropFrame);
        ASSERT_EQ(result.audio.size(), 1u);
        EXPECT_EQ(result.audio[0].method, "Sound reference (no timecode)");
        EXPECT_NEAR(result.audio[0].trueStart, c.start * fps, 1e-3);
        ASSERT_EQ(result.clips.size(), 2u);
        for (size_t i = 0; i < clips.size(); ++i) {
            ASSERT_TRUE(result.clips[i].exact) << clips[i].first;
            EXPECT_NEAR(*result.clips[i].exact, (c.start + clips[i].second) * fps, 1e-3) << clips[i].first;
        }
    }
}

TEST(TimelineLabels, DropFrameByTheClockElseByMostCameras)
{
    const FrameRate ntsc{30000, 1001}, fast{60000, 1001}, r30{30, 1};
    enum class Clock { none, drop2997, plain2997, pal };
    struct Clip {
        FrameRate rate;
        std::optional<bool> ownDrop = std::nullopt; // the file's own timecode, counted drop frame or not
        std::optional<bool> ltcDrop = std::nullopt;
    };
    struct Case {
        const char* what;
        Clock clock; // none: a lavalier without timecode is the sound reference
        std::vector<Clip> clips;
        bool dropFrame;
    };
    const Case cases[] = {
        {"a drop-frame clock over non-drop cameras", Clock::drop2997, {{ntsc, false}, {ntsc, false}}, true},
        {"a non-drop clock over drop-frame cameras", Clock::plain2997, {{ntsc, true}, {ntsc, true}}, false},
        {"a 25 fps clock leaves it to the cameras",
         Clock::pal,
         {{ntsc, true}, {ntsc, true}, {ntsc, false}},
         true},
        {"no clock: most cameras count drop frame", Clock::none, {{ntsc, true}, {ntsc, true}, {ntsc, false}}, true},
        {"no clock, the cameras split evenly", Clock::none, {{ntsc, true}, {ntsc, false}}, false},
        {"one drop-frame camera among two non-drop", Clock::none, {{ntsc, true}, {ntsc, false}, {ntsc, false}}, false},
        {"LTC votes too", Clock::none, {{ntsc, false, true}, {ntsc, std::nullopt, true}}, true},
        {"59.94 clocks do not vote on a 29.97 timeline",
         Clock::none,
         {{ntsc, false}, {ntsc}, {ntsc}, {fast, true}, {fast, true}},
         false},
        {"a 30 fps timeline drops nothing",
         Clock::none,
         {{r30}, {r30}, {r30}, {ntsc, true}, {ntsc, true}},
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QuickSession q;
        const TestWav clock = TestWav().withReference(36000ull * 48000);
        switch (c.clock) {
        case Clock::none:
            q.addAudio("Lav/LAV1.WAV", TestWav());
            break;
        case Clock::drop2997:
            q.addAudio("A/T001.WAV", TestWav(clock).withTimecodeRate("30000/1001").withTimecodeFlag("DF"));
            break;
        case Clock::plain2997:
            q.addAudio("A/T001.WAV", TestWav(clock).withTimecodeRate("30000/1001").withTimecodeFlag("NDF"));
            break;
        case Clock::pal:
            q.addAudio("A/T001.WAV", TestWav(clock).withTimecodeRate("25/1"));
            break;
        }
        std::vector<std::string> names;
        for (size_t i = 0; i < c.clips.size(); ++i)
            names.push_back("C" + std::to_string(i) + ".mov");
        q.addCamera("Cam", names);
        for (size_t i = 0; i < c.clips.size(); ++i) {
            const Clip& clip = c.clips[i];
            ClipResult& r = q.row("Cam/" + names[i]);
            r.rate = clip.rate;
            if (clip.ownDrop) {
                r.ownClock = LabelClock{clip.rate, *clip.ownDrop};
                r.clockSeconds = 36000;
            }
            if (clip.ltcDrop) {
                r.ltcClock = LabelClock{clip.rate, *clip.ltcDrop};
                r.ltcSeconds = 36000;
            }
        }
        const SessionResult result = q.make().run();
        EXPECT_EQ(result.dropFrame, c.dropFrame);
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

TEST(CameraVerdict, ACamerasOwnTimecodeIsReadAsItCountsAtItsRate)
{
    // A 29.97 non-drop clock from 23:59:40 (real 86 466.4 s); cameras whose
    // own timecode shows the clips' true times, counted non-drop or drop
    // frame, one of them after its midnight while the clock runs on.
    const FrameRate ntsc{30000, 1001};
    const LabelClock ndf{ntsc, false}, df{ntsc, true};
    const double start = ndf.daySeconds() - 20;
    QuickSession q;
    q.addAudio("A/T001.WAV", TestWav()
                                 .withFrames(60 * 48000)
                                 .withReference(uint64_t(std::llround(start * 48000)))
                                 .withTimecodeRate("30000/1001"));
    struct Camera {
        const char* name;
        LabelClock own;
        double at; // seconds into the clock of its first clip
    };
    const Camera cameras[] = {{"Plain", ndf, 2}, {"Drop", df, 4}, {"Midnight", ndf, 30}};
    for (const Camera& camera : cameras) {
        const std::string name = camera.name;
        q.addCamera(name, {"K1.mov", "K2.mov"});
        for (int i = 0; i < 2; ++i) {
            const std::string clip = name + "/K" + std::to_string(i + 1) + ".mov";
            const double real = start + camera.at + 10.0 * i;
            const double day = camera.own.daySeconds();
            ClipResult& r = q.matched(clip, Timecode::labelSeconds(ntsc, false, real * ntsc.fps()));
            r.rate = ntsc;
            r.duration = 3;
            r.matchedClock = ndf;
            r.ownClock = camera.own;
            r.clockSeconds = Timecode::labelSeconds(ntsc, camera.own.dropFrame,
                                                    (real - std::floor(real / day) * day) * ntsc.fps());
            q.row(clip).rate = ntsc;
        }
    }
    SessionSync& sync = q.make();
    sync.run();
    for (size_t k = 0; k < 3; ++k)
        EXPECT_EQ(sync.cameraVerdict(k), (Verdict{true, false, false, true})) << cameras[k].name;
    EXPECT_TRUE(q.recorder.linesStarting("Midnight: its own clock").empty());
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
