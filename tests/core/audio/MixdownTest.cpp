/*
 * Checks the mono float mixdown, from its header bytes to refusal and cancellation. The sound
 * cases write small sources into a temporary folder, mix them to a file, read that back and
 * compare it exactly with a mix computed here from the same source samples. The gains of that
 * second computation rest on the level each source reports, so one case also ties the level to the
 * arithmetic RMS of a sine and to what ffprobe, soxi and sox say, which must be installed. Other
 * cases check that an empty source list, an overlong mix or a raised stop flag leaves no output
 * behind.
 */
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "core/StampError.h"
#include "core/audio/Mixdown.h"
#include "support/Process.h"
#include "support/TempDir.h"
#include "support/WavWriter.h"

using namespace kn;
using namespace kn::test;

namespace {

std::shared_ptr<const WAVFile> makeWav(const std::filesystem::path& path, int64_t rate, int channels, int64_t frames,
                                       SampleGenerator sample, int bits = 24)
{
    WavDescription d;
    d.sampleRate = rate;
    d.channels = channels;
    d.frames = frames;
    d.bitsPerSample = bits;
    d.sample = std::move(sample);
    writeWav(path, d);
    return WAVFile::open(path);
}

// The 32-bit floats after a mixdown's 44-byte header.
std::vector<float> mixdownSamples(const std::filesystem::path& path)
{
    std::string bytes = readAll(path);
    // The file must hold at least the 44 header bytes, because the subtraction is unsigned. A mix
    // of 4800 frames has 44 + 19200 bytes and gives 4800 floats.
    std::vector<float> out((bytes.size() - 44) / 4);
    std::memcpy(out.data(), bytes.data() + 44, out.size() * 4);
    return out;
}

// What the mixdown must hold: each entry's samples x its gain, summed, clipped.
std::vector<float> expectedMix(int64_t frames, const std::vector<std::tuple<const WAVFile*, int64_t, float>>& entries)
{
    std::vector<float> out(static_cast<size_t>(frames), 0.0f);
    for (auto [file, channel, gain] : entries) {
        // A source shorter than the mix returns fewer samples, and the inner loop goes by that
        // count, so the source adds nothing past its own end.
        auto s = file->samples(channel, 0, frames);
        for (size_t i = 0; i < s.size(); ++i)
            out[i] += s[i] * gain;
    }
    // Clipping waits until all entries are added: 0.8 + 0.6 - 0.5 must give 0.9, while clipping
    // after each step would give 0.5.
    for (float& v : out)
        v = std::clamp(v, -1.0f, 1.0f);
    return out;
}

// Brings a channel to an RMS of 0.05, about -26 dB. A level of -20 dB gives 0.05 x 10 = 0.5, and
// one of -40 dB gives 0.05 x 100 = 5.
float gainFor(const WAVFile& file, int64_t channel)
{
    return static_cast<float>(0.05 * std::pow(10.0, -file.level(channel) / 20));
}

uint32_t u32At(const std::string& s, size_t o)
{
    uint32_t v;
    // Copied rather than cast, as the offset need not be aligned for a uint32_t. The bytes are
    // taken in the host's order, which matches the file's on a little-endian machine.
    std::memcpy(&v, s.data() + o, 4);
    return v;
}

} // namespace

TEST(Mixdown, HeaderBytes)
{
    auto h = mixdownHeader(1000, 48000);
    std::string bytes(reinterpret_cast<const char*>(h.data()), h.size());
    // For 1000 frames the data size is 4000 (0x0FA0) and the RIFF size 36 + 4000 = 4036 (0x0FC4).
    // At 48000 Hz (0xBB80) the byte rate is 48000 x 4 = 192000 (0x2EE00).
    const uint8_t expected[44] = {'R', 'I', 'F', 'F', 0xC4, 0x0F, 0, 0, 'W', 'A', 'V', 'E', 'f', 'm', 't', ' ',
                                  16, 0, 0, 0, 3, 0, 1, 0, 0x80, 0xBB, 0, 0, 0x00, 0xEE, 0x02, 0,
                                  4, 0, 32, 0, 'd', 'a', 't', 'a', 0xA0, 0x0F, 0, 0};
    EXPECT_EQ(bytes, std::string(reinterpret_cast<const char*>(expected), 44));
    auto largest = mixdownHeader(kMaxMixdownFrames, kMaxMixdownSampleRate);
    // The frame limit follows from the 32-bit RIFF size: 36 + 4 x frames is 0xFFFFFFFC here, and
    // one more frame would bring it to 2^32, which the field cannot hold.
    EXPECT_EQ(u32At(std::string(largest.begin(), largest.end()), 4), 0xFFFFFFFCu);
    EXPECT_THROW(mixdownHeader(kMaxMixdownFrames + 1, 48000), StampError);
    EXPECT_THROW(mixdownHeader(10, kMaxMixdownSampleRate + 1), StampError);
}

TEST(Mixdown, EmptySourceListWritesNothing)
{
    TempDir dir;
    try {
        // No sources at all is an error, unlike sources without frames, which still give a header.
        writeMixdown({}, dir / "mix.wav");
        FAIL() << "no error";
    } catch (const StampError& e) {
        EXPECT_EQ(e.message(), "Nothing to mix");
    }
    EXPECT_FALSE(std::filesystem::exists(dir / "mix.wav"));
}

TEST(Mixdown, ReadsBackAsMonoFloatWithToolsAndNormalises)
{
    TempDir dir;
    // A loud sine and a quiet one of another frequency, in two files of unequal length.
    auto loud = makeWav(dir / "a.wav", 44100, 2, 44100 * 3, [](int64_t f, int c) {
        return c == 0 ? 0.7 * std::sin(2 * M_PI * 440 * f / 44100.0) : 0.0;
    });
    auto quiet = makeWav(dir / "b.wav", 44100, 1, 44100 * 2,
                         [](int64_t f, int) { return 0.01 * std::sin(2 * M_PI * 1000 * f / 44100.0); }, 16);
    auto out = dir / "recording-1.wav";
    writeMixdown({{loud, {0, 1}}, {quiet, {0}}}, out);

    std::string probe = runOrFail({"ffprobe", "-v", "error", "-show_entries",
                                   "stream=codec_name,channels,sample_rate,duration_ts", "-of",
                                   "default=noprint_wrappers=1", out.string()});
    EXPECT_NE(probe.find("codec_name=pcm_f32le"), std::string::npos) << probe;
    EXPECT_NE(probe.find("channels=1"), std::string::npos) << probe;
    EXPECT_NE(probe.find("sample_rate=44100"), std::string::npos) << probe;
    // The longer source sets the length: 3 s x 44100 = 132300 frames, against 88200 in the other.
    EXPECT_NE(probe.find("duration_ts=132300"), std::string::npos) << probe;

    EXPECT_EQ(runOrFail({"soxi", "-c", out.string()}), "1\n");
    EXPECT_EQ(runOrFail({"soxi", "-r", out.string()}), "44100\n");
    EXPECT_EQ(runOrFail({"soxi", "-e", out.string()}), "Floating Point PCM\n");
    EXPECT_EQ(runOrFail({"soxi", "-s", out.string()}), "132300\n");

    // Both sines come out at about -26 dB each: over the last second only the
    // loud one plays, so sox measures its RMS there alone.
    auto stats = run({"sox", out.string(), "-n", "trim", "2", "1", "stats"});
    ASSERT_EQ(stats.exitCode, 0) << stats.err;
    auto at = stats.err.find("RMS lev dB");
    ASSERT_NE(at, std::string::npos) << stats.err;
    // The label is 10 characters long, so the number is read from just behind it; std::stod skips
    // the padding in between.
    double rmsDb = std::stod(stats.err.substr(at + 10, 12));
    EXPECT_NEAR(rmsDb, 20 * std::log10(0.05), 0.05);

    // Sample for sample: the silent channel is left out, the others normalised.
    WAVFile mix(out);
    EXPECT_EQ(mix.frameCount(), 132300);
    EXPECT_TRUE(mix.isFloat());
    auto expected = expectedMix(132300, {{loud.get(), 0, gainFor(*loud, 0)}, {quiet.get(), 0, gainFor(*quiet, 0)}});
    // The comparison is exact, so the mixdown has to do its sums in float just as expectedMix
    // does. Channel 1 of the first file is silent and has no entry here.
    EXPECT_EQ(mix.samples(0, 0, 132300), expected);
    // A sine of peak 0.7 has an RMS of 0.7 / sqrt(2) = 0.495, hence a gain near 0.101. This checks
    // the reported level itself, on which both sides of the comparison above depend.
    EXPECT_NEAR(gainFor(*loud, 0), 0.05 / (0.7 / std::sqrt(2.0)), 1e-3);
}

TEST(Mixdown, QuietChannelsFallBackToPlainClippedSum)
{
    TempDir dir;
    // Both below -70 dB, so both enter at gain 1.0; one also at another rate.
    auto a = makeWav(dir / "a.wav", 48000, 1, 9600, whiteNoise(0.0003, 1));
    auto b = makeWav(dir / "b.wav", 32000, 1, 12000, whiteNoise(0.0003, 2));
    // An amplitude of 0.0003 is itself about -70.5 dB. Were the noise louder, the mix would be
    // normalised and the other rate left out, as in the next test.
    ASSERT_LE(a->level(0), -70);
    writeMixdown({{a, {0}}, {b, {0}}}, dir / "mix.wav");
    WAVFile mix(dir / "mix.wav");
    EXPECT_EQ(mix.sampleRate(), 48000);
    // The result has the 48000 Hz of the first source but the length of the second. Frames are
    // added index by index, without resampling.
    EXPECT_EQ(mix.frameCount(), 12000);
    EXPECT_EQ(mix.samples(0, 0, 12000), expectedMix(12000, {{a.get(), 0, 1.0f}, {b.get(), 0, 1.0f}}));
}

TEST(Mixdown, OtherRateLeftOutOfNormalisedMix)
{
    TempDir dir;
    auto a = makeWav(dir / "a.wav", 48000, 1, 4800, sineWave(300, 0.5, 48000));
    auto b = makeWav(dir / "b.wav", 44100, 1, 4800, sineWave(700, 0.5, 44100));
    writeMixdown({{a, {0}}, {b, {0}}}, dir / "mix.wav");
    // Both sines are loud enough to normalise, so here the 44100 Hz one must leave no trace in the
    // 48000 Hz mix.
    EXPECT_EQ(mixdownSamples(dir / "mix.wav"), expectedMix(4800, {{a.get(), 0, gainFor(*a, 0)}}));
}

TEST(Mixdown, PeaksAreClippedToFullScale)
{
    TempDir dir;
    // A rare click in silence: the level is low, so the gain is large.
    auto a = makeWav(dir / "a.wav", 8000, 1, 16000, [](int64_t f, int) { return f % 4000 == 0 ? 0.9 : 0.0; });
    float gain = gainFor(*a, 0);
    // Four clicks in 16000 frames have an RMS of 0.9 x sqrt(4 / 16000), about 0.014. The gain is
    // then about 3.5, and an unclipped click would reach about 3.2.
    ASSERT_GT(gain * 0.9f, 1.0f);
    writeMixdown({{a, {0}}}, dir / "mix.wav");
    auto s = mixdownSamples(dir / "mix.wav");
    ASSERT_EQ(s.size(), 16000u);
    EXPECT_EQ(s[4000], 1.0f);
    EXPECT_EQ(s[4001], 0.0f);
    EXPECT_EQ(*std::max_element(s.begin(), s.end()), 1.0f);
}

TEST(Mixdown, BlocksJoinSeamlessly)
{
    TempDir dir;
    // 25 s at 8 kHz: blocks of 80000 frames, the third one shorter; sources end mid-block.
    auto a = makeWav(dir / "a.wav", 8000, 2, 8000 * 25, whiteNoise(0.2, 3));
    auto b = makeWav(dir / "b.wav", 8000, 1, 8000 * 13 + 17, sineWave(50, 0.3, 8000), 32);
    writeMixdown({{a, {1}}, {b, {0}}}, dir / "mix.wav");
    auto s = mixdownSamples(dir / "mix.wav");
    // The mix has 80000 + 80000 + 40000 frames, and the second source ends at frame 104017, inside
    // the middle block. Comparing the whole length shows a sample lost or repeated at either seam.
    EXPECT_EQ(s, expectedMix(8000 * 25, {{a.get(), 1, gainFor(*a, 1)}, {b.get(), 0, gainFor(*b, 0)}}));
}

TEST(Mixdown, AllEmptyGivesBareHeader)
{
    TempDir dir;
    auto a = makeWav(dir / "a.wav", 48000, 2, 0, nullptr);
    writeMixdown({{a, {0, 1}}}, dir / "mix.wav");
    std::string bytes = readAll(dir / "mix.wav");
    ASSERT_EQ(bytes.size(), 44u);
    // With no data the RIFF size is just the 36 header bytes that follow the size field.
    EXPECT_EQ(u32At(bytes, 4), 36u);
    EXPECT_EQ(u32At(bytes, 40), 0u);
    EXPECT_EQ(WAVFile(dir / "mix.wav").frameCount(), 0);
}

TEST(Mixdown, TooLongIsRefusedBeforeWriting)
{
    TempDir dir;
    // A sparse 16-bit mono file one frame over the limit.
    WavDescription d;
    d.bitsPerSample = 16;
    WavLayout layout = WavLayout::from(d);
    layout.find("data")->declaredSize = 0xFFFFFFFFu;
    layout.write(dir / "long.wav");
    // Growing the file leaves a hole that reads as zeros. The declared data size is larger than
    // the file, so the frame count checked below comes from the bytes present, two per frame.
    std::filesystem::resize_file(dir / "long.wav", 44 + 2 * (kMaxMixdownFrames + 1));
    auto file = WAVFile::open(dir / "long.wav");
    ASSERT_EQ(file->frameCount(), kMaxMixdownFrames + 1);
    EXPECT_THROW(writeMixdown({{file, {0}}}, dir / "mix.wav"), StampError);
    EXPECT_FALSE(std::filesystem::exists(dir / "mix.wav"));
}

TEST(Mixdown, UnwritableDestinationThrowsSystemError)
{
    TempDir dir;
    auto a = makeWav(dir / "a.wav", 48000, 1, 480, sineWave(300, 0.5, 48000));
    // The mixdown does not create missing parent folders; the system's refusal reaches the caller.
    EXPECT_THROW(writeMixdown({{a, {0}}}, dir / "no-such-folder" / "mix.wav"), std::system_error);
}

TEST(Mixdown, NeverOverwritesASource)
{
    TempDir dir;
    auto a = makeWav(dir / "a.wav", 48000, 1, 4800, sineWave(300, 0.5, 48000));
    const std::string before = sha256(dir / "a.wav");
    std::filesystem::create_symlink(dir / "a.wav", dir / "link.wav");
    for (const char* name : {"a.wav", "link.wav"}) {
        try {
            writeMixdown({{a, {0}}}, dir / name);
            // Not FAIL(), which would leave the test before the symlink is tried.
            ADD_FAILURE() << "no error for " << name;
        } catch (const StampError& e) {
            // The message names the source even when the destination given was the link.
            EXPECT_EQ(e.message(), "The mixdown would overwrite its own source a.wav");
        }
    }
    EXPECT_EQ(sha256(dir / "a.wav"), before);
    // The last frame is still readable through the file opened before the attempts.
    EXPECT_EQ(a->samples(0, 4799, 1).size(), 1u);
}

TEST(Mixdown, AStopFlagEndsItAndRemovesWhatItWrote)
{
    TempDir dir;
    // Twenty minutes of a sparse 16-bit mono file: long enough that a mixdown
    // still runs when the flag is set, read as silence without costing disk.
    WavDescription d;
    d.bitsPerSample = 16;
    WavLayout layout = WavLayout::from(d);
    layout.find("data")->declaredSize = 0xFFFFFFFFu;
    layout.write(dir / "long.wav");
    std::filesystem::resize_file(dir / "long.wav", 44 + 2 * int64_t(48000) * 60 * 20);
    auto file = WAVFile::open(dir / "long.wav");

    // Stopped before it began: nothing is made.
    std::atomic<bool> stop{true};
    EXPECT_FALSE(writeMixdown({{file, {0}}}, dir / "mix.wav", &stop));
    EXPECT_FALSE(std::filesystem::exists(dir / "mix.wav"));

    // Stopped as soon as its file is there: it ends and takes the file along.
    stop = false;
    std::atomic<bool> writing{true};
    std::thread canceller([&] {
        // Polling also ends once the mixdown has returned; otherwise a run that never made its
        // file would leave the join below waiting forever.
        while (writing && !std::filesystem::exists(dir / "mix.wav"))
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        stop = true;
    });
    const bool written = writeMixdown({{file, {0}}}, dir / "mix.wav", &stop);
    // Has to come before the join, as it is what releases a canceller that never saw the file.
    writing = false;
    canceller.join();
    EXPECT_FALSE(written) << "the whole mixdown was written before the flag was seen";
    EXPECT_FALSE(std::filesystem::exists(dir / "mix.wav"));

    // Without the flag it runs to the end.
    auto shortFile = makeWav(dir / "short.wav", 48000, 1, 4800, sineWave(300, 0.5, 48000));
    // The canceller left the flag raised, and a raised flag would stop this run before it began.
    stop = false;
    EXPECT_TRUE(writeMixdown({{shortFile, {0}}}, dir / "mix.wav", &stop));
    EXPECT_EQ(mixdownSamples(dir / "mix.wav").size(), 4800u);
}
