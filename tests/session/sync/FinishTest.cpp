// Finishing a run: where the timeline starts, the whole-timeline shift, the
// first and last frame, the left-out lists, "Done".

#include <gtest/gtest.h>

#include <cmath>

#include "core/timecode/Timecode.h"
#include "QuickSession.h"

namespace kn {
namespace {

using test::QuickSession;
using test::TestWav;

// A session whose only items are clips matched at these timeline frames (the
// clock on its own timecode but without a track of its own).
struct Frames {
    QuickSession q;
    FrameRate rate{25, 1};
    std::vector<std::string> names;
    Frames(const std::vector<double>& frames, FrameRate r = {25, 1}) : rate(r)
    {
        q.addAudio("A/T001.WAV", TestWav().withReference(0).withTimecodeRate("25/1"), std::nullopt, false);
        for (size_t i = 0; i < frames.size(); ++i)
            names.push_back("C" + std::to_string(i) + ".mov");
        q.addCamera("Cam", names);
        for (size_t i = 0; i < frames.size(); ++i) {
            ClipResult& r = q.matched("Cam/" + names[i], frames[i] / double(rate.nominal()));
            r.rate = rate;
            r.duration = 4;
            q.row("Cam/" + names[i]).rate = rate;
        }
    }
    SessionResult run(TimelineStart start)
    {
        SessionSync& sync = q.make();
        sync.timelineStart = start;
        return sync.run();
    }
};

TEST(Finish, FixedStartsPutTheFirstItemThere)
{
    Frames oneHour({1'000'000, 1'000'500});
    const SessionResult r = oneHour.run(TimelineStart::oneHour);
    EXPECT_EQ(r.startFrame, 90'000);
    EXPECT_EQ(r.clips[0].recordFrame, 90'000);
    EXPECT_EQ(r.clips[1].recordFrame, 90'500);
    EXPECT_DOUBLE_EQ(*r.clips[1].exact, 90'500);
    EXPECT_EQ(r.videoTracks[0].clips[1].recordFrame, 90'500);
    EXPECT_EQ(r.endFrame, 90'600);
    EXPECT_TRUE(oneHour.q.recorder.logged(
        "Timeline starts at 01:00:00:00: the first item is placed there (time of day is not used)"));

    Frames film({500, 900}, FrameRate{24000, 1001});
    EXPECT_EQ(film.run(TimelineStart::oneHour).startFrame, 86'400);

    // Nothing placed: no shift, start and end 0, the line still written.
    QuickSession empty;
    empty.addAudio("A/T001.WAV", TestWav().withReference(0), std::nullopt, false);
    empty.addCamera("Cam", {"C0.mov"});
    empty.row("Cam/C0.mov").status = ClipResult::Status::noMatch;
    SessionSync& sync = empty.make();
    sync.timelineStart = TimelineStart::zero;
    const SessionResult nothing = sync.run();
    EXPECT_EQ(nothing.startFrame, 0);
    EXPECT_EQ(nothing.endFrame, 0);
    EXPECT_TRUE(empty.recorder.logged(
        "Timeline starts at 00:00:00:00: the first item is placed there (time of day is not used)"));
}

TEST(Finish, AFixedStartPutsNoSoundBeforeIt)
{
    // The earliest item is a recording that starts 0.6 frame into timeline
    // frame 100 000 (1920 samples a frame at 48 kHz and 25 fps): the start
    // takes the frame it begins in, so its sound begins 0.6 frame after it.
    for (TimelineStart start : {TimelineStart::oneHour, TimelineStart::zero}) {
        QuickSession q;
        q.addAudio("A/T001.WAV", TestWav().withReference(100000ull * 1920 + 1152).withTimecodeRate("25/1"));
        q.addCamera("Cam", {"C0.mov"});
        q.matched("Cam/C0.mov", 100100.0 / 25);
        SessionSync& sync = q.make();
        sync.timelineStart = start;
        const SessionResult r = sync.run();
        const int64_t first = start == TimelineStart::oneHour ? 90000 : 0;
        EXPECT_EQ(r.startFrame, first);
        ASSERT_EQ(r.audio.size(), 1u);
        EXPECT_NEAR(r.audio[0].trueStart, double(first) + 0.6, 1e-6);
        EXPECT_EQ(r.audio[0].recordFrame, first + 1);
        EXPECT_EQ(r.clips[0].recordFrame, first + 100);
    }
}

TEST(Finish, ATimecodeStartIsTheMinuteBeforeTheFirstItem)
{
    EXPECT_EQ(Frames({1'000'000}).run(TimelineStart::timecode).startFrame, 999'000);
    EXPECT_EQ(Frames({1'000'000}).run(TimelineStart::timecode).endFrame, 1'000'100);
    // A camera that rolled before the recorders started at 00:00:00:00: the
    // timeline starts a minute before midnight, not after the clip.
    const SessionResult early = Frames({-100, 400}).run(TimelineStart::timecode);
    EXPECT_EQ(early.clips[0].recordFrame, -100);
    EXPECT_EQ(early.startFrame, -1500);
    EXPECT_EQ(Frames({-1500}).run(TimelineStart::timecode).startFrame, -1500);
    EXPECT_EQ(Frames({0}).run(TimelineStart::timecode).startFrame, 0);
}

// A clock camera whose matched clips carry their own time this many frames
// after their places.
std::pair<SessionResult, std::vector<std::string>> clockCamera(const std::vector<double>& framesAfter,
                                                               FrameRate rate = {25, 1})
{
    const double n = double(rate.nominal());
    QuickSession q;
    q.addAudio("A/T001.WAV", TestWav().withReference(36000ull * 48000).withTimecodeRate("25/1"), std::nullopt, false);
    std::vector<std::string> names;
    for (size_t i = 0; i < framesAfter.size(); ++i)
        names.push_back("C" + std::to_string(i) + ".mov");
    q.addCamera("Other", {"O1.mov"});
    q.addCamera("Clock", names);
    q.matched("Other/O1.mov", 36000).rate = rate;
    q.row("Other/O1.mov").rate = rate;
    for (size_t i = 0; i < framesAfter.size(); ++i) {
        const double t = 36100 + 10.0 * double(i);
        // An own clock 5 s off keeps the clips placed by sound.
        ClipResult& r = q.matched("Clock/" + names[i], t);
        r.clockSeconds = t + 5 + framesAfter[i] / n;
        r.rate = rate;
        q.row("Clock/" + names[i]).rate = rate;
    }
    SessionSync& sync = q.make();
    sync.clockCamera = 1;
    SessionResult result = sync.run();
    return {result, q.recorder.linesStarting("Timecode from")};
}

TEST(Finish, AClockCameraShiftsTheTimelineToItsOwnTimecode)
{
    struct Case {
        std::vector<double> framesAfter; // beyond the 5 s of the camera's clock
        FrameRate rate;
        int64_t shift;
        const char* line;
    };
    const Case cases[] = {
        {{2.2, 2.4, 3.1},
         {25, 1},
         127,
         "Timecode from Clock: its clips land on their own timecode (median of 3 clip(s))"},
        {{1, 2, 3, 4},
         {25, 1},
         128,
         "Timecode from Clock: its clips land on their own timecode (median of 4 clip(s); its clock wanders ±1.5 "
         "frames between clips, so some show it a little off)"},
        // 5 s less 2.5 frames at 20 fps (exact in a double): -2.5 rounds to -3.
        {{-102.5, -102.5},
         {20, 1},
         -3,
         "Timecode from Clock: its clips land on their own timecode (median of 2 clip(s))"},
    };
    for (const Case& c : cases) {
        auto [result, lines] = clockCamera(c.framesAfter, c.rate);
        const int64_t n = c.rate.nominal();
        EXPECT_EQ(lines, std::vector<std::string>{c.line});
        EXPECT_EQ(*result.clips[0].recordFrame, 36000 * n + c.shift) << c.line;
        EXPECT_EQ(result.startFrame, (36000 * n + c.shift) / (60 * n) * (60 * n));
    }

    // A clock camera placed only by its own timecode gives nothing to go by.
    QuickSession q;
    q.addAudio("A/T001.WAV", TestWav().withReference(36000ull * 48000).withTimecodeRate("25/1"));
    q.addCamera("Mute", {"M1.mov"});
    q.row("Mute/M1.mov").hasAudio = false;
    q.row("Mute/M1.mov").status = ClipResult::Status::failed;
    q.row("Mute/M1.mov").clockSeconds = 36010;
    SessionSync& sync = q.make();
    sync.clockCamera = 0;
    const SessionResult r = sync.run();
    EXPECT_EQ(r.clips[0].method, "Own timecode");
    EXPECT_TRUE(q.recorder.logged("Timecode from Mute: none of its clips has both timecode and a sound match, so the "
                                  "timeline keeps the master's clock"));
    EXPECT_EQ(r.clips[0].recordFrame, 36010 * 25);
}

TEST(Finish, AClockAudioFileShowsItsOwnTimecode)
{
    QuickSession q;
    q.addCamera("Cam", {"C1.mov"});
    q.matched("Cam/C1.mov", 36010);
    q.addAudio("A/T001.WAV", TestWav().withFrames(96000).withReference(36000ull * 48000).withTimecodeRate("25/1"),
               true);
    q.addAudio("B/T002.WAV", TestWav().withReference(36000ull * 48000 + 24000).withTimecodeRate("25/1"));
    q.addAudio("Lav/LAV.WAV", TestWav());
    q.matched("Lav/LAV.WAV", 36005);
    SessionSync& sync = q.make();
    sync.seams.masterCheck = [](SessionSync&, size_t, size_t) -> std::optional<MasterCheck> {
        return MasterCheck{0.080, 3, 3, 0}; // B's timecode is two frames behind
    };
    sync.clockAudio = q.masters[1].url;
    const SessionResult r = sync.run();
    EXPECT_TRUE(q.recorder.logged("Timecode from T002.WAV: the timeline shows its timecode"));
    EXPECT_EQ(r.clips[0].recordFrame, 36010 * 25 - 2);
    EXPECT_DOUBLE_EQ(r.audio[1].trueStart, r.audio[1].mediaStart);

    QuickSession lav;
    lav.addCamera("Cam", {"C1.mov"});
    lav.matched("Cam/C1.mov", 36010);
    lav.addAudio("A/T001.WAV", TestWav().withReference(36000ull * 48000).withTimecodeRate("25/1"));
    lav.addAudio("Lav/LAV.WAV", TestWav());
    lav.matched("Lav/LAV.WAV", 36005);
    SessionSync& noTimecode = lav.make();
    noTimecode.clockAudio = lav.masters[1].url;
    const SessionResult kept = noTimecode.run();
    EXPECT_TRUE(lav.recorder.logged("Timecode from LAV.WAV: it has no timecode or is not on the timeline, so the "
                                    "timeline keeps the master's clock"));
    EXPECT_EQ(kept.clips[0].recordFrame, 36010 * 25);

    // Of a file cut into pieces, only the first piece counts.
    PlacedAudio later, first;
    later.url = first.url = q.masters[1].url;
    later.piece = 1;
    later.mediaStart = first.mediaStart = 1000;
    later.trueStart = 1010;
    first.trueStart = 1004;
    sync.state().audio = {later, first};
    const SessionResult again = sync.finish();
    EXPECT_DOUBLE_EQ(again.audio[1].trueStart, 1000);
    EXPECT_DOUBLE_EQ(again.audio[0].trueStart, 1006);

    // After midnight its timecode starts again at 0 while the clock runs on:
    // placed a day and two frames after its own timecode, it moves the
    // timeline two frames, not a day.
    first.mediaStart = 500;
    first.trueStart = 500 + 25 * 86400 + 2;
    sync.state().audio = {first};
    EXPECT_DOUBLE_EQ(sync.finish().audio[0].trueStart, 500 + 25 * 86400);
}

// The label a clock shows at real seconds on a clock that runs on past
// midnight: its labels start again after each day of them.
double labelOf(const LabelClock& clock, double real)
{
    const double day = clock.daySeconds();
    return Timecode::labelSeconds(clock.rate, clock.dropFrame,
                                  (real - std::floor(real / day) * day) * clock.rate.fps());
}

TEST(Finish, AClockCameraAtAnotherRateReadsItsLabelsAsTheyCount)
{
    // A 29.97 non-drop clock master from `start`, a clock camera whose three
    // clips are heard 2, 6 and 10 s into it and whose own time (LTC, else its
    // file's timecode) lies 2 frames after: the timeline moves 2 frames,
    // whichever way the labels count and also when the camera's labels have
    // started again at midnight while the clock runs on.
    const FrameRate ntsc{30000, 1001};
    const LabelClock ndf{ntsc, false}, df{ntsc, true};
    const double fps = ntsc.fps();
    struct Case {
        const char* what;
        std::optional<LabelClock> ltc;
        LabelClock own;
        double start; // real seconds
    };
    const double midnight = ndf.daySeconds() - 5;
    const Case cases[] = {
        {"non-drop LTC at 10:00:00:00", ndf, ndf, 36036},
        {"drop-frame LTC, the file's timecode non-drop", df, ndf, 36036},
        {"its own non-drop timecode", std::nullopt, ndf, 36036},
        {"non-drop LTC past midnight", ndf, ndf, midnight},
        {"drop-frame LTC past midnight", df, ndf, midnight},
        {"its own non-drop timecode past midnight", std::nullopt, ndf, midnight},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QuickSession q;
        q.addAudio("A/T001.WAV",
                   TestWav().withReference(uint64_t(std::llround(c.start * 48000))).withTimecodeRate("30000/1001"),
                   std::nullopt, false);
        const std::vector<std::string> names = {"C0.mov", "C1.mov", "C2.mov"};
        q.addCamera("Clock", names);
        for (size_t i = 0; i < names.size(); ++i) {
            const double real = c.start + 2 + 4.0 * double(i);
            const double own = real + 2 / fps;
            ClipResult& r = q.matched("Clock/" + names[i], Timecode::labelSeconds(ntsc, false, real * fps));
            r.rate = ntsc;
            r.matchedClock = ndf;
            r.duration = 3;
            r.ownClock = c.own;
            r.clockSeconds = labelOf(c.own, own);
            if (c.ltc) {
                r.ltcClock = c.ltc;
                r.ltcSeconds = labelOf(*c.ltc, own);
            }
            q.row("Clock/" + names[i]).rate = ntsc;
        }
        SessionSync& sync = q.make();
        sync.clockCamera = 0;
        const SessionResult result = sync.run();
        EXPECT_EQ(q.recorder.linesStarting("Timecode from"),
                  std::vector<std::string>{"Timecode from Clock: its clips land on their own timecode (median of 3 "
                                           "clip(s))"});
        ASSERT_EQ(result.clips.size(), 3u);
        EXPECT_EQ(result.clips[0].method, "Waveform");
        EXPECT_EQ(result.clips[0].recordFrame, std::llround((c.start + 2) * fps) + 2);
    }
}

TEST(Finish, AClockAudioFileLeavesWholeDaysOfItsOwnLabels)
{
    // Placed a day of its labels and two frames after its own timecode, a
    // 29.97 recorder moves the timeline two frames: its day is 86 486.4 s
    // when it counts every label (non-drop, or no flag stated), 86 399.9136 s
    // in drop frame.
    const FrameRate ntsc{30000, 1001};
    const double fps = ntsc.fps();
    struct Case {
        std::optional<std::string> flag;
        double day;
    };
    const Case cases[] = {{"NDF", 86486.4}, {std::nullopt, 86486.4}, {"DF", 86399.9136}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.flag.value_or("no flag"));
        QuickSession q;
        q.addCamera("Cam", {"C1.mov"});
        q.row("Cam/C1.mov").rate = ntsc;
        q.addAudio("A/T001.WAV",
                   TestWav().withReference(36036ull * 48000).withTimecodeRate("30000/1001").withTimecodeFlag(c.flag));
        SessionSync& sync = q.make();
        sync.clockAudio = q.masters[0].url;
        sync.run();
        PlacedAudio first;
        first.url = q.masters[0].url;
        first.mediaStart = 500;
        first.trueStart = 500 + fps * c.day + 2;
        sync.state().audio = {first};
        sync.state().clips.clear();
        sync.state().videoTracks.clear();
        EXPECT_NEAR(sync.finish().audio[0].trueStart, 500 + fps * c.day, 1e-6);
    }
}

// Clips at 29.97 matched at 10:00:00;00 and a second later, whose cameras'
// own timecode counts drop frame or not; the clock's timecode is at 25 fps,
// so the cameras say how the timeline's labels count.
std::pair<SessionResult, std::vector<std::string>> cameraLabels(bool dropFrame, TimelineStart start)
{
    const FrameRate ntsc{30000, 1001};
    QuickSession q;
    q.addAudio("A/T001.WAV", TestWav().withReference(0).withTimecodeRate("25/1"), std::nullopt, false);
    q.addCamera("Cam", {"C0.mov", "C1.mov"});
    for (int i = 0; i < 2; ++i) {
        const std::string clip = "Cam/C" + std::to_string(i) + ".mov";
        // A label of the timeline's own timecode: read as its labels count.
        ClipResult& r = q.matched(clip, Timecode::labelSeconds(ntsc, dropFrame, 1078920.0 + 30 * i));
        r.rate = ntsc;
        r.ownClock = LabelClock{ntsc, dropFrame};
        r.clockSeconds = 100; // far off: placed by sound
        q.row(clip).rate = ntsc;
    }
    SessionSync& sync = q.make();
    sync.timelineStart = start;
    SessionResult result = sync.run();
    return {result, q.recorder.linesStarting("Timeline starts at")};
}

TEST(Finish, ADropFrameTimelineStartsOnItsOwnLabels)
{
    auto [drop, dropLines] = cameraLabels(true, TimelineStart::timecode);
    EXPECT_TRUE(drop.dropFrame);
    EXPECT_EQ(drop.clips[0].recordFrame, 1078920);
    EXPECT_EQ(drop.startFrame, 1078920); // 10:00:00;00, a whole minute of drop-frame labels
    auto [plain, plainLines] = cameraLabels(false, TimelineStart::timecode);
    EXPECT_FALSE(plain.dropFrame);
    EXPECT_EQ(plain.startFrame, 1078200); // 09:59:24:00 counted at 30

    auto [dropHour, dropHourLines] = cameraLabels(true, TimelineStart::oneHour);
    EXPECT_EQ(dropHour.startFrame, 107892);
    EXPECT_EQ(dropHour.clips[0].recordFrame, 107892);
    EXPECT_EQ(dropHourLines, std::vector<std::string>{"Timeline starts at 01:00:00;00: the first item is placed "
                                                      "there (time of day is not used)"});
    auto [plainHour, plainHourLines] = cameraLabels(false, TimelineStart::oneHour);
    EXPECT_EQ(plainHour.startFrame, 108000);
    EXPECT_EQ(plainHourLines, std::vector<std::string>{"Timeline starts at 01:00:00:00: the first item is placed "
                                                       "there (time of day is not used)"});
}

TEST(Finish, ListsWhatWasLeftOutAndReportsDone)
{
    QuickSession q;
    q.addAudio("A/T001.WAV", TestWav().withReference(36000ull * 48000).withTimecodeRate("25/1"));
    q.addAudio("Lav/LAV1.WAV", TestWav());
    q.addAudio("Lav2/LAV2.WAV", TestWav());
    q.addCamera("Cam", {"a.mov", "b.mov", "ok.mov", "c.mov"});
    for (const char* name : {"Cam/a.mov", "Cam/b.mov", "Cam/c.mov"})
        q.row(name).status = ClipResult::Status::noMatch;
    q.matched("Cam/ok.mov", 36001);
    SessionSync& sync = q.make();
    const SessionResult r = sync.run();
    EXPECT_EQ(r.issues, (std::vector<std::string>{
                            "3 clip(s) could not be synced and are left out: a.mov, b.mov, c.mov",
                            "2 audio file(s) without timecode could not be placed: LAV1.WAV, LAV2.WAV",
                        }));
    EXPECT_EQ(r.unplacedClips().size(), 3u);
    EXPECT_EQ(r.unplacedAudio.size(), 2u);
    EXPECT_EQ(q.recorder.progress().back(), (std::pair<std::string, double>{"Done", 1.0}));
    EXPECT_FALSE(std::filesystem::exists(sync.state().mixFolder));
    EXPECT_EQ(r.name, "Quick");
    EXPECT_EQ(r.rate, (FrameRate{25, 1}));
}

} // namespace
} // namespace kn
