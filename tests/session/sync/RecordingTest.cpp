/*
 * Checks how WAV files are grouped into one recording, how a recording is named, measured and
 * looked up, and which channels count as carrying sound. Each test writes small files into its own
 * temporary folder and opens them again, so the code under test reads real headers and samples.
 * The frame count, rate, time reference and per-sample function given to the writer are the
 * inputs, and the expected groups and channels follow from them.
 */
#include <gtest/gtest.h>

#include "session/sync/Recording.h"
#include "support/LtcGenerator.h"
#include "support/TempDir.h"
#include "AudioFiles.h"

namespace kn {
namespace {

using test::TestWav;

// The length limit is inclusive and works both ways: 480 frames, or 10 ms at 48 kHz, still
// belongs, and 481 does not.
TEST(Recording, RecordedTogetherComparesWithTheFirstFile)
{
    test::TempDir dir;
    auto first = test::openTestWav(dir / "Day1/T1_1.WAV", TestWav().withFrames(48000));
    struct Case {
        const char* what;
        std::string path;
        TestWav spec;
        bool together;
    };
    // The rows after the length cases keep 48000 frames, so folder, sample rate or time reference
    // alone has to cause the refusal.
    const Case cases[] = {
        {"480 frames longer", "Day1/T1_2.WAV", TestWav().withFrames(48480), true},
        {"481 frames longer", "Day1/T1_3.WAV", TestWav().withFrames(48481), false},
        {"480 frames shorter", "Day1/T1_4.WAV", TestWav().withFrames(47520), true},
        {"481 frames shorter", "Day1/T1_5.WAV", TestWav().withFrames(47519), false},
        {"another folder", "Day2/T1_1.WAV", TestWav().withFrames(48000), false},
        {"another rate", "Day1/T1_6.WAV", TestWav().withRate(44100).withFrames(48000), false},
        {"a time reference on one side only", "Day1/T1_7.WAV", TestWav().withFrames(48000).withReference(100), false},
    };
    Recording recording{first};
    for (const Case& c : cases) {
        auto file = test::openTestWav(dir / c.path, c.spec);
        EXPECT_EQ(isRecordedTogether(recording, *file), c.together) << c.what;
    }

    // Equal time references on both sides belong together; different ones do not.
    auto a = test::openTestWav(dir / "Rec/A.WAV", TestWav().withFrames(48000).withReference(5000));
    // References have no tolerance, unlike lengths: 5000 against 5001 is one sample apart and
    // already separates the files.
    auto b = test::openTestWav(dir / "Rec/B.WAV", TestWav().withFrames(48000).withReference(5000));
    auto c = test::openTestWav(dir / "Rec/C.WAV", TestWav().withFrames(48000).withReference(5001));
    EXPECT_TRUE(isRecordedTogether({a}, *b));
    EXPECT_FALSE(isRecordedTogether({a}, *c));

    // The limit counts from the first file, not from the latest one added: a
    // file within 480 frames of the second but not of the first starts its own.
    auto second = test::openTestWav(dir / "Day1/T1_8.WAV", TestWav().withFrames(48400));
    // The third file is 400 frames longer than the second but 800 longer than the first, so
    // comparing with the latest file would wrongly accept it.
    auto third = test::openTestWav(dir / "Day1/T1_9.WAV", TestWav().withFrames(48800));
    std::vector<Recording> recordings{{first, second}};
    EXPECT_EQ(recordingGroupIndex(recordings, *second), 0u);
    EXPECT_FALSE(recordingGroupIndex(recordings, *third));
}

TEST(Recording, NamesIndicesAndLengths)
{
    test::TempDir dir;
    auto lav = test::openTestWav(dir / "Lav/LAV_001.WAV", TestWav().withFrames(48000));
    auto t1 = test::openTestWav(dir / "Day 2/T1_1.WAV", TestWav().withFrames(96000));
    auto t2 = test::openTestWav(dir / "Day 2/T1_2.WAV", TestWav().withFrames(96100));
    std::vector<Recording> recordings{{lav}, {t1, t2}};
    // A lone file lends its own name; a group takes its folder's name and a file count.
    EXPECT_EQ(recordingGroupName(recordings[0]), "LAV_001.WAV");
    EXPECT_EQ(recordingGroupName(recordings[1]), "Day 2 (2 files)");
    EXPECT_EQ(recordingIndex(recordings, t2->url()), 1u);
    // The index is optional, so a file in no recording stays distinct from one at index 0.
    EXPECT_FALSE(recordingIndex(recordings, dir / "elsewhere.wav"));
    EXPECT_DOUBLE_EQ(longestSeconds(recordings[1]), 96100.0 / 48000);
    EXPECT_EQ(recordingURLSet(recordings[1]), (std::set<std::filesystem::path>{t1->url(), t2->url()}));
    // Channel indices count from 0, while their texts count from 1.
    EXPECT_EQ(channelNumberTexts({0, 6, 7}), (std::vector<std::string>{"1", "7", "8"}));
}

TEST(Recording, ChannelsWithSoundLeaveOutTimecodeAndSilence)
{
    test::TempDir dir;
    test::LtcOptions o;
    o.start = {10, 0, 0, 0};
    o.frames = 5 * 25;
    // 125 timecode frames last 5 s at 25 fps, enough to cover the 4 s file.
    o.amplitude = 0.4;
    const std::vector<float> ltc = test::generateLtc(o).samples;
    const auto noise = test::whiteNoise(0.2, 3);
    // Channels: LTC, speech-level noise, silence, noise at -70 dB, noise.
    auto channel = [&](int64_t f, int ch) -> double {
        // Channels 1 and 4 take the default branch. Channel 3 is the same kind of noise scaled by
        // 0.002, about 54 dB lower, so it tests the level threshold and not plain digital silence.
        switch (ch) {
        case 0:
            return size_t(f) < ltc.size() ? ltc[size_t(f)] : 0.0;
        case 2:
            return 0.0;
        case 3:
            return noise(f, ch) * 0.002;
        default:
            return noise(f, ch);
        }
    };
    auto file =
        test::openTestWav(dir / "poly.wav", TestWav().withChannels(5).withFrames(4 * 48000).withSample(channel));
    EXPECT_EQ(channelsWithSound(*file), (std::vector<int64_t>{1, 4}));

    // When nothing is kept, everything is.
    auto quiet = test::openTestWav(dir / "quiet.wav", TestWav().withChannels(3));
    // The fallback keeps a file from ending up with no channels at all.
    EXPECT_EQ(channelsWithSound(*quiet), (std::vector<int64_t>{0, 1, 2}));
    auto sources = withActiveChannels({file, quiet});
    // Channels are chosen per file and the input order is kept, so the quiet file's fallback does
    // not affect its neighbour.
    ASSERT_EQ(sources.size(), 2u);
    EXPECT_EQ(sources[0].channels, (std::vector<int64_t>{1, 4}));
    EXPECT_EQ(sources[1].channels, (std::vector<int64_t>{0, 1, 2}));
}

} // namespace
} // namespace kn
