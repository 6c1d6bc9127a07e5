// Placing camera clips from injected analysis results: sound against LTC and
// the camera's own timecode, clips placed by timecode alone with their
// correction, drift, lengths.

#include <gtest/gtest.h>

#include <cmath>

#include "core/io/FileTimes.h"
#include "core/io/LocalTime.h"
#include "core/timecode/Timecode.h"
#include "session/sync/PlacementRules.h"
#include "QuickSession.h"

namespace kn {
namespace {

using test::QuickSession;
using test::TestWav;
using Prefer = StampSettings::SyncPreference;

const TestWav kClock = TestWav().withReference(36000ull * 48000).withTimecodeRate("25/1");

const PlacedClip& placed(const SessionResult& result, const std::string& name)
{
    for (const auto& clip : result.clips)
        if (clip.url.filename() == name)
            return clip;
    throw std::runtime_error("no clip " + name);
}

TEST(PlaceClips, SoundAgainstTimecode)
{
    struct Case {
        const char* what;
        Prefer prefer;
        double ltcFramesAfter; // the LTC time minus the sound start, in frames at 25 fps
        const char* method;
        int64_t recordFrame;
        const char* note;
    };
    const Case cases[] = {
        {"agrees, timecode preferred", Prefer::timecode, 1, "LTC", 900251,
         "LTC on track 1 ch 2 \u00b7 Waveform agrees (-1.0 frames)"},
        {"agrees, waveform preferred", Prefer::waveform, 1, "Waveform", 900250,
         "LTC on track 1 ch 2 \u00b7 LTC agrees (+1.0 frames)"},
        {"3 frames off", Prefer::timecode, 3, "Waveform", 900250,
         "LTC on track 1 ch 2 \u00b7 LTC is 3.0 frames off, so the waveform is used"},
        // Near the 2.5-frame edge, where 3 frames would already agree.
        {"2.8 frames off, timecode preferred", Prefer::timecode, 2.8, "Waveform", 900250,
         "LTC on track 1 ch 2 \u00b7 LTC is 2.8 frames off, so the waveform is used"},
        {"2.8 frames off, waveform preferred", Prefer::waveform, 2.8, "Waveform", 900250,
         "LTC on track 1 ch 2 \u00b7 LTC is 2.8 frames off, so the waveform is used"},
        {"30 frames off", Prefer::timecode, 30, "Waveform", 900250,
         "LTC on track 1 ch 2 \u00b7 LTC is 1.2 s off, so the waveform is used"},
        {"30 frames early", Prefer::waveform, -30, "Waveform", 900250,
         "LTC on track 1 ch 2 \u00b7 LTC is -1.2 s off, so the waveform is used"},
    };
    for (const Case& c : cases) {
        QuickSession q;
        q.addAudio("A/T001.WAV", kClock);
        q.addCamera("Cam", {"C1.mov"});
        ClipResult& r = q.matched("Cam/C1.mov", 36010);
        r.ltcSeconds = 36010 + c.ltcFramesAfter / 25;
        r.ltcNote = "LTC on track 1 ch 2";
        StampSettings settings;
        settings.prefer = c.prefer;
        const SessionResult result = q.make(settings).run();
        const PlacedClip& clip = placed(result, "C1.mov");
        EXPECT_EQ(clip.method, c.method) << c.what;
        EXPECT_EQ(clip.recordFrame, c.recordFrame) << c.what;
        EXPECT_EQ(clip.note, c.note) << c.what;
    }
}

TEST(PlaceClips, ExactlyTwoAndAHalfFramesAgree)
{
    // 2.5 frames at 20 fps is 0.125 s, a number a double holds exactly.
    QuickSession q;
    q.addAudio("A/T001.WAV", TestWav().withReference(36000ull * 48000).withTimecodeRate("20/1"));
    q.addCamera("Cam", {"C1.mov", "C2.mov"});
    for (const char* name : {"Cam/C1.mov", "Cam/C2.mov"})
        q.row(name).rate = FrameRate{20, 1};
    q.matched("Cam/C1.mov", 36010).ltcSeconds = 36010.125;
    q.matched("Cam/C2.mov", 36020).ltcSeconds = 36020.15;
    for (auto& [url, r] : q.verdicts) {
        r.rate = FrameRate{20, 1};
        r.duration = 5; // no overlap, whichever way they go
    }
    const SessionResult result = q.make().run();
    EXPECT_EQ(placed(result, "C1.mov").note, "LTC agrees (+2.5 frames)");
    EXPECT_EQ(placed(result, "C2.mov").note, "LTC is 3.0 frames off, so the waveform is used");

    // Under the timecode preference the clip exactly 2.5 frames off goes by its LTC.
    StampSettings settings;
    settings.prefer = Prefer::timecode;
    const SessionResult byTimecode = q.make(settings).run();
    const PlacedClip& c1 = placed(byTimecode, "C1.mov");
    EXPECT_EQ(c1.method, "LTC");
    EXPECT_EQ(c1.note, "Waveform agrees (-2.5 frames)");
    EXPECT_EQ(c1.recordFrame, 720203); // 36010.125 s at 20 fps, the half frame away from zero
    const PlacedClip& c2 = placed(byTimecode, "C2.mov");
    EXPECT_EQ(c2.method, "Waveform");
    EXPECT_EQ(c2.recordFrame, 720400);
}

TEST(PlaceClips, ByTimecodeAloneWithTheCorrectionTheSoundMeasured)
{
    QuickSession q;
    q.addAudio("A/T001.WAV", kClock);
    // A camera whose clock runs 3 s ahead: two clips heard, a third not.
    q.addCamera("Steady", {"S1.mov", "S2.mov", "S3.mov"});
    q.matched("Steady/S1.mov", 36100).clockSeconds = 36103;
    q.matched("Steady/S2.mov", 36200).clockSeconds = 36203;
    q.row("Steady/S3.mov").clockSeconds = 36303;
    q.row("Steady/S3.mov").status = ClipResult::Status::noMatch;
    q.row("Steady/S3.mov").note = "Sound not found in the master audio";
    // A camera that is not trusted: its own timecode places nothing.
    q.addCamera("Loose", {"L1.mov", "L2.mov"});
    q.row("Loose/L1.mov").clockSeconds = 36500;
    q.row("Loose/L2.mov").clockSeconds = 36600;
    q.row("Loose/L2.mov").status = ClipResult::Status::noMatch;
    // LTC cameras: five clips agree on sound 0.08 s after their LTC; one more
    // LTC clip on a camera of its own was not heard.
    std::vector<std::string> ltcClips;
    for (int i = 0; i < 5; ++i)
        ltcClips.push_back("T" + std::to_string(i) + ".mov");
    q.addCamera("Ltc", ltcClips);
    for (int i = 0; i < 5; ++i)
        q.matched("Ltc/" + ltcClips[size_t(i)], 37000 + 60.0 * i).ltcSeconds = 37000 + 60.0 * i - 0.08;
    q.addCamera("Lone", {"X1.mov"});
    q.row("Lone/X1.mov").ltcSeconds = 38000;
    q.row("Lone/X1.mov").status = ClipResult::Status::noMatch;
    const SessionResult result = q.make().run();

    const PlacedClip& s3 = placed(result, "S3.mov");
    EXPECT_EQ(s3.method, "Own timecode");
    EXPECT_EQ(s3.recordFrame, 36300 * 25);
    EXPECT_EQ(s3.note, "No waveform match \u00b7 Sound not found in the master audio \u00b7 placed by its own timecode "
                       "\u00b7 corrected by -3.00 s, as measured against the sound on 2 clip(s) of this camera");
    const PlacedClip& l1 = placed(result, "L1.mov");
    EXPECT_FALSE(l1.recordFrame);
    EXPECT_EQ(l1.method, "Not synced");
    EXPECT_EQ(l1.note,
              "No waveform match and no timecode to trust \u00b7 Its own timecode is not confirmed by the sound, "
              "so it is not used");
    const PlacedClip& x1 = placed(result, "X1.mov");
    EXPECT_EQ(x1.method, "LTC");
    EXPECT_EQ(x1.recordFrame, 38000 * 25 + 2);
    EXPECT_EQ(x1.note,
              "No waveform match \u00b7 placed by LTC \u00b7 corrected by +2.0 frames, as measured against the "
              "sound on 5 clip(s) of the LTC cameras");
}

TEST(PlaceClips, AClockThatIsNotTrustedNeitherPlacesNorCorrects)
{
    // One heard clip whose own clock is 3 s off the sound: one clip shows no
    // steady clock, so the camera's clock is not trusted. It places neither
    // the unheard clip that has only that clock, nor moves the unheard LTC clip.
    QuickSession q;
    q.addAudio("A/T001.WAV", kClock);
    q.addCamera("Loose", {"L1.mov", "L2.mov", "L3.mov"});
    q.matched("Loose/L1.mov", 37000).clockSeconds = 37003;
    q.row("Loose/L2.mov").clockSeconds = 37100;
    q.row("Loose/L2.mov").status = ClipResult::Status::noMatch;
    q.row("Loose/L3.mov").ltcSeconds = 37200;
    q.row("Loose/L3.mov").status = ClipResult::Status::noMatch;
    SessionSync& sync = q.make();
    const SessionResult result = sync.run();

    EXPECT_EQ(sync.cameraVerdict(0), (SessionSync::CameraVerdict{false, false, false, false}));
    EXPECT_TRUE(q.recorder.linesStarting("Loose:").empty());
    const PlacedClip& l1 = placed(result, "L1.mov");
    EXPECT_EQ(l1.method, "Waveform");
    EXPECT_EQ(l1.recordFrame, 37000 * 25);
    EXPECT_EQ(l1.note, "");
    const PlacedClip& l2 = placed(result, "L2.mov");
    EXPECT_FALSE(l2.recordFrame);
    EXPECT_EQ(l2.note,
              "No waveform match and no timecode to trust \u00b7 Its own timecode is not confirmed by the sound, "
              "so it is not used");
    const PlacedClip& l3 = placed(result, "L3.mov");
    EXPECT_EQ(l3.method, "LTC");
    EXPECT_EQ(l3.recordFrame, 37200 * 25);
    EXPECT_EQ(l3.note, "No waveform match \u00b7 placed by LTC");
}

TEST(PlaceClips, CorrectionsBelowAFrameTwentiethAreLeftOut)
{
    struct Case {
        double framesOff;
        int64_t recordFrame;
        const char* correction; // "" when none
    };
    const Case cases[] = {
        {0.04, 36300 * 25, ""},
        {0.05, 36300 * 25,
         " \u00b7 corrected by +0.1 frames, as measured against the sound on 2 clip(s) of this camera"},
        {2.0, 36300 * 25 + 2,
         " \u00b7 corrected by +2.0 frames, as measured against the sound on 2 clip(s) of this camera"},
    };
    for (const Case& c : cases) {
        QuickSession q;
        q.addAudio("A/T001.WAV", kClock);
        q.addCamera("Cam", {"C1.mov", "C2.mov", "C3.mov"});
        const double m = c.framesOff / 25;
        q.matched("Cam/C1.mov", 36100 + m).clockSeconds = 36100;
        q.matched("Cam/C2.mov", 36200 + m).clockSeconds = 36200;
        q.row("Cam/C3.mov").clockSeconds = 36300;
        q.row("Cam/C3.mov").status = ClipResult::Status::noMatch;
        const SessionResult result = q.make().run();
        const PlacedClip& clip = placed(result, "C3.mov");
        EXPECT_EQ(clip.recordFrame, c.recordFrame) << c.framesOff;
        EXPECT_EQ(clip.note, "No waveform match \u00b7 placed by its own timecode" + std::string(c.correction))
            << c.framesOff;
    }
}

TEST(PlaceClips, AJamSyncedCameraWithoutSoundGoesByItsOwnTimecode)
{
    QuickSession q;
    q.addAudio("A/T001.WAV", kClock);
    q.addCamera("Mute", {"M1.mov", "M2.mov"});
    for (auto [name, tc] : {std::pair{"Mute/M1.mov", 36010.0}, std::pair{"Mute/M2.mov", 36070.0}}) {
        ClipResult& r = q.row(name);
        r.hasAudio = false;
        r.status = ClipResult::Status::failed;
        r.note = "No audio track to match";
        r.clockSeconds = tc;
        r.fragmented = true;
    }
    const SessionResult result = q.make().run();
    const PlacedClip& m1 = placed(result, "M1.mov");
    EXPECT_EQ(m1.method, "Own timecode");
    EXPECT_EQ(m1.recordFrame, 36010 * 25);
    EXPECT_EQ(m1.mediaStart, 36010 * 25);
    EXPECT_EQ(m1.note,
              "No waveform match \u00b7 No audio track to match \u00b7 placed by its own timecode (no sound to "
              "check it; the camera is assumed to be jam-synced) \u00b7 Fragmented file (fine in a timeline)");
}

TEST(PlaceClips, ATimecodePlacedClipLandsOnTheSoundsDayAcrossMidnight)
{
    // The recorder ran from 23:59:30 on; its clock runs on past 24:00, the
    // camera's starts again at 00:00.
    QuickSession q;
    q.addAudio("A/T001.WAV", TestWav().withReference(86370ull * 48000).withTimecodeRate("25/1"));
    q.addCamera("Cam", {"C1.mov", "C2.mov", "C3.mov"});
    q.matched("Cam/C1.mov", 86390).clockSeconds = 86390;
    q.matched("Cam/C2.mov", 86405).clockSeconds = 5;
    q.row("Cam/C3.mov").clockSeconds = 20;
    q.row("Cam/C3.mov").status = ClipResult::Status::noMatch;
    StampSettings settings;
    settings.prefer = Prefer::timecode;
    const SessionResult result = q.make(settings).run();
    EXPECT_EQ(placed(result, "C2.mov").method, "Own timecode");
    EXPECT_EQ(placed(result, "C2.mov").recordFrame, 86405 * 25);
    EXPECT_EQ(placed(result, "C3.mov").recordFrame, 86420 * 25);
}

TEST(PlaceClips, ByTimecodeAloneAtTheirOwnRateOnTheDayOfTheirLabels)
{
    // A clock on its own non-drop timecode, a clip heard on it (so the sound
    // spans from the clock's start to that clip), and a clip placed by its
    // timecode alone: by LTC on a camera of its own, or by the own clock of a
    // camera without sound. Its labels are read as they count at their rate
    // and moved by whole days of them (86 486.4 s at 29.97 non-drop and
    // 23.976, 86 399.9136 s in drop frame) into the span of the sound.
    const FrameRate ntsc{30000, 1001}, film{24000, 1001};
    const LabelClock ndf{ntsc, false}, df{ntsc, true}, filmClock{film, false};
    struct Case {
        const char* what;
        LabelClock clock;              // the clock master's timecode, and the timeline's rate
        std::optional<LabelClock> ltc; // else the camera's own clock, without sound
        LabelClock own;
        double start;   // real seconds at the clock master's first sample
        double heard;   // real seconds of the clip heard on it
        double placed;  // real seconds on the clock where the other clip goes
    };
    const double ndfDay = ndf.daySeconds(), dfDay = df.daySeconds();
    const Case cases[] = {
        {"29.97 non-drop LTC at 10:00:00:00", ndf, ndf, ndf, 36000, 36100, 36036},
        {"drop-frame LTC, the file's own timecode non-drop", ndf, df, ndf, 36000, 36100, 35999.964},
        {"a 23.976 camera clock without sound", filmClock, std::nullopt, filmClock, 36000, 36100, 36036},
        {"29.97 non-drop LTC after midnight", ndf, ndf, ndf, ndfDay - 30, ndfDay + 40, ndfDay + 20},
        {"drop-frame LTC after its midnight", ndf, df, ndf, ndfDay - 30, ndfDay + 40, dfDay + 60},
        {"a 23.976 camera clock after midnight", filmClock, std::nullopt, filmClock, ndfDay - 30, ndfDay + 40,
         ndfDay + 20},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const FrameRate rate = c.clock.rate;
        const double fps = rate.fps();
        // The label each clock shows at real seconds on a clock that runs on.
        auto labelOf = [](const LabelClock& clock, double real) {
            const double day = clock.daySeconds();
            return Timecode::labelSeconds(clock.rate, clock.dropFrame, (real - std::floor(real / day) * day) * clock.rate.fps());
        };
        QuickSession q;
        const auto reference = uint64_t(std::llround(c.start * 48000));
        ASSERT_DOUBLE_EQ(double(reference), c.start * 48000);
        q.addAudio("A/T001.WAV", TestWav().withReference(reference).withTimecodeRate(
                                     rate == ntsc ? "30000/1001" : "24000/1001"));
        q.addCamera("Cam", {"C1.mov"});
        q.row("Cam/C1.mov").rate = rate;
        ClipResult& heard = q.matched("Cam/C1.mov", c.heard * fps / double(rate.nominal()));
        heard.rate = rate;
        heard.matchedClock = c.clock;
        heard.duration = 4;
        if (c.ltc) {
            q.addCamera("Lone", {"X1.mov"});
            ClipResult& r = q.row("Lone/X1.mov");
            r.rate = rate;
            r.status = ClipResult::Status::noMatch;
            r.duration = 4;
            r.ltcClock = c.ltc;
            r.ltcSeconds = labelOf(*c.ltc, c.placed);
            r.ownClock = c.own;
            r.clockSeconds = labelOf(c.own, c.placed) + 100; // a file timecode that is off: LTC places it
        } else {
            q.addCamera("Mute", {"X1.mov"});
            ClipResult& r = q.row("Mute/X1.mov");
            r.rate = rate;
            r.hasAudio = false;
            r.status = ClipResult::Status::failed;
            r.duration = 4;
            r.ownClock = c.own;
            r.clockSeconds = labelOf(c.own, c.placed);
        }
        const SessionResult result = q.make().run();
        ASSERT_EQ(result.rate, rate);
        EXPECT_NEAR(*placed(result, "C1.mov").exact, c.heard * fps, 1e-6);
        const PlacedClip& clip = placed(result, "X1.mov");
        EXPECT_EQ(clip.method, c.ltc ? "LTC" : "Own timecode");
        ASSERT_TRUE(clip.exact);
        EXPECT_NEAR(*clip.exact, c.placed * fps, 1e-3);
        EXPECT_EQ(clip.recordFrame, std::llround(c.placed * fps));
    }
}

TEST(PlaceClips, ATimecodePlacedClipStaysInsideALongDay)
{
    // Sound from 06:00 to 20:00; a camera without sound whose own timecode
    // says 19:00 goes there, not on the day before, although 19:00 lies
    // nearer to the previous day's 06:00 than to this one's.
    QuickSession q;
    q.addAudio("A/T001.WAV", TestWav().withReference(6ull * 3600 * 48000).withTimecodeRate("25/1"));
    q.addCamera("Cam", {"C1.mov"});
    q.matched("Cam/C1.mov", 20 * 3600);
    q.addCamera("Mute", {"M1.mov"});
    ClipResult& r = q.row("Mute/M1.mov");
    r.hasAudio = false;
    r.status = ClipResult::Status::failed;
    r.clockSeconds = 19 * 3600;
    const SessionResult result = q.make().run();
    EXPECT_EQ(placed(result, "M1.mov").method, "Own timecode");
    EXPECT_EQ(placed(result, "M1.mov").recordFrame, 19 * 3600 * 25);
}

TEST(PlaceClips, AClipWhoseSoundTheMasterLostSaysSo)
{
    // The clock's file holds 10 s from 10:00:00 of the 20 s its data chunk
    // promises. Clips whose own time (LTC, or a camera clock read against
    // the sound of the camera's other clips) lies in the 10 s lost say so in
    // place of the engine's note; clips outside them, or without sound, keep it.
    const std::string lost = "Its sound lies past the end of T001.WAV, which was cut short";
    for (const bool secondRecorder : {false, true}) {
        SCOPED_TRACE(secondRecorder ? "another master holds the lost stretch" : "one master");
        QuickSession q;
        const auto clock = q.addAudio("A/T001.WAV", TestWav(kClock).withFrames(20 * 48000)).url;
        std::filesystem::resize_file(clock, std::filesystem::file_size(clock) - 10 * 48000 * 2);
        if (secondRecorder)
            q.addAudio("B/T001.WAV", TestWav(kClock).withReference(36005ull * 48000).withFrames(20 * 48000));
        q.addCamera("Cam", {"C1.mov", "C2.mov", "C3.mov"});
        q.addCamera("Clock", {"D1.mov", "D2.mov", "D3.mov"});
        auto unmatched = [&](const std::string& name) -> ClipResult& {
            ClipResult& r = q.row(name);
            r.status = ClipResult::Status::low;
            r.note = "Only one audio window found this place, too faintly to trust";
            r.duration = 5;
            return r;
        };
        unmatched("Cam/C1.mov").ltcSeconds = 36013;           // in the 10 s lost
        unmatched("Cam/C2.mov").ltcSeconds = 36025;           // after the 20 s promised
        ClipResult& mute = unmatched("Cam/C3.mov");           // no sound to lose
        mute.ltcSeconds = 36013;
        mute.hasAudio = false;
        q.matched("Clock/D1.mov", 36002).clockSeconds = 36102; // a clock 100 s ahead, not trusted
        unmatched("Clock/D2.mov").clockSeconds = 36114;
        unmatched("Clock/D3.mov").clockSeconds = 36130;
        const SessionResult result = q.make().run();

        const std::string engine = "Only one audio window found this place, too faintly to trust";
        const std::string c1 = secondRecorder ? engine : lost;
        EXPECT_EQ(placed(result, "C1.mov").note, "No waveform match \u00b7 " + c1 + " \u00b7 placed by LTC");
        EXPECT_EQ(placed(result, "C1.mov").recordFrame, 36013 * 25);
        EXPECT_EQ(placed(result, "C2.mov").note, "No waveform match \u00b7 " + engine + " \u00b7 placed by LTC");
        EXPECT_EQ(placed(result, "C3.mov").note, "No waveform match \u00b7 " + engine + " \u00b7 placed by LTC");
        const std::string untrusted = "Its own timecode is not confirmed by the sound, so it is not used";
        // A clip left out also hears that the master lost sound, unless its
        // note already said so of that file.
        const std::string master =
            "T001.WAV of the master audio was cut short: 10.0 s of its 20.0 s of sound are missing";
        EXPECT_FALSE(placed(result, "D2.mov").recordFrame);
        EXPECT_EQ(placed(result, "D2.mov").note, secondRecorder
                                                     ? engine + " \u00b7 " + untrusted + " \u00b7 " + master
                                                     : lost + " \u00b7 " + untrusted);
        EXPECT_EQ(placed(result, "D3.mov").note, engine + " \u00b7 " + untrusted + " \u00b7 " + master);
        ASSERT_EQ(result.cutShortAudio.size(), 1u);
        EXPECT_EQ(result.cutShortAudio[0].url, clock);
        EXPECT_DOUBLE_EQ(result.cutShortAudio[0].seconds, 10);
        EXPECT_DOUBLE_EQ(result.cutShortAudio[0].declaredSeconds, 20);
    }
}

TEST(PlaceClips, TheLostPartIsWhereTheClipsTimeMeetsIt)
{
    // A clock file whose data chunk promises 20 s from its start and holds
    // 10 s; a clip without a sound match, placed by its LTC, says its sound
    // was lost when any of it lies in the 10 s lost and no master holds it all.
    struct Case {
        const char* what;
        double start;    // the file's, seconds of the day
        double ltc;      // the clip's LTC, seconds of its day
        double duration; // seconds
        bool lost;
    };
    const Case cases[] = {
        {"wholly held", 36000, 36002, 5, false},
        {"ends where the sound ends", 36000, 36005, 5, false},
        {"straddles the cut", 36000, 36008, 5, true},
        {"wholly lost", 36000, 36012, 5, true},
        {"straddles the promised end", 36000, 36018, 5, true},
        {"after the promised end", 36000, 36020, 5, false},
        // 23:59:55 to 00:00:15 promised, held to 00:00:05: LTC starts again at midnight.
        {"after midnight, lost", 86395, 8, 5, true},
        {"after midnight, straddling the cut", 86395, 3, 5, true},
        {"before midnight, held", 86395, 86396, 5, false},
        {"after midnight, past the promised end", 86395, 15, 5, false},
    };
    const std::string engine = "Only one audio window found this place, too faintly to trust";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QuickSession q;
        const auto clock = q.addAudio("A/T001.WAV", TestWav(kClock)
                                                         .withReference(static_cast<uint64_t>(c.start * 48000))
                                                         .withFrames(20 * 48000))
                               .url;
        std::filesystem::resize_file(clock, std::filesystem::file_size(clock) - 10 * 48000 * 2);
        q.addCamera("Cam", {"C1.mov"});
        ClipResult& r = q.row("Cam/C1.mov");
        r.status = ClipResult::Status::low;
        r.note = engine;
        r.duration = c.duration;
        r.ltcSeconds = c.ltc;
        const SessionResult result = q.make().run();
        const PlacedClip& clip = placed(result, "C1.mov");
        EXPECT_EQ(clip.method, "LTC");
        EXPECT_EQ(clip.note, "No waveform match \u00b7 " +
                                 (c.lost ? std::string("Its sound lies past the end of T001.WAV, which was cut short")
                                         : engine) +
                                 " \u00b7 placed by LTC");
    }
}

TEST(PlaceClips, AClockOnlyHalfTheMatchedClipsAgreeOnDoesNotSayWhereTheSoundWas)
{
    // The camera's clock read against the sound: 100 s ahead on D1, 103 s on
    // D4, 100 s again on D5. Either reading puts D2's sound in the 10 s lost.
    const std::string lost = "Its sound lies past the end of T001.WAV, which was cut short";
    const std::string engine = "Only one audio window found this place, too faintly to trust";
    for (const bool third : {false, true}) {
        SCOPED_TRACE(third ? "two of three agree" : "one of two agrees");
        QuickSession q;
        const auto clock = q.addAudio("A/T001.WAV", TestWav(kClock).withFrames(20 * 48000)).url;
        std::filesystem::resize_file(clock, std::filesystem::file_size(clock) - 10 * 48000 * 2);
        std::vector<std::string> clips{"D1.mov", "D2.mov", "D4.mov"};
        if (third)
            clips.push_back("D5.mov");
        q.addCamera("Clock", clips);
        q.matched("Clock/D1.mov", 36002).clockSeconds = 36102;
        q.matched("Clock/D4.mov", 36004).clockSeconds = 36107;
        if (third)
            q.matched("Clock/D5.mov", 36006).clockSeconds = 36106;
        ClipResult& r = q.row("Clock/D2.mov");
        r.status = ClipResult::Status::low;
        r.note = engine;
        r.duration = 5;
        r.clockSeconds = 36114;
        const SessionResult result = q.make().run();
        const PlacedClip& d2 = placed(result, "D2.mov");
        if (third) {
            // A steady clock: placed by it, and the lost sound named.
            EXPECT_EQ(d2.method, "Own timecode");
            EXPECT_EQ(d2.note.rfind("No waveform match \u00b7 " + lost + " \u00b7 placed by its own timecode", 0), 0u)
                << d2.note;
        } else {
            EXPECT_FALSE(d2.recordFrame);
            EXPECT_EQ(d2.note, engine + " \u00b7 Its own timecode is not confirmed by the sound, so it is not used"
                                        " \u00b7 T001.WAV of the master audio was cut short: 10.0 s of its 20.0 s of "
                                        "sound are missing");
        }
    }
}

TEST(PlaceClips, EveryClipLeftOutHearsWhichMasterLostSound)
{
    // No audio has timecode: a take of two track files, both cut off after
    // 10 s of the 20 s their data chunks promise, is the sound reference;
    // a file the sync leaves out (no timecode, no track) is cut short too.
    QuickSession q;
    for (const char* name : {"Rec/T001_1.WAV", "Rec/T001_2.WAV", "Spare/S001.WAV"}) {
        const auto url = q.addAudio(name, TestWav().withFrames(20 * 48000)).url;
        std::filesystem::resize_file(url, std::filesystem::file_size(url) - 10 * 48000 * 2);
    }
    q.masters.back().track = false;
    // The sound reference starts at its file's time of day, as the sync reads it.
    const double day = 86400;
    const double start = std::floor(LocalTime::timeOfDay(*FileTimes::creation(q.masters.front().url)));
    auto onDay = [&](double seconds) { return std::fmod(start + seconds, day); };
    q.addCamera("Cam", {"C1.mov", "C2.mov", "C3.mov", "C4.mov"});
    const std::string engine = "Only one audio window found this place, too faintly to trust";
    auto unmatched = [&](const std::string& name) -> ClipResult& {
        ClipResult& r = q.row(name);
        r.status = ClipResult::Status::low;
        r.note = engine;
        r.duration = 5;
        return r;
    };
    q.matched("Cam/C1.mov", onDay(2));
    unmatched("Cam/C2.mov").ltcSeconds = onDay(13); // in the lost part, by its LTC
    unmatched("Cam/C3.mov");                        // nothing says where its sound was
    unmatched("Cam/C4.mov").hasAudio = false;       // nothing to hear
    const SessionResult result = q.make().run();
    ASSERT_EQ(q.sync->state().soundReference, 0u);
    ASSERT_EQ(q.sync->state().recordings.at(0).size(), 2u);

    const std::string lost = "Its sound lies past the end of T001_1.WAV, which was cut short";
    auto master = [](const char* file) {
        return std::string(file) + " of the master audio was cut short: 10.0 s of its 20.0 s of sound are missing";
    };
    EXPECT_EQ(placed(result, "C2.mov").note, "No waveform match \u00b7 " + lost + " \u00b7 placed by LTC");
    EXPECT_FALSE(placed(result, "C3.mov").recordFrame);
    EXPECT_EQ(placed(result, "C3.mov").note,
              engine + " \u00b7 " + master("T001_1.WAV") + " \u00b7 " + master("T001_2.WAV"));
    EXPECT_EQ(placed(result, "C4.mov").note, engine);
    EXPECT_EQ(placed(result, "C1.mov").note, "");
    // The file left out is not named among the audio cut short.
    ASSERT_EQ(result.cutShortAudio.size(), 2u);
    EXPECT_EQ(result.cutShortAudio[0].url.filename(), "T001_1.WAV");
    EXPECT_EQ(result.cutShortAudio[1].url.filename(), "T001_2.WAV");
    EXPECT_TRUE(q.recorder.linesStarting("S001.WAV: cut short").empty());
    EXPECT_FALSE(q.recorder.linesStarting("T001_2.WAV: cut short").empty());
}

TEST(PlaceClips, AudioToSyncCutShortIsNotCalledTheMasterAudio)
{
    // The clock's file and a lavalier's file without timecode (audio the sync
    // places by waveform, not master audio) may each have lost the second
    // half of the 20 s their data chunks promise. A clip left out hears of
    // the master audio's loss only: the lavalier's is no reason its sound
    // went unheard.
    const std::string engine = "Only one audio window found this place, too faintly to trust";
    const std::string master = "T001.WAV of the master audio was cut short: 10.0 s of its 20.0 s of sound are missing";
    for (const bool clockCut : {false, true}) {
        SCOPED_TRACE(clockCut ? "both cut short" : "only the lavalier cut short");
        QuickSession q;
        auto cut = [](const std::filesystem::path& url) {
            std::filesystem::resize_file(url, std::filesystem::file_size(url) - 10 * 48000 * 2);
        };
        const auto clock = q.addAudio("A/T001.WAV", TestWav(kClock).withFrames(20 * 48000)).url;
        if (clockCut)
            cut(clock);
        cut(q.addAudio("Lav/LAV1.WAV", TestWav().withFrames(20 * 48000)).url);
        q.addCamera("Cam", {"C1.mov"});
        ClipResult& r = q.row("Cam/C1.mov");
        r.status = ClipResult::Status::low;
        r.note = engine;
        r.duration = 5;
        const SessionResult result = q.make().run();
        ASSERT_EQ(q.sync->state().engineMasters, std::vector<std::filesystem::path>{clock});

        const PlacedClip& c1 = placed(result, "C1.mov");
        EXPECT_FALSE(c1.recordFrame);
        EXPECT_EQ(c1.note, clockCut ? engine + " \u00b7 " + master : engine);
        // Still told as audio cut short, in the log and the result.
        EXPECT_EQ(q.recorder.linesStarting("LAV1.WAV: cut short"),
                  std::vector<std::string>{"LAV1.WAV: cut short, 10.0 s of its 20.0 s of sound are missing; the "
                                           "10.0 s it holds are used"});
        ASSERT_EQ(result.cutShortAudio.size(), clockCut ? 2u : 1u);
        EXPECT_EQ(result.cutShortAudio.back().url.filename(), "LAV1.WAV");
    }
}

TEST(PlaceClips, ClockDriftPlacesALongClipForItsMiddle)
{
    struct Case {
        double ppm;
        int agreeing;
        double moved; // seconds
        const char* note;
        bool byLTC = false; // LTC one frame after the sound, timecode preferred: placed by LTC
    };
    const Case cases[] = {
        {20, 4, 0.012, "Camera clock drift 20 ppm: placed for the middle, \u00b10.3 frames at the ends"},
        {15, 4, 0, ""},
        {20, 2, 0, ""},
        {-20, 3, -0.012, "Camera clock drift -20 ppm: placed for the middle, \u00b10.3 frames at the ends"},
        // Placed by its timecode, the clip's start is that timecode: no drift handling.
        {20, 4, 0.04, "Waveform agrees (-1.0 frames)", true},
    };
    for (const Case& c : cases) {
        QuickSession q;
        q.addAudio("A/T001.WAV", kClock);
        q.addCamera("Cam", {"C1.mov"});
        ClipResult& r = q.matched("Cam/C1.mov", 36000);
        r.duration = 1200;
        r.driftPPM = c.ppm;
        r.agreeing = c.agreeing;
        StampSettings settings;
        if (c.byLTC) {
            r.ltcSeconds = 36000.04;
            settings.prefer = Prefer::timecode;
        }
        const SessionResult result = q.make(settings).run();
        const PlacedClip& clip = placed(result, "C1.mov");
        EXPECT_EQ(clip.method, c.byLTC ? "LTC" : "Waveform") << c.ppm;
        EXPECT_DOUBLE_EQ(*clip.exact, (36000 + c.moved) * 25) << c.ppm;
        EXPECT_EQ(clip.note, c.note) << c.ppm;
    }
}

TEST(PlaceClips, LengthsAtTheClipsRateAndOnTheTimeline)
{
    struct Case {
        FrameRate rate;
        double seconds;
        int64_t duration;
        int64_t timelineDuration;
    };
    const Case cases[] = {
        {{24000, 1001}, 10.01, 240, 250},
        {{25, 1}, 239.995 / 25, 240, 240},
        {{25, 1}, 239.98 / 25, 239, 239},
        {{50, 1}, 10, 500, 250},
    };
    EXPECT_EQ(framesOf(239.995 / 25, 25), 240);
    EXPECT_EQ(framesOf(239.98 / 25, 25), 239);
    for (const Case& c : cases) {
        QuickSession q;
        q.addAudio("A/T001.WAV", kClock);
        q.addCamera("Cam", {"C1.mov", "C2.mov"});
        q.row("Cam/C2.mov"); // keeps the timeline at 25 fps
        ClipResult& r = q.matched("Cam/C1.mov", 36000);
        r.rate = c.rate;
        r.duration = c.seconds;
        q.row("Cam/C1.mov").rate = c.rate;
        q.row("Cam/C2.mov").rate = FrameRate{25, 1};
        q.row("Cam/C3.mov").rate = FrameRate{25, 1};
        q.cameras[0].clips.push_back(q.dir / "Cam/C3.mov");
        const SessionResult result = q.make().run();
        const PlacedClip& clip = placed(result, "C1.mov");
        EXPECT_EQ(clip.duration, c.duration) << c.seconds;
        EXPECT_EQ(clip.timelineDuration, c.timelineDuration) << c.seconds;
    }
}

} // namespace
} // namespace kn
