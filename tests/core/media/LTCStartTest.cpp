#include "core/media/LTCStart.h"

#include <cmath>

#include <gtest/gtest.h>

#include "CameraClips.h"
#include "core/timecode/Timecode.h"
#include "support/LtcGenerator.h"
#include "support/TempDir.h"
#include "support/WavWriter.h"

namespace kn {
namespace {

struct LtcClip {
    std::filesystem::path path;
    double expectedStart = 0; // label seconds at the clip's time 0
};

double labelSeconds(const test::LtcLabel& l, double nominal)
{
    return l.h * 3600.0 + l.m * 60.0 + l.s + l.f / nominal;
}

// A camera clip whose second sound channel carries libltc's LTC from its
// first sample on; the first channel holds quiet noise like a room.
LtcClip makeLtcClip(const std::filesystem::path& dir, const std::string& name, test::LtcOptions o,
                    std::vector<std::string> audio)
{
    o.sampleRate = 48000;
    const auto ltc = test::generateLtc(o);
    const auto wav = dir / (name + ".wav");
    test::WavDescription d;
    d.channels = 2;
    d.frames = static_cast<int64_t>(ltc.samples.size());
    const auto noise = test::whiteNoise(0.01, 7);
    d.sample = [&](int64_t frame, int channel) {
        return channel == 1 ? static_cast<double>(ltc.samples[frame]) : noise(frame, 0);
    };
    test::writeWav(wav, d);
    LtcClip clip;
    clip.path = dir / name;
    test::muxClip(wav, clip.path, audio, static_cast<double>(d.frames) / o.sampleRate);
    const double nominal = std::round(o.fps);
    const auto first = ltc.bodyFrames().front();
    clip.expectedStart = labelSeconds(first.label, nominal) - first.sample / 48000.0 * o.fps / nominal;
    return clip;
}

const std::vector<std::string> kPcm{"-c:a", "pcm_s16le"};
const std::vector<std::string> kAac{"-c:a", "aac", "-b:a", "192k"};

class LTCStartTest : public ::testing::Test {
protected:
    test::TempDir dir;
};

TEST_F(LTCStartTest, PcmAndAacClipsGiveTheirStart)
{
    test::LtcOptions o;
    o.fps = 25;
    o.start = {10, 0, 0, 0};
    o.frames = 200; // 8 s
    struct Case {
        const char* name;
        std::vector<std::string> audio;
        double tolerance;
    };
    const Case cases[] = {{"ltc.mov", kPcm, 0.02}, {"ltc.mp4", kAac, 1.0 / 25}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto clip = makeLtcClip(dir.path(), c.name, o, c.audio);
        const auto source = findLTCSource(clip.path, 8.0);
        ASSERT_TRUE(source.has_value());
        EXPECT_EQ(*source, (CameraAudio::Source{0, 1}));
        const auto start = readLTCStart(clip.path, *source, 0.0, 8.0, FrameRate{25, 1});
        ASSERT_TRUE(start.has_value());
        EXPECT_NEAR(start->seconds, clip.expectedStart, c.tolerance);
        EXPECT_NEAR(start->seconds, 36000.0, 0.1);
        EXPECT_FALSE(start->dropFrame);
        EXPECT_GE(start->frames, 90); // one 4-second window
        EXPECT_LT(start->spread, 0.5);
        EXPECT_EQ(start->source, *source);
        // A later video start moves the answer by the elapsed time.
        const auto later = readLTCStart(clip.path, *source, 1.0, 8.0, FrameRate{25, 1});
        ASSERT_TRUE(later.has_value());
        EXPECT_NEAR(later->seconds - start->seconds, 1.0, 1e-9);
    }
}

TEST_F(LTCStartTest, ClipCrossingMidnight)
{
    test::LtcOptions o;
    o.fps = 25;
    o.start = {23, 59, 58, 0};
    o.frames = 24 * 25; // five windows, midnight in the first
    const auto clip = makeLtcClip(dir.path(), "midnight.mov", o, kPcm);
    const auto start = readLTCStart(clip.path, {0, 1}, 0.0, 24.0, FrameRate{25, 1});
    ASSERT_TRUE(start.has_value());
    EXPECT_NEAR(start->seconds, clip.expectedStart, 0.02);
    EXPECT_NEAR(start->seconds, 86398.0, 0.1);
    EXPECT_LT(start->spread, 0.5);
    EXPECT_GE(start->frames, 5 * 90);
}

TEST_F(LTCStartTest, DropFrameAt2997)
{
    test::LtcOptions o;
    o.fps = 30000.0 / 1001;
    o.dropFrame = true;
    o.start = {1, 0, 0, 2};
    o.frames = 150;
    const auto clip = makeLtcClip(dir.path(), "df.mov", o, kPcm);
    const FrameRate ntsc{30000, 1001};
    const auto start = readLTCStart(clip.path, {0, 1}, 0.0, 5.0, ntsc);
    ASSERT_TRUE(start.has_value());
    EXPECT_TRUE(start->dropFrame);
    EXPECT_NEAR(start->seconds, clip.expectedStart, 0.02);
    // Flagged frames read against a rate without drop frame are not drop frame.
    const auto at25 = readLTCStart(clip.path, {0, 1}, 0.0, 5.0, FrameRate{25, 1});
    ASSERT_TRUE(at25.has_value());
    EXPECT_FALSE(at25->dropFrame);
}

TEST_F(LTCStartTest, DropFrameAcrossTheTurnOfAMinute)
{
    // 00:00:59;20 onwards: at the turn of the minute the labels skip ;00 and
    // ;01, so the frames after it are two label numbers further on than the
    // time since the video start.
    test::LtcOptions o;
    o.fps = 30000.0 / 1001;
    o.dropFrame = true;
    o.start = {0, 0, 59, 20};
    o.frames = 150;
    const auto clip = makeLtcClip(dir.path(), "turn.mov", o, kPcm);
    const FrameRate ntsc{30000, 1001};
    const auto start = readLTCStart(clip.path, {0, 1}, 0.0, 5.0, ntsc);
    ASSERT_TRUE(start.has_value());
    EXPECT_TRUE(start->dropFrame);
    // The first body frame is real frame 1790; the video starts the time of
    // its first sample before it.
    test::LtcOptions same = o;
    same.sampleRate = 48000;
    const auto first = test::generateLtc(same).bodyFrames().front();
    const double startFrames = 1790 - static_cast<double>(first.sample) / 48000.0 * ntsc.fps();
    EXPECT_NEAR(start->seconds, Timecode::labelSeconds(ntsc, true, startFrames), 0.005);
}

TEST_F(LTCStartTest, NoLtcGivesNone)
{
    // Sound without LTC, a clip without sound, a file that is no media at all.
    test::writeClickWav(dir / "click.wav", 48000, 2);
    test::muxClip(dir / "click.wav", dir / "plain.mov", kPcm);
    EXPECT_FALSE(findLTCSource(dir / "plain.mov", 3.0).has_value());
    EXPECT_FALSE(readLTCStart(dir / "plain.mov", {0, 1}, 0, 3.0, FrameRate{25, 1}).has_value());
    test::writeAll(dir / "junk.mov", std::string(512, 'q'));
    EXPECT_FALSE(findLTCSource(dir / "junk.mov", 3.0).has_value());
    EXPECT_FALSE(readLTCStart(dir / "junk.mov", {0, 0}, 0, 3.0, FrameRate{25, 1}).has_value());
    EXPECT_FALSE(findLTCSource(dir / "missing.mov", 3.0).has_value());
}

// The search window of a 10-second clip is 5 to 8 s: LTC only in the first
// seconds is not found there, LTC in the middle is.
TEST_F(LTCStartTest, SourceSearchLooksAtTheMiddle)
{
    test::LtcOptions early;
    early.fps = 25;
    early.frames = 100; // 4 s of LTC, then silence
    early.silenceAfter = 6 * 48000;
    const auto first = makeLtcClip(dir.path(), "early.mov", early, kPcm);
    EXPECT_FALSE(findLTCSource(first.path, 10.0).has_value());
    // readLTCStart's single window (0 to 4 s) still reads it.
    EXPECT_TRUE(readLTCStart(first.path, {0, 1}, 0, 10.0, FrameRate{25, 1}).has_value());

    test::LtcOptions middle = early;
    middle.silenceAfter = 0;
    middle.silenceBefore = 5 * 48000;
    middle.frames = 125;
    const auto second = makeLtcClip(dir.path(), "middle.mov", middle, kPcm);
    EXPECT_EQ(findLTCSource(second.path, 10.0), (CameraAudio::Source{0, 1}));
}

} // namespace
} // namespace kn
