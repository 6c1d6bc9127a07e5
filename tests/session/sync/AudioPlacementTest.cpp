// The audio items: files on their own timecode with their segment's shift,
// recordings without timecode by their match, the sound reference by its file
// time, and what cannot be placed.

#include <gtest/gtest.h>

#include "core/timecode/Timecode.h"
#include "support/LtcGenerator.h"
#include "QuickSession.h"

namespace kn {
namespace {

using test::QuickSession;
using test::TestWav;

const TestWav kClock = TestWav().withReference(36000ull * 48000).withTimecodeRate("25/1");

std::vector<std::string> trackNames(const std::vector<PlacedAudio>& audio)
{
    std::vector<std::string> out;
    for (const auto& a : audio)
        out.push_back(a.trackName);
    return out;
}

TEST(MasterTracks, OneItemPerKeptChannelOfAPolyphonicFile)
{
    test::LtcOptions o;
    o.start = {10, 0, 0, 0};
    o.frames = 3 * 25;
    o.amplitude = 0.4;
    const std::vector<float> ltc = test::generateLtc(o).samples;
    const auto noise = test::whiteNoise(0.2, 9);
    QuickSession q;
    q.addCamera("CamA", {"A001.mov"});
    // Channel 1 carries LTC, channels 7 and 8 are silent.
    q.addAudio("Rec/POLY.WAV", TestWav(kClock).withChannels(8).withFrames(2 * 48000).withSample([&](int64_t f, int ch) {
        if (ch == 0)
            return size_t(f) < ltc.size() ? double(ltc[size_t(f)]) : 0.0;
        return ch >= 6 ? 0.0 : noise(f, ch);
    }));
    q.addAudio("Rec2/STEREO.WAV", TestWav().withChannels(2).withReference(36000ull * 48000 + 480000).withSample(noise));
    SessionSync& sync = q.make();
    const SessionResult result = sync.run();
    ASSERT_EQ(result.audio.size(), 6u);
    EXPECT_EQ(trackNames(result.audio),
              (std::vector<std::string>{"POLY 1", "POLY 2", "POLY 3", "POLY 4", "POLY 5", "STEREO"}));
    for (int i = 0; i < 5; ++i) {
        const PlacedAudio& item = result.audio[size_t(i)];
        EXPECT_EQ(item.channels, std::vector<int>{i + 1});
        EXPECT_EQ(item.note, "Channel 1, 7, 8 left out (silent or timecode)");
        EXPECT_EQ(item.method, "Master audio (its own timecode)");
        EXPECT_EQ(item.bin, "Master Audio");
        EXPECT_DOUBLE_EQ(item.mediaStart, 900000);
        EXPECT_DOUBLE_EQ(item.trueStart, 900000);
        EXPECT_EQ(item.recordFrame, 900000);
        EXPECT_DOUBLE_EQ(item.mediaDuration, 50);
        EXPECT_FALSE(item.camera);
        EXPECT_TRUE(item.sources.empty());
        EXPECT_EQ(item.piece, 0);
    }
    EXPECT_NE(result.audio[0].id, result.audio[1].id);
    const PlacedAudio& stereo = result.audio[5];
    EXPECT_EQ(stereo.channels, (std::vector<int>{0, 1}));
    EXPECT_EQ(stereo.note, "");
    EXPECT_DOUBLE_EQ(stereo.mediaStart, 900250);
}

TEST(MasterTracks, AFileTakesTracksForItsFirst128ChannelsAtMost)
{
    // No recorder writes more than a few dozen channels; a header that claims
    // thousands would bury the timeline under a track for each. Silent
    // channels are all kept here (none carries sound), so the count is the
    // file's own.
    struct Case {
        int channels;
        size_t tracks;
        std::string note;
    };
    const Case cases[] = {
        {128, 128, ""},
        {129, 128, "Channel 129 left out (only a file's first 128 are used)"},
        {65535, 128, "Channels 129 to 65535 left out (only a file's first 128 are used)"},
    };
    for (const Case& c : cases) {
        QuickSession q;
        q.addCamera("CamA", {"A001.mov"});
        q.addAudio("Rec/WIDE.WAV", TestWav(kClock).withChannels(c.channels).withFrames(8));
        SessionSync& sync = q.make();
        const SessionResult result = sync.run();
        ASSERT_EQ(result.audio.size(), c.tracks) << c.channels;
        for (size_t i = 0; i < result.audio.size(); ++i) {
            const PlacedAudio& item = result.audio[i];
            EXPECT_EQ(item.trackName, "WIDE " + std::to_string(i + 1));
            EXPECT_EQ(item.channels, std::vector<int>{int(i)});
            // Said of the file once, on its first track, not on every row.
            EXPECT_EQ(item.note, i == 0 ? c.note : "") << c.channels << " channels, item " << i;
        }
        // Said once in the log too, by the file's name.
        EXPECT_EQ(q.recorder.linesStarting("WIDE: ").size(), c.note.empty() ? 0u : 1u) << c.channels;
        if (!c.note.empty()) {
            EXPECT_TRUE(q.recorder.logged("WIDE: " + c.note)) << c.channels;
        }
        // The engine reads no channel the tracks leave out.
        ASSERT_EQ(sync.engine()->timeline.takes.size(), 1u);
        EXPECT_EQ(sync.engine()->timeline.takes.front()->channels().size(), c.tracks) << c.channels;
    }
}

TEST(MasterTracks, AWideFileSaysOnceWhatIsPastItsFirst128ChannelsBesideItsSilentOnes)
{
    // 130 channels at 8 kHz; the second is silent, the others carry sound.
    const auto noise = test::whiteNoise(0.2, 5);
    QuickSession q;
    q.addCamera("CamA", {"A001.mov"});
    q.row("CamA/A001.mov").status = ClipResult::Status::failed; // passed through by the engine
    q.addAudio("Rec/WIDE.WAV",
               TestWav()
                   .withRate(8000)
                   .withReference(36000ull * 8000)
                   .withTimecodeRate("25/1")
                   .withChannels(130)
                   .withFrames(4000)
                   .withSample([&](int64_t f, int ch) { return ch == 1 ? 0.0 : noise(f, ch); }));
    SessionSync& sync = q.make();
    // The engine itself reads the master, as in a real run.
    sync.seams.analyse = [](Engine& engine, const std::vector<ClipResult>& rows) { return engine.run(rows); };
    const SessionResult result = sync.run();

    const std::string silent = "Channel 2 left out (silent or timecode)";
    const std::string beyond = "Channels 129 to 130 left out (only a file's first 128 are used)";
    ASSERT_EQ(result.audio.size(), 127u);
    EXPECT_EQ(result.audio.front().note, silent + " \u00b7 " + beyond);
    for (size_t i = 1; i < result.audio.size(); ++i)
        EXPECT_EQ(result.audio[i].note, silent) << "item " << i;
    EXPECT_EQ(result.audio.front().channels, std::vector<int>{0});
    EXPECT_EQ(result.audio.back().channels, std::vector<int>{127});

    // The log names the channels the engine matches on as the tracks have
    // them (1 and 3 to 128: 32 by name and 95 more), then what is left out.
    std::string matching = "WIDE: matching on Ch1";
    for (int channel = 3; channel <= 33; ++channel)
        matching += " + Ch" + std::to_string(channel);
    EXPECT_EQ(q.recorder.linesStarting("WIDE: "), (std::vector<std::string>{matching + " + 95 more", "WIDE: " + beyond}));
}

TEST(MasterTracks, ASecondRecorderGoesOnItsTimecodePlusItsShift)
{
    QuickSession q;
    q.addCamera("CamA", {"A001.mov"});
    q.addAudio("B/T001.WAV",
               TestWav().withFrames(40 * 48000).withReference(36000ull * 48000 + 96000).withTimecodeRate("25/1"));
    q.addAudio("A/T001.WAV", TestWav(kClock).withFrames(40 * 48000), true);
    q.addAudio("B/T002.WAV", TestWav().withReference(36100ull * 48000), std::nullopt, false);
    StampSettings settings;
    settings.masterOffsetFrames = 2;
    SessionSync& sync = q.make(settings);
    sync.seams.masterCheck = [](SessionSync&, size_t placed, size_t candidate) -> std::optional<MasterCheck> {
        if (placed == 0 && candidate == 1)
            return MasterCheck{0.040, 3, 3, 0};
        return std::nullopt;
    };
    const SessionResult result = sync.run();
    // The clock first, then the others in session order; no track for T002.
    ASSERT_EQ(result.audio.size(), 2u);
    EXPECT_EQ(result.audio[0].url, q.masters[1].url);
    EXPECT_DOUBLE_EQ(result.audio[0].trueStart, 2 + 900000);
    const PlacedAudio& b = result.audio[1];
    EXPECT_DOUBLE_EQ(b.mediaStart, 900050);
    EXPECT_DOUBLE_EQ(b.trueStart, 2 + 900050 + 1.0);
    EXPECT_EQ(b.recordFrame, 900053);
    EXPECT_EQ(b.method, "Waveform: +40.0 ms against its own timecode (3 of 3 checks agree)");
    EXPECT_EQ(b.bin, "Master Audio");
}

TEST(AudioPlacement, RecordingsByTheirMatch)
{
    QuickSession q;
    q.addCamera("CamA", {"A001.mov"});
    q.addAudio("A/T001.WAV", kClock);
    q.addAudio("Pack/LAV_1.WAV", TestWav().withSample(test::whiteNoise(0.1, 1)));
    q.addAudio("Pack/LAV_2.WAV", TestWav().withSample(test::whiteNoise(0.1, 2)));
    q.addAudio("Pack/LAV_3.WAV", TestWav().withSample(test::whiteNoise(0.1, 3)));
    q.addAudio("Drift/D.WAV", TestWav().withFrames(30000).withSample(test::whiteNoise(0.1, 4)));
    q.addAudio("Few/F.WAV", TestWav().withFrames(31000).withSample(test::whiteNoise(0.1, 5)));
    q.addAudio("Low/L.WAV", TestWav().withFrames(32000).withSample(test::whiteNoise(0.1, 6)));
    q.addAudio("None/N1.WAV", TestWav().withFrames(33000).withSample(test::whiteNoise(0.1, 7)));
    q.addAudio("None/N2.WAV", TestWav().withFrames(33000).withSample(test::whiteNoise(0.1, 8)));
    q.addAudio("Off/O.WAV", TestWav().withFrames(34000), std::nullopt, false);
    SessionSync& sync = q.make();
    // The pack is mixed down; its mixdown is what the engine matched.
    sync.seams.analyse = [&](Engine&, const std::vector<ClipResult>& rows) {
        std::vector<ClipResult> out;
        for (const ClipResult& row : rows) {
            ClipResult r = row;
            const std::string folder = row.id.parent_path().filename().string();
            const std::string name = row.id.filename().string();
            if (name == "recording-1.wav") {
                r = q.matched("x", 36010, 0.934);
                r.id = row.id;
            } else if (folder == "Drift" || folder == "Few") {
                r = q.matched("x", 36020);
                r.id = row.id;
                r.driftPPM = 40;
                r.agreeing = folder == "Drift" ? 5 : 2;
                r.duration = 600;
            } else if (folder == "Low") {
                r.status = ClipResult::Status::low;
                r.confidence = 0.4;
                r.matchedLabel = 36030;
                r.note = "Only 1 of 3 windows agree";
            }
            out.push_back(r);
        }
        // The two-file recording in "None" gets no result at all.
        out.erase(std::remove_if(out.begin(), out.end(),
                                 [](const ClipResult& r) { return r.id.filename() == "recording-5.wav"; }),
                  out.end());
        return out;
    };
    const SessionResult result = sync.run();
    const auto lines = q.recorder.linesStarting("8 audio file(s)");
    EXPECT_EQ(lines, std::vector<std::string>{"8 audio file(s) without timecode in 5 recording(s): Pack (3 files), "
                                              "D.WAV, F.WAV, L.WAV, None (2 files); placed by waveform"});

    std::map<std::string, const PlacedAudio*> byName;
    for (const auto& a : result.audio)
        byName[a.url.filename().string()] = &a;
    for (const char* name : {"LAV_1.WAV", "LAV_2.WAV", "LAV_3.WAV"}) {
        ASSERT_TRUE(byName.count(name)) << name;
        const PlacedAudio& a = *byName[name];
        EXPECT_EQ(a.method, "Waveform (no timecode, 93%)");
        EXPECT_EQ(a.note, "Recorded together with 2 other file(s)");
        EXPECT_EQ(a.bin, "Audio - Pack");
        EXPECT_DOUBLE_EQ(a.trueStart, 36010 * 25.0);
        EXPECT_DOUBLE_EQ(a.mediaStart, 0);
        EXPECT_DOUBLE_EQ(a.mediaDuration, 25);
    }
    // 40 ppm over 600 s at 25 fps is 0.6 frame: placed for its middle, 12 ms later.
    const PlacedAudio& drift = *byName.at("D.WAV");
    EXPECT_DOUBLE_EQ(drift.trueStart, (36020 + 0.012) * 25);
    EXPECT_EQ(drift.note, "Recorder clock drift 40 ppm: placed for the middle, \u00b10.3 frames at the ends");
    EXPECT_EQ(drift.recordFrame, 900500);
    // With only 2 agreeing windows the drift is not trusted.
    EXPECT_DOUBLE_EQ(byName.at("F.WAV")->trueStart, 36020 * 25.0);
    EXPECT_EQ(byName.at("F.WAV")->note, "");
    EXPECT_FALSE(byName.count("L.WAV"));
    EXPECT_FALSE(byName.count("O.WAV"));

    std::vector<std::pair<std::string, std::string>> unplaced;
    for (const auto& u : result.unplacedAudio)
        unplaced.emplace_back(u.url.filename().string(), u.note);
    EXPECT_EQ(unplaced, (std::vector<std::pair<std::string, std::string>>{
                            {"L.WAV", "No timecode and no waveform match \u00b7 Only 1 of 3 windows agree"},
                            {"N1.WAV", "No timecode and no waveform match \u00b7 not matched"},
                            {"N2.WAV", "No timecode and no waveform match \u00b7 not matched"},
                        }));
}

TEST(AudioPlacement, WithAMasterWithoutTimecodeTimecodeFilesGoByWaveform)
{
    QuickSession q;
    q.addCamera("CamA", {"A001.mov"});
    q.addAudio("Lav/REF.WAV", TestWav().withFrames(96000), true);
    q.addAudio("Rec/T001.WAV", kClock);
    q.matched("Rec/T001.WAV", 36004, 0.8);
    StampSettings settings;
    settings.masterOffsetFrames = 3;
    SessionSync& sync = q.make(settings);
    const SessionResult result = sync.run();
    ASSERT_EQ(result.audio.size(), 2u);
    const PlacedAudio& reference = result.audio[0];
    EXPECT_EQ(reference.method, "Sound reference (no timecode)");
    EXPECT_EQ(reference.bin, "Audio - Lav");
    // Its own file time (the manual start the engine was given), plus the master offset.
    const double a = sync.engine()->timeline.tcAt(*sync.segments()[0], FrameRate{25, 1}, 0).labelSeconds;
    EXPECT_DOUBLE_EQ(reference.trueStart, 3 + 25 * a);
    const PlacedAudio& timecoded = result.audio[1];
    EXPECT_EQ(timecoded.method, "Waveform (no timecode, 80%)");
    EXPECT_EQ(timecoded.bin, "Audio - Rec");
    EXPECT_DOUBLE_EQ(timecoded.mediaStart, 900000); // its own timecode still names its source
    EXPECT_DOUBLE_EQ(timecoded.trueStart, 25 * (36004 + 3.0 / 25));
}

TEST(AudioPlacement, ByWaveformOnTheRealFramesOfTheTimelinesRate)
{
    // A clock on its own timecode from 10:00:00:00 at the rate, a lavalier and
    // a camera clip both heard at that label, a master offset of 3 frames:
    // all of them on the real frames since midnight, fps x real seconds. At
    // 29.97 non-drop 10:00:00:00 is frame 1 080 000 (36 036 s), which the
    // nominal 30 frames a second would put 36 s late.
    struct Case {
        const char* what;
        FrameRate rate;
        const char* ixmlRate;
        bool dropFrame;
        int64_t frame; // of 10:00:00:00
    };
    const Case cases[] = {
        {"29.97 non-drop", {30000, 1001}, "30000/1001", false, 1080000},
        {"29.97 drop frame", {30000, 1001}, "30000/1001", true, 1078920},
        {"23.976", {24000, 1001}, "24000/1001", false, 864000},
        {"59.94 drop frame", {60000, 1001}, "60000/1001", true, 2157840},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(Timecode::parse("10:00:00:00", c.rate, c.dropFrame)->frames, c.frame);
        const double label = Timecode::labelSeconds(c.rate, c.dropFrame, double(c.frame));
        QuickSession q;
        // The first sample on the frame: frame x 48000 / fps samples, a whole number.
        const auto reference = uint64_t(c.frame * 48000 * c.rate.frameDuration / c.rate.timescale);
        q.addAudio("A/T001.WAV", TestWav()
                                     .withReference(reference)
                                     .withTimecodeRate(c.ixmlRate)
                                     .withTimecodeFlag(c.dropFrame ? "DF" : "NDF"));
        q.addAudio("Lav/LAV1.WAV", TestWav().withSample(test::whiteNoise(0.1, 1)));
        q.addCamera("Cam", {"C1.mov"});
        q.row("Cam/C1.mov").rate = c.rate;
        for (const char* path : {"Cam/C1.mov", "Lav/LAV1.WAV"}) {
            ClipResult& r = q.matched(path, label);
            r.rate = c.rate;
            r.matchedClock = LabelClock{c.rate, c.dropFrame};
        }
        StampSettings settings;
        settings.masterOffsetFrames = 3;
        const SessionResult result = q.make(settings).run();
        ASSERT_EQ(result.rate, c.rate);
        EXPECT_EQ(result.dropFrame, c.dropFrame);
        ASSERT_EQ(result.audio.size(), 2u);
        EXPECT_DOUBLE_EQ(result.audio[0].mediaStart, double(c.frame));
        EXPECT_NEAR(result.audio[0].trueStart, double(c.frame + 3), 1e-6);
        const PlacedAudio& lav = result.audio[1];
        EXPECT_EQ(lav.method, "Waveform (no timecode, 90%)");
        EXPECT_NEAR(lav.trueStart, double(c.frame + 3), 1e-6);
        EXPECT_EQ(lav.recordFrame, c.frame + 3);
        ASSERT_EQ(result.clips.size(), 1u);
        EXPECT_EQ(result.clips[0].method, "Waveform");
        ASSERT_TRUE(result.clips[0].exact);
        EXPECT_NEAR(*result.clips[0].exact, double(c.frame + 3), 1e-6);
        EXPECT_EQ(result.clips[0].recordFrame, c.frame + 3);
    }
}

} // namespace
} // namespace kn
