#include <cmath>
#include <functional>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/audio/LTCDecoder.h"
#include "core/timecode/Timecode.h"
#include "support/LtcGenerator.h"

namespace {

using kn::LTCFrame;
using kn::test::LtcOptions;
using kn::test::LtcSignal;
namespace LTCDecoder = kn::LTCDecoder;

std::string labelText(const kn::test::LtcLabel& l)
{
    char buf[32];
    std::snprintf(buf, sizeof buf, "%02d:%02d:%02d:%02d", l.h, l.m, l.s, l.f);
    return buf;
}

std::string labelText(const LTCFrame& f)
{
    return labelText(kn::test::LtcLabel{int(f.h), int(f.m), int(f.s), int(f.f)});
}

// Every body frame decodes with its label, flag and start sample, and nothing
// else is reported but, at most, frames the generator also made. Square-wave
// edges are exact; a real rise time may move an edge by a sample.
void expectBodyDecoded(const LtcSignal& signal, const std::vector<LTCFrame>& decoded, int64_t offset = 0,
                       double tolerance = 0)
{
    auto body = signal.bodyFrames();
    size_t j = 0;
    for (const auto& expected : body) {
        while (j < decoded.size() && decoded[j].sample + 1 < expected.sample + offset)
            ++j;
        ASSERT_LT(j, decoded.size()) << "frame " << labelText(expected.label) << " not decoded";
        EXPECT_EQ(labelText(decoded[j]), labelText(expected.label));
        EXPECT_EQ(decoded[j].dropFlag, expected.dropFlag) << labelText(expected.label);
        EXPECT_NEAR(static_cast<double>(decoded[j].sample), static_cast<double>(expected.sample + offset), tolerance)
            << labelText(expected.label);
        ++j;
    }
    // Only lead-in or lead-out frames may come on top of the body.
    EXPECT_LE(decoded.size(), body.size() + 1);
}

struct RateCase {
    int sampleRate;
    double fps;
    bool dropFrame;
    kn::test::LtcLabel start;
};

void PrintTo(const RateCase& c, std::ostream* os)
{
    *os << c.sampleRate << " Hz, " << c.fps << " fps" << (c.dropFrame ? " DF" : "");
}

class LTCDecodeRates : public ::testing::TestWithParam<RateCase> {};

TEST_P(LTCDecodeRates, DecodesEveryFrameAfterTheLeadIn)
{
    const RateCase& c = GetParam();
    LtcOptions o;
    o.sampleRate = c.sampleRate;
    o.fps = c.fps;
    o.dropFrame = c.dropFrame;
    o.start = c.start;
    o.frames = 90;
    o.silenceBefore = 333;
    o.amplitude = 0.25;
    const LtcSignal signal = kn::test::generateLtc(o);
    const int64_t offset = 1'000'000'007;
    const auto decoded = LTCDecoder::decode(signal.samples, c.sampleRate, offset);
    expectBodyDecoded(signal, decoded, offset);
    ASSERT_FALSE(decoded.empty());
    EXPECT_EQ(decoded.front().dropFlag, c.dropFrame);
}

INSTANTIATE_TEST_SUITE_P(
    LTC, LTCDecodeRates,
    ::testing::Values(RateCase{48000, 24, false, {1, 2, 3, 4}}, RateCase{48000, 25, false, {10, 59, 58, 20}},
                      RateCase{48000, 30000.0 / 1001, true, {0, 0, 59, 15}}, RateCase{48000, 30, false, {23, 0, 0, 0}},
                      RateCase{44100, 24, false, {12, 34, 56, 7}}, RateCase{44100, 25, false, {0, 0, 0, 0}},
                      RateCase{44100, 30000.0 / 1001, true, {9, 9, 59, 10}},
                      RateCase{44100, 30, false, {20, 19, 18, 17}}, RateCase{48000, 24000.0 / 1001, false, {5, 0, 0, 0}},
                      RateCase{96000, 25, false, {1, 0, 0, 0}}));

// Drop-frame counting skips labels ;00 and ;01 at most minute starts; the
// decoder must report what the frames carry, not recount them.
TEST(LTCDecoder, DropFrameLabelsAcrossAMinute)
{
    LtcOptions o;
    o.fps = 30000.0 / 1001;
    o.dropFrame = true;
    o.start = {0, 0, 59, 28};
    o.frames = 40;
    const auto decoded = LTCDecoder::decode(kn::test::generateLtc(o).samples, 48000);
    ASSERT_GE(decoded.size(), 4u);
    EXPECT_EQ(labelText(decoded[0]), "00:00:59:28");
    EXPECT_EQ(labelText(decoded[1]), "00:00:59:29");
    EXPECT_EQ(labelText(decoded[2]), "00:01:00:02");
    // 1601.6 samples a frame.
    EXPECT_NEAR(static_cast<double>(decoded[2].sample - decoded[0].sample), 3203.2, 1.0);
}

TEST(LTCDecoder, InvertedSignalGivesTheSameFrames)
{
    LtcOptions o;
    o.start = {3, 4, 5, 6};
    o.frames = 60;
    const LtcSignal plain = kn::test::generateLtc(o);
    o.inverted = true;
    const LtcSignal inverted = kn::test::generateLtc(o);
    const auto a = LTCDecoder::decode(plain.samples, 48000);
    const auto b = LTCDecoder::decode(inverted.samples, 48000);
    expectBodyDecoded(inverted, b);
    EXPECT_EQ(a, b);
}

TEST(LTCDecoder, RealRiseTimeDecodesWithinASample)
{
    LtcOptions o;
    o.riseTime = 40;
    o.start = {1, 0, 0, 0};
    o.frames = 60;
    const LtcSignal signal = kn::test::generateLtc(o);
    expectBodyDecoded(signal, LTCDecoder::decode(signal.samples, 48000), 0, 1.0);
}

TEST(LTCDecoder, JumpSplitsTheRuns)
{
    LtcOptions o;
    o.start = {1, 0, 0, 0};
    o.frames = 100;
    o.jumps = {{50, {2, 0, 0, 0}}};
    const LtcSignal signal = kn::test::generateLtc(o);
    const auto decoded = LTCDecoder::decode(signal.samples, 48000);
    expectBodyDecoded(signal, decoded);

    const kn::FrameRate rate{25, 1};
    const auto result = LTCDecoder::runs(decoded, 25, false, rate, 48000);
    const auto body = signal.bodyFrames();
    ASSERT_EQ(result.jumps.size(), 1u);
    EXPECT_EQ(result.jumps[0].sample, body[50].sample);
    EXPECT_EQ(result.jumps[0].before, "01:00:01:24");
    EXPECT_EQ(result.jumps[0].after, "02:00:00:00");
    ASSERT_EQ(result.runs.size(), 2u);
    EXPECT_EQ(result.runs[0].startSample, body[0].sample);
    EXPECT_EQ(result.runs[0].endSample, body[49].sample);
    EXPECT_EQ(result.runs[1].startSample, body[50].sample);
    EXPECT_DOUBLE_EQ(result.runs[0].slope, 25.0 / 48000);
    // 1920 samples a frame exactly, so the intercepts are the labels.
    EXPECT_NEAR(result.runs[0].startFrames, 3600.0 * 25, 1e-6);
    EXPECT_NEAR(result.runs[1].startFrames, 7200.0 * 25, 1e-6);
}

struct DigitsCase {
    const char* name;
    kn::test::LtcDigits digits;
    bool accepted;
};

void PrintTo(const DigitsCase& c, std::ostream* os) { *os << c.name; }

class LTCDigits : public ::testing::TestWithParam<DigitsCase> {};

// A frame with a digit outside its decimal range is not a frame: one corrupt
// frame number would otherwise pass for a faster rate.
TEST_P(LTCDigits, OutOfRangeDigitsAreRefused)
{
    const DigitsCase& c = GetParam();
    LtcOptions o;
    o.start = {1, 0, 0, 0};
    o.frames = 20;
    o.rawDigits[10] = c.digits;
    const LtcSignal signal = kn::test::generateLtc(o);
    const auto decoded = LTCDecoder::decode(signal.samples, 48000);
    const auto body = signal.bodyFrames();
    bool found = false;
    for (const auto& f : decoded) {
        if (std::abs(f.sample - body[10].sample) <= 1) {
            found = true;
            const auto& d = c.digits;
            EXPECT_EQ(f.f, d.frameTens * 10 + d.frameUnits);
            EXPECT_EQ(f.s, d.secondTens * 10 + d.secondUnits);
        }
    }
    EXPECT_EQ(found, c.accepted);
    // Its neighbours are untouched.
    EXPECT_EQ(decoded.size(), c.accepted ? body.size() : body.size() - 1);
}

INSTANTIATE_TEST_SUITE_P(
    LTC, LTCDigits,
    ::testing::Values(DigitsCase{"FrameUnits10", {10, 0, 0, 0, 0, 0, 1, 0}, false},
                      DigitsCase{"FrameUnits15Tens3", {15, 3, 0, 0, 0, 0, 1, 0}, false},
                      DigitsCase{"SecondUnits12", {0, 0, 12, 0, 0, 0, 1, 0}, false},
                      DigitsCase{"SecondTens6", {0, 0, 0, 6, 0, 0, 1, 0}, false},
                      DigitsCase{"MinuteUnits10", {0, 0, 0, 0, 10, 0, 1, 0}, false},
                      DigitsCase{"MinuteTens6", {0, 0, 0, 0, 0, 6, 1, 0}, false},
                      DigitsCase{"MinuteTens7", {0, 0, 0, 0, 0, 7, 1, 0}, false},
                      DigitsCase{"HourUnits11", {0, 0, 0, 0, 0, 0, 11, 0}, false},
                      DigitsCase{"Hours24", {0, 0, 0, 0, 0, 0, 4, 2}, false},
                      DigitsCase{"HourTens3", {0, 0, 0, 0, 0, 0, 0, 3}, false},
                      // A frame number of 30 or 39 is a valid label digit pair.
                      DigitsCase{"Frame30", {0, 3, 0, 0, 0, 0, 1, 0}, true},
                      DigitsCase{"Frame39", {9, 3, 0, 0, 0, 0, 1, 0}, true},
                      DigitsCase{"Last", {9, 2, 9, 5, 9, 5, 3, 2}, true}),
    [](const auto& info) { return std::string(info.param.name); });

// Damage inside body frame 10 loses that frame, never decodes it misaligned,
// and the next frame is read again once 80 clean bits have arrived.
TEST(LTCDecoder, DamageInsideAFrameLosesOnlyThatFrame)
{
    struct Case {
        const char* name;
        std::function<void(std::vector<float>& samples, int64_t frameStart)> damage;
    } cases[] = {
        {"silence across bits 20 to 30",
         [](std::vector<float>& x, int64_t at) {
             for (int64_t i = at + 20 * 24; i < at + 30 * 24; ++i)
                 x[size_t(i)] = 0;
         }},
        // Bit 8 (the frame tens' low bit, a one in label 01:00:00:10) loses
        // its mid-cell edge to a glitch 4 samples into the cell: a half cell
        // of 4 samples followed by one of 20, so the bit clock is lost in
        // the middle of the frame. Still 80 bits reach the sync word, and the
        // frame would read as 01:00:00:00 if the loss were not counted.
        {"half cell without its partner at bit 8",
         [](std::vector<float>& x, int64_t at) {
             const int64_t cell = at + 8 * 24;
             for (int64_t i = cell + 4; i < cell + 12; ++i)
                 x[size_t(i)] = x[size_t(cell + 12)];
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LtcOptions o;
        o.start = {1, 0, 0, 0};
        o.frames = 30;
        LtcSignal signal = kn::test::generateLtc(o);
        const auto body = signal.bodyFrames();
        c.damage(signal.samples, body[10].sample);
        const auto decoded = LTCDecoder::decode(signal.samples, 48000);
        ASSERT_EQ(decoded.size(), body.size() - 1);
        for (size_t i = 0, j = 0; i < body.size(); ++i) {
            if (i == 10)
                continue;
            EXPECT_EQ(decoded[j].sample, body[i].sample);
            EXPECT_EQ(labelText(decoded[j]), labelText(body[i].label));
            ++j;
        }
    }
}

// Every edge moved by -1, 0 or +1 sample at random, as a sound card's clock
// or a resampler leaves it: half cells of 10 to 14 samples and whole cells of
// 22 to 26 at 48 kHz still read as the same frames.
TEST(LTCDecoder, BitCellsJitteredByOneSampleDecode)
{
    LtcOptions o;
    o.start = {4, 59, 58, 0};
    o.frames = 120;
    LtcSignal signal = kn::test::generateLtc(o);
    std::mt19937 random(31);
    std::uniform_int_distribution<int> shift(-1, 1);
    std::vector<float>& x = signal.samples;
    int moved = 0;
    for (size_t i = 2; i + 1 < x.size(); ++i) {
        if ((x[i] > 0) == (x[i - 1] > 0))
            continue;
        int d = shift(random);
        if (d < 0)
            x[i - 1] = x[i]; // the new level one sample early
        else if (d > 0)
            x[i] = x[i - 1]; // the old level one sample longer
        moved += d != 0;
        ++i; // past this edge, wherever it went
    }
    ASSERT_GT(moved, 1000);
    expectBodyDecoded(signal, LTCDecoder::decode(x, 48000), 0, 1.0);
}

TEST(LTCDecoder, NoiseSilenceAndOtherSoundGiveNothing)
{
    std::mt19937 random(7);
    std::normal_distribution<float> gauss(0.0f, 0.3f);
    std::vector<float> noise(48000 * 3);
    for (float& v : noise)
        v = gauss(random);
    EXPECT_TRUE(LTCDecoder::decode(noise, 48000).empty());

    EXPECT_TRUE(LTCDecoder::decode(std::vector<float>(48000 * 3, 0.0f), 48000).empty());
    EXPECT_TRUE(LTCDecoder::decode(std::vector<float>(48000 * 3, 0.00005f), 48000).empty());

    std::vector<float> sine(48000 * 3);
    for (size_t i = 0; i < sine.size(); ++i)
        sine[i] = 0.5f * static_cast<float>(std::sin(2 * M_PI * 1000.0 * static_cast<double>(i) / 48000));
    EXPECT_TRUE(LTCDecoder::decode(sine, 48000).empty());

    // Real LTC at a level of -90 dBFS is below the floor.
    LtcOptions quiet;
    quiet.amplitude = 0.00003;
    EXPECT_TRUE(LTCDecoder::decode(kn::test::generateLtc(quiet).samples, 48000).empty());
}

TEST(LTCDecoder, TooShortOrTooFastGivesNothing)
{
    LtcOptions o;
    o.frames = 200;
    const LtcSignal signal = kn::test::generateLtc(o);
    ASSERT_FALSE(LTCDecoder::decode(signal.samples, 48000).empty());
    // sampleRate div 10 samples or fewer.
    std::vector<float> first(signal.samples.begin(), signal.samples.begin() + 4800);
    EXPECT_TRUE(LTCDecoder::decode(first, 48000).empty());
    // The same sound claimed at twice the rate is 50 fps LTC.
    EXPECT_TRUE(LTCDecoder::decode(signal.samples, 24000).empty());
    o.fps = 50;
    EXPECT_TRUE(LTCDecoder::decode(kn::test::generateLtc(o).samples, 48000).empty());
    // 200 edges or fewer: a lead-in and one frame of few ones, closed by an
    // edge, would decode in a longer block but not alone.
    LtcOptions brief;
    brief.start = {0, 0, 0, 1};
    brief.frames = 1;
    brief.leadOutFrames = 0;
    std::vector<float> two = kn::test::generateLtc(brief).samples;
    two.resize(two.size() + 8, -two.back());
    int edges = 0;
    for (size_t i = 1; i < two.size(); ++i)
        edges += (two[i] > 0) != (two[i - 1] > 0);
    ASSERT_LE(edges, 200);
    two.resize(48000, 0.0f);
    EXPECT_TRUE(LTCDecoder::decode(two, 48000).empty());
    brief.start = {0, 0, 0, 3};
    brief.leadInFrames = 3;
    EXPECT_EQ(LTCDecoder::decode(kn::test::generateLtc(brief).samples, 48000).size(), 2u);
}

std::vector<LTCFrame> steadyFrames(std::vector<int64_t> counts, int64_t start = 0)
{
    std::vector<LTCFrame> frames;
    for (size_t i = 0; i < counts.size(); ++i) {
        int64_t c = counts[i];
        frames.push_back({start + static_cast<int64_t>(i) * 1920, c / 90000, (c / 1500) % 60, (c / 25) % 60, c % 25,
                          false});
    }
    return frames;
}

TEST(LTCDecoderRuns, SteadyFramesFormOneRun)
{
    std::vector<int64_t> counts;
    for (int64_t i = 0; i < 100; ++i)
        counts.push_back(90000 + i);
    const auto result = LTCDecoder::runs(steadyFrames(counts, 480), 25, false, {25, 1}, 48000);
    EXPECT_TRUE(result.jumps.empty());
    ASSERT_EQ(result.runs.size(), 1u);
    EXPECT_EQ(result.runs[0].startSample, 480);
    EXPECT_EQ(result.runs[0].endSample, 480 + 99 * 1920);
    EXPECT_DOUBLE_EQ(result.runs[0].slope, 25.0 / 48000);
    EXPECT_NEAR(result.runs[0].startFrames, 90000, 1e-9);
}

TEST(LTCDecoderRuns, BreaksAndIsolatedFrames)
{
    // 5 frames, a break of 10 frames, 2 frames, a jump back, 4 frames.
    std::vector<int64_t> counts = {100, 101, 102, 103, 104, 115, 116, 50, 51, 52, 53};
    const auto result = LTCDecoder::runs(steadyFrames(counts), 25, false, {25, 1}, 48000);
    ASSERT_EQ(result.jumps.size(), 2u);
    EXPECT_EQ(result.jumps[0].sample, 5 * 1920);
    EXPECT_EQ(result.jumps[0].before, "00:00:04:04");
    EXPECT_EQ(result.jumps[0].after, "00:00:04:15");
    EXPECT_EQ(result.jumps[1].before, "00:00:04:16");
    EXPECT_EQ(result.jumps[1].after, "00:00:02:00");
    // The two frames between the jumps form no run.
    ASSERT_EQ(result.runs.size(), 2u);
    EXPECT_EQ(result.runs[0].startSample, 0);
    EXPECT_EQ(result.runs[1].startSample, 7 * 1920);
    EXPECT_NEAR(result.runs[1].startFrames, 50, 1e-9);
    EXPECT_TRUE(LTCDecoder::runs({}, 25, false, {25, 1}, 48000).runs.empty());
}

// Labels that skip frames: a skip of one frame (|count - predicted| = 1) is
// within the 1.5 frames a run allows; a skip of two frames is a jump.
TEST(LTCDecoderRuns, SkippedFramesAndJumps)
{
    struct Case {
        const char* name;
        std::vector<int64_t> counts;
        size_t jumps;
        size_t runs;
    } cases[] = {
        {"one frame skipped", {100, 101, 102, 104, 105, 106}, 0, 1},
        {"two frames skipped", {100, 101, 102, 105, 106, 107}, 1, 2},
        {"two frames back", {100, 101, 102, 101, 102, 103}, 1, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto result = LTCDecoder::runs(steadyFrames(c.counts), 25, false, {25, 1}, 48000);
        ASSERT_EQ(result.jumps.size(), c.jumps);
        ASSERT_EQ(result.runs.size(), c.runs);
        if (c.jumps == 1) {
            EXPECT_EQ(result.jumps[0].sample, 3 * 1920);
            EXPECT_EQ(result.jumps[0].before, "00:00:04:02");
            EXPECT_EQ(result.runs[0].endSample, 2 * 1920);
            EXPECT_EQ(result.runs[1].startSample, 3 * 1920);
        }
    }
}

TEST(LTCDecoderRuns, FrameNumbersAboveTheRateAreClamped)
{
    // A 25 fps count sent with frame number 30 reads as frame 24.
    auto frames = steadyFrames({0, 1, 2, 3});
    frames[3].f = 30;
    const auto result = LTCDecoder::runs(frames, 25, false, {25, 1}, 48000);
    ASSERT_EQ(result.jumps.size(), 1u);
    EXPECT_EQ(result.jumps[0].after, "00:00:00:24");
}

TEST(LTCDecoderRuns, DropFrameCountsAndTexts)
{
    // 29.97 DF frames across 00:00:59;29 -> 00:01:00;02, 1601.6 samples apart.
    const kn::FrameRate rate{30000, 1001};
    std::vector<LTCFrame> frames = {{0, 0, 0, 59, 28, true},
                                    {1602, 0, 0, 59, 29, true},
                                    {3203, 0, 1, 0, 2, true},
                                    {4805, 0, 1, 0, 3, true}};
    const auto result = LTCDecoder::runs(frames, 30, true, rate, 48000);
    EXPECT_TRUE(result.jumps.empty());
    ASSERT_EQ(result.runs.size(), 1u);
    EXPECT_NEAR(result.runs[0].startFrames, 59 * 30 + 28, 0.01);
    EXPECT_DOUBLE_EQ(result.runs[0].slope, rate.fps() / 48000);
}

} // namespace
