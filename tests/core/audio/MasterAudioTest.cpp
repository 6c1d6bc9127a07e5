#include <algorithm>
#include <atomic>
#include <cmath>
#include <mutex>
#include <memory>
#include <numbers>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "MasterFixture.h"

#include "core/audio/LTCDecoder.h"
#include "core/audio/LowPass.h"
#include "core/audio/MasterTimeline.h"
#include "support/LtcGenerator.h"
#include "support/TempDir.h"
#include "support/WavWriter.h"

// Fixtures name only the fields they set; the rest keep their defaults.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace fs = std::filesystem;
using kn::ChannelMode;
using kn::Issue;
using kn::MasterTake;
using kn::MasterTimeline;
using kn::TimecodeSource;

namespace {

using Channels = std::vector<std::vector<float>>;

std::vector<float> sine(double hz, double amplitude, int64_t rate, int64_t frames)
{
    std::vector<float> out(static_cast<size_t>(frames));
    for (int64_t i = 0; i < frames; ++i)
        out[static_cast<size_t>(i)] =
            static_cast<float>(amplitude * std::sin(2 * std::numbers::pi * hz * static_cast<double>(i) / static_cast<double>(rate)));
    return out;
}

std::vector<float> noise(double amplitude, int64_t frames, uint32_t seed)
{
    std::vector<float> out(static_cast<size_t>(frames));
    uint32_t x = seed * 2654435761u + 1;
    for (auto& v : out) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        v = static_cast<float>(amplitude * (static_cast<double>(x) / 4294967296.0 * 2 - 1));
    }
    return out;
}

using Master = kn::test::MasterRecording;

class MasterAudio : public ::testing::Test {
protected:
    fs::path write(const std::string& name, const Master& m)
    {
        return kn::test::writeMasterRecording(dir / name, m);
    }

    static std::vector<std::string> titles(const MasterTimeline& t) { return kn::test::issueTitles(t); }

    kn::test::TempDir dir;
};

kn::test::LtcSignal ltc(double fps, size_t frames, kn::test::LtcLabel start = {10, 0, 0, 0}, bool drop = false,
                        std::vector<kn::test::LtcJump> jumps = {})
{
    return kn::test::masterLtc(fps, frames, start, drop, std::move(jumps));
}

double rms(const std::vector<float>& v, size_t from, size_t to)
{
    double s = 0;
    for (size_t i = from; i < to; ++i)
        s += static_cast<double>(v[i]) * v[i];
    return std::sqrt(s / static_cast<double>(to - from));
}

TEST_F(MasterAudio, ImpulseLandsAtItsAnalysisSample)
{
    // Two stitched takes; the impulses sit on and between analysis samples.
    const int64_t length = 48000 * 2;
    std::vector<float> first(static_cast<size_t>(length)), second(static_cast<size_t>(length));
    first[60000] = 0.5f;  // analysis sample 10000
    second[603] = 0.5f;   // segment frame 96603, between 16100 and 16101
    MasterTimeline t;
    t.load({write("Imp_1.wav", {.channels = {first}, .tr = 48000 * 100, .tcRate = "25"}),
            write("Imp_2.wav", {.channels = {second}, .tr = 48000 * 102, .tcRate = "25"})});
    ASSERT_EQ(t.segments.size(), 1u);
    t.loadAudio(ChannelMode::track(1), {});
    const auto& a = t.segments[0]->audio;
    ASSERT_EQ(a.size(), static_cast<size_t>(2 * length / 6));
    const std::vector<float> h = kn::lowPassKernel(6);
    const float scale = 0.5f; // the impulse is exact in 24 bits
    EXPECT_NEAR(a[10000], scale * h[48], 1e-6);
    EXPECT_NEAR(a[9999], scale * h[54], 1e-6);
    EXPECT_NEAR(a[10001], scale * h[42], 1e-6);
    EXPECT_NEAR(a[16100], scale * h[45], 1e-6);
    EXPECT_NEAR(a[16101], scale * h[51], 1e-6);
    EXPECT_FLOAT_EQ(a[16100], a[16101]);
    // Nothing else: only the taps within 8 analysis samples of each impulse.
    for (size_t k = 0; k < a.size(); ++k) {
        if ((k < 9992 || k > 10008) && (k < 16092 || k > 16109)) {
            ASSERT_EQ(a[k], 0.0f) << k;
        }
    }
    EXPECT_EQ(std::max_element(a.begin(), a.end()) - a.begin(), 10000);
}

TEST_F(MasterAudio, ToneAboveTheAnalysisNyquistIsStopped)
{
    const int64_t frames = 48000 * 2;
    MasterTimeline t;
    t.load({write("pass.wav", {.channels = {sine(1000, 0.5, 48000, frames)}, .tr = 48000}),
            write("stop5.wav", {.channels = {sine(5000, 0.5, 48000, frames)}, .tr = 48000 * 10}),
            write("stop6.wav", {.channels = {sine(6000, 0.5, 48000, frames)}, .tr = 48000 * 20})});
    t.loadAudio(ChannelMode::track(1), {});
    ASSERT_EQ(t.segments.size(), 3u);
    const size_t n = t.segments[0]->audio.size();
    double pass = rms(t.segments[0]->audio, 100, n - 100);
    EXPECT_NEAR(pass, 0.5 / std::sqrt(2.0), 0.005);
    for (size_t s = 1; s < 3; ++s)
        EXPECT_LT(20 * std::log10(rms(t.segments[s]->audio, 100, n - 100) / pass), -60.0) << s;
}

TEST_F(MasterAudio, ChannelChoiceAndGains)
{
    const int64_t frames = 48000 * 8;
    auto code = ltc(25, 190);
    std::vector<float> lt = code.samples;
    lt.resize(static_cast<size_t>(frames));
    const double root2 = std::sqrt(2.0);
    std::vector<float> loud = sine(1000, 0.1 * root2, 48000, frames);   // -20 dB
    std::vector<float> quiet = sine(500, 0.01 * root2, 48000, frames);  // -40 dB
    std::vector<float> silent(static_cast<size_t>(frames));
    MasterTimeline t;
    t.load({write("A.wav", {.channels = {loud, lt, quiet}, .tr = 1000}),
            write("B.wav", {.channels = {silent, lt, silent}, .tr = 48000 * 100}),
            write("C.wav", {.channels = {lt}, .tr = 48000 * 200})});
    ASSERT_EQ(t.takes.size(), 3u);
    MasterTake& a = *t.takes[0];
    MasterTake& b = *t.takes[1];
    MasterTake& c = *t.takes[2];

    MasterTimeline::findChannels(a, ChannelMode::automatic());
    ASSERT_EQ(a.ltcChannel, (MasterTake::ChannelRef{0, 1}));
    ASSERT_EQ(a.activeChannels.size(), 2u);
    EXPECT_EQ(a.activeChannels[0].ch, 0);
    EXPECT_NEAR(a.activeChannels[0].gain, 1.0, 0.01);
    EXPECT_EQ(a.activeChannels[1].ch, 2);
    EXPECT_NEAR(a.activeChannels[1].gain, 10.0, 0.1);

    // A channel number outside the take counts as automatic.
    for (int64_t n : {0, 4, -1}) {
        MasterTimeline::findChannels(a, ChannelMode::track(n));
        EXPECT_EQ(a.activeChannels.size(), 2u) << n;
    }
    // A chosen channel is used alone at gain 1, even the LTC channel.
    MasterTimeline::findChannels(a, ChannelMode::track(2));
    EXPECT_EQ(a.activeChannels, (std::vector<MasterTake::ActiveChannel>{{0, 1, 1.0f}}));
    EXPECT_EQ(a.ltcChannel, (MasterTake::ChannelRef{0, 1}));

    // All sound channels silent: every one at gain 1.
    MasterTimeline::findChannels(b, ChannelMode::automatic());
    EXPECT_EQ(b.activeChannels, (std::vector<MasterTake::ActiveChannel>{{0, 0, 1.0f}, {0, 2, 1.0f}}));

    // Only the LTC channel: silence in automatic mode, the LTC when chosen.
    MasterTimeline::findChannels(c, ChannelMode::automatic());
    EXPECT_EQ(c.ltcChannel, (MasterTake::ChannelRef{0, 0}));
    EXPECT_TRUE(c.activeChannels.empty());
    MasterTimeline::findChannels(c, ChannelMode::track(1));
    EXPECT_EQ(c.activeChannels, (std::vector<MasterTake::ActiveChannel>{{0, 0, 1.0f}}));

    // Through loadAudio: the LTC-only take contributes silence, the mix of A
    // is its two sound channels at about -20 dB each.
    t.loadAudio(ChannelMode::automatic(), {});
    const auto& mixA = t.segments[0]->audio;
    EXPECT_NEAR(rms(mixA, 1000, mixA.size() - 1000), 0.1 * root2, 0.01);
    const auto& mixC = t.segments[2]->audio;
    EXPECT_TRUE(std::all_of(mixC.begin(), mixC.end(), [](float v) { return v == 0.0f; }));
}

TEST_F(MasterAudio, LtcChannelNeedsTwentyFrames)
{
    for (size_t frames : {19u, 20u}) {
        auto code = ltc(25, frames);
        std::vector<float> sound = code.samples;
        sound.resize(48000 * 10);
        // The probes of a 10 s file: 0-3 s and 3.5-6.5 s; the LTC lies in the first.
        ASSERT_EQ(kn::LTCDecoder::decode(std::span(sound).first(48000 * 3), 48000).size(), frames);
        MasterTimeline t;
        t.load({write("ltc" + std::to_string(frames) + ".wav", {.channels = {sine(440, 0.3, 48000, 480000), sound}})});
        MasterTimeline::findChannels(*t.takes[0], ChannelMode::automatic());
        EXPECT_EQ(t.takes[0]->ltcChannel.has_value(), frames == 20) << frames;
    }
}

TEST_F(MasterAudio, DecimationOneAndEmptySegments)
{
    std::vector<float> v = noise(0.25, 20000, 3);
    MasterTimeline t;
    t.load({write("eight.wav", {.rate = 8000, .channels = {v}, .bits = 32, .tr = 8000}),
            write("empty.wav", {.channels = {{}}, .tr = 48000 * 1000})});
    ASSERT_EQ(t.segments.size(), 2u);
    EXPECT_EQ(t.segments[0]->decimation, 1);
    std::vector<double> reports;
    std::mutex m;
    t.loadAudio(ChannelMode::track(1), [&](double f) {
        std::lock_guard lock(m);
        reports.push_back(f);
    });
    EXPECT_EQ(t.segments[0]->audio, v); // the mix itself
    EXPECT_TRUE(t.segments[1]->audio.empty());
    // One block per segment, no LTC.
    ASSERT_EQ(reports.size(), 2u);
    std::sort(reports.begin(), reports.end());
    EXPECT_EQ(reports, (std::vector<double>{0.5, 1.0}));
}

// A header may claim tens of thousands of channels, each of which costs two
// LTC probes and a level: a Cancel is heard between channels, not after
// all of them, and a reading stopped so makes nothing of the master.
TEST_F(MasterAudio, ACancelIsHeardBetweenTheChannelsOfATake)
{
    constexpr int kChannels = 64;
    Channels channels;
    for (int c = 0; c < kChannels; ++c)
        channels.push_back(noise(0.2, 4800, static_cast<uint32_t>(c + 1)));
    MasterTimeline t;
    t.load({write("wide.wav", {.channels = channels, .bits = 16, .tr = 48000})});
    ASSERT_EQ(t.takes.size(), 1u);
    const size_t issues = t.issues.size(); // those of the headers

    // Answers true from its fifth question on: a few channels into the take.
    std::atomic<int> asked = 0;
    std::atomic<int> reports = 0;
    const bool read = t.loadAudio(
        ChannelMode::automatic(), [&](double) { ++reports; }, [&] { return ++asked >= 5; });
    EXPECT_FALSE(read);
    EXPECT_LT(t.takes[0]->activeChannels.size(), static_cast<size_t>(kChannels)) << "every channel was looked at";
    EXPECT_EQ(reports.load(), 0) << "no block was read";
    EXPECT_TRUE(t.segments[0]->audio.empty());
    EXPECT_EQ(t.issues.size(), issues) << "no findings of the reading";

    // Read again without a Cancel: the whole take.
    EXPECT_TRUE(t.loadAudio(ChannelMode::automatic(), {}));
    EXPECT_EQ(t.takes[0]->activeChannels.size(), static_cast<size_t>(kChannels));
    EXPECT_EQ(t.segments[0]->audio.size(), 800u);
}

// What a reading leaves in a timeline: the channels of every take, the
// analysis audio and LTC of every segment, and the findings.
struct ReadingState {
    std::vector<std::optional<MasterTake::ChannelRef>> ltcChannels;
    std::vector<std::vector<MasterTake::ActiveChannel>> activeChannels;
    std::vector<std::vector<float>> audio;
    std::vector<size_t> ltcRuns;
    std::vector<std::optional<kn::FrameRate>> ltcRates;
    std::vector<std::string> issues;

    static ReadingState of(const MasterTimeline& t)
    {
        ReadingState r;
        for (const auto& take : t.takes) {
            r.ltcChannels.push_back(take->ltcChannel);
            r.activeChannels.push_back(take->activeChannels);
        }
        for (const auto& segment : t.segments) {
            r.audio.push_back(segment->audio);
            r.ltcRuns.push_back(segment->ltcRuns.size());
            r.ltcRates.push_back(segment->ltcRate);
        }
        r.issues = kn::test::issueTitles(t);
        return r;
    }
    friend bool operator==(const ReadingState&, const ReadingState&) = default;
};

// Whatever moment a Cancel comes, a reading cut short leaves the timeline as
// it found it: no take names the channels of part of a reading (what the
// master card would show as the channels matched on), no segment holds part
// of its audio or LTC. Each case answers true from a later question on: every
// one while the channels are looked at, then through the mixing to the last
// question a whole reading asks (about its LTC).
TEST_F(MasterAudio, AReadingCutShortAnywhereLeavesTheTimelineAsItFoundIt)
{
    // LTC on the first channel (found with the first question about it),
    // three programme channels after it, and both takes of a split.
    const auto code = ltc(25, 120);
    const int64_t frames = static_cast<int64_t>(code.samples.size());
    Channels channels{code.samples};
    for (uint32_t c = 1; c <= 3; ++c)
        channels.push_back(noise(0.2, frames, c));
    const std::vector<fs::path> files = {
        write("Sc1_1.wav", {.channels = channels, .bits = 16, .tr = 48000ull * 36000}),
        write("Sc1_2.wav", {.channels = channels, .bits = 16, .tr = 48000ull * 36000 + uint64_t(frames)})};
    const auto loaded = [&] {
        auto t = std::make_unique<MasterTimeline>();
        t->load(files);
        return t;
    };

    std::atomic<int> questions = 0;
    {
        auto whole = loaded();
        ASSERT_TRUE(whole->loadAudio(ChannelMode::automatic(), {}, [&] { return ++questions < 0; }));
        ASSERT_TRUE(whole->takes[0]->ltcChannel) << "the fixture's LTC was not found";
        ASSERT_EQ(whole->takes[0]->activeChannels.size(), 3u);
    }
    const int total = questions.load();
    ASSERT_GT(total, 20);
    std::vector<int> cases;
    for (int from = 1; from <= 12; ++from) // both takes: the LTC channel, then the three others
        cases.push_back(from);
    for (int from : {total / 4, total / 2, total * 3 / 4, total - 2, total - 1, total})
        cases.push_back(from);

    for (int from : cases) {
        SCOPED_TRACE("a Cancel from question " + std::to_string(from));
        auto t = loaded();
        const ReadingState before = ReadingState::of(*t);
        std::atomic<int> asked = 0;
        EXPECT_FALSE(t->loadAudio(ChannelMode::automatic(), {}, [&] { return ++asked >= from; }));
        EXPECT_TRUE(ReadingState::of(*t) == before);
        for (const auto& take : t->takes) {
            EXPECT_FALSE(take->ltcChannel);
            EXPECT_TRUE(take->activeChannels.empty());
        }
    }
}

TEST_F(MasterAudio, BlocksJoinSeamlessly)
{
    // 61 s at 48 kHz: two analysis blocks of a segment.
    const int64_t frames = 48000 * 61;
    MasterTimeline t;
    t.load({write("long.wav", {.channels = {noise(0.3, frames, 7)}, .bits = 16, .tr = 48000})});
    std::atomic<int> calls = 0;
    t.loadAudio(ChannelMode::track(1), [&](double) { ++calls; });
    EXPECT_EQ(calls.load(), 2);
    const kn::MasterSegment& s = *t.segments[0];
    ASSERT_EQ(s.audio.size(), static_cast<size_t>(frames / 6));
    std::vector<float> whole(s.audio.size());
    s.decimatedBlock(whole.data(), 0, static_cast<int64_t>(whole.size()));
    EXPECT_EQ(s.audio, whole);
}

} // namespace
