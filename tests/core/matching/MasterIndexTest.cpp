#include <algorithm>
#include <atomic>
#include <cmath>
#include <complex>
#include <cstdlib>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <tbb/task_arena.h>

#include "Signals.h"
#include "core/audio/MasterTimeline.h"
#include "core/matching/MasterIndex.h"
#include "support/TempDir.h"
#include "support/WavWriter.h"

namespace {

using namespace kn;
using Hit = MasterIndex::Hit;
using kn::test::noise;
using kn::test::speechLike;

constexpr double kRate = 8000;

// A template of `count` samples cut at segment sample s (silence outside the audio).
std::vector<float> cutAt(const std::vector<float>& audio, int64_t s, int64_t count)
{
    std::vector<float> out(size_t(count), 0.0f);
    for (int64_t i = 0; i < count; ++i) {
        int64_t k = s + i;
        if (k >= 0 && k < int64_t(audio.size()))
            out[size_t(i)] = audio[size_t(k)];
    }
    return out;
}

void expectSameHits(const std::vector<Hit>& a, const std::vector<Hit>& b)
{
    ASSERT_EQ(a.size(), b.size());
    for (size_t i = 0; i < a.size(); ++i) {
        EXPECT_EQ(a[i].segment, b[i].segment) << i;
        EXPECT_EQ(a[i].position, b[i].position) << i;
        EXPECT_EQ(a[i].peak, b[i].peak) << i;
        EXPECT_EQ(a[i].psr, b[i].psr) << i;
        EXPECT_EQ(a[i].z, b[i].z) << i;
    }
}

// The same hits but for their heights, which may differ by `relative` of them.
void expectNearlySameHits(const std::vector<Hit>& a, const std::vector<Hit>& b, double relative)
{
    ASSERT_EQ(a.size(), b.size());
    for (size_t i = 0; i < a.size(); ++i) {
        EXPECT_EQ(a[i].segment, b[i].segment) << i;
        EXPECT_NEAR(a[i].position, b[i].position, 1e-3) << i;
        EXPECT_NEAR(a[i].peak, b[i].peak, relative * std::fabs(b[i].peak)) << i;
        EXPECT_NEAR(a[i].psr, b[i].psr, relative * std::fabs(b[i].psr)) << i;
        EXPECT_NEAR(a[i].z, b[i].z, relative * std::fabs(b[i].z)) << i;
    }
}

// Unsets an environment variable for the scope of a test.
struct EnvVar {
    const char* name;
    EnvVar(const char* n, const char* value) : name(n) { setenv(n, value, 1); }
    ~EnvVar() { unsetenv(name); }
};

// Three minutes and 100 s of speech-like audio at 8000 Hz with 30 s templates:
// blocks start at -240000, 568577 and 1377154 in segment 0, and at -240000 and
// 568577 in segment 1.
class MasterIndexSearch : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        seg0 = new std::vector<float>(speechLike(size_t(180 * kRate), 1, kRate));
        seg1 = new std::vector<float>(speechLike(size_t(100 * kRate), 2, kRate));
        index = new std::shared_ptr<const MasterIndex>(MasterIndex::build({*seg0, *seg1}, kRate, {}, 30));
    }
    static void TearDownTestSuite()
    {
        delete index;
        delete seg0;
        delete seg1;
    }
    static std::vector<float>* seg0;
    static std::vector<float>* seg1;
    static std::shared_ptr<const MasterIndex>* index;
};
std::vector<float>* MasterIndexSearch::seg0 = nullptr;
std::vector<float>* MasterIndexSearch::seg1 = nullptr;
std::shared_ptr<const MasterIndex>* MasterIndexSearch::index = nullptr;

TEST_F(MasterIndexSearch, BlockPlan)
{
    const MasterIndex& ix = **index;
    ASSERT_EQ(ix.blocks().size(), 5u);
    int64_t expected[][2] = {{0, -240000}, {0, 568577}, {0, 1377154}, {1, -240000}, {1, 568577}};
    for (size_t b = 0; b < 5; ++b) {
        EXPECT_EQ(ix.blocks()[b].segment, expected[b][0]);
        EXPECT_EQ(ix.blocks()[b].start, expected[b][1]);
        // The last 62,846 samples of segment 0 are too few to keep a spectrum for.
        if (b == 2) {
            EXPECT_FALSE(ix.blocks()[b].keepsSpectrum());
            EXPECT_EQ(ix.blocks()[b].heldFloats(), 62846u);
            continue;
        }
        ASSERT_TRUE(ix.blocks()[b].keepsSpectrum());
        // Outside the band every bin is 0, bin 0 (DC and Nyquist) included.
        EXPECT_EQ(ix.blocks()[b].re(0), 0.0f);
        EXPECT_EQ(ix.blocks()[b].im(0), 0.0f);
        EXPECT_EQ(ix.blocks()[b].re(ix.lowBin() - 1), 0.0f);
        EXPECT_EQ(ix.blocks()[b].im(ix.highBin() + 1), 0.0f);
        EXPECT_NE(ix.blocks()[b].re(ix.lowBin() + 100), 0.0f);
    }
}

TEST_F(MasterIndexSearch, TemplateFoundAtAnyPosition)
{
    const MasterIndex& ix = **index;
    struct Case {
        int64_t segment, s, length;
    } cases[] = {
        {0, 0, 80000},        {0, 123457, 80000}, {0, 568576, 80000}, {0, 568577, 80000}, {0, 568578, 80000},
        {0, 1377153, 80000},  {0, 1377154, 80000}, {0, 1360000, 80000}, {0, 1400000, 80000}, // tail past the end
        {0, -20000, 80000},   {1, 500000, 240000}, {1, 568570, 30000},  {0, 700000, 240000},
    };
    for (const auto& c : cases) {
        const auto& audio = c.segment == 0 ? *seg0 : *seg1;
        auto hits = ix.search(cutAt(audio, c.s, c.length), 4, 5);
        ASSERT_FALSE(hits.empty()) << c.s;
        EXPECT_EQ(hits[0].segment, c.segment) << c.s;
        EXPECT_NEAR(hits[0].position, double(c.s), 0.5) << c.s;
        EXPECT_GT(hits[0].psr, 3.0f) << c.s;
        EXPECT_GT(hits[0].z, 20.0f) << c.s;
    }
}

TEST_F(MasterIndexSearch, SameResultForAnyNumberOfWorkers)
{
    auto templ = cutAt(*seg0, 654321, 240000);
    auto one = (*index)->search(templ, 1, 5);
    ASSERT_EQ(one.size(), 5u);
    for (int workers : {2, 3, 8, 64})
        expectSameHits((*index)->search(templ, workers, 5), one);
}

TEST_F(MasterIndexSearch, HitsAreRankedAndRatedAgainstTheirRivals)
{
    auto templ = cutAt(*seg1, 300000, 80000);
    const int64_t R = 2000;
    auto five = (*index)->search(templ, 4, 5);
    ASSERT_EQ(five.size(), 5u);
    for (size_t i = 0; i < five.size(); ++i) {
        if (i > 0) {
            EXPECT_GE(five[i - 1].peak, five[i].peak);
            // The best is every other hit's strongest rival.
            EXPECT_EQ(five[i].psr, five[i].peak / five[0].peak);
        }
        for (size_t j = 0; j < i; ++j)
            if (five[i].segment == five[j].segment) {
                EXPECT_GT(std::fabs(five[i].position - five[j].position), double(R) - 1);
            }
        EXPECT_FLOAT_EQ(five[i].z / five[0].z, five[i].peak / five[0].peak);
    }
    EXPECT_EQ(five[0].psr, five[0].peak / five[1].peak);

    auto one = (*index)->search(templ, 4, 1);
    ASSERT_EQ(one.size(), 1u);
    EXPECT_EQ(one[0].position, five[0].position);
    EXPECT_GT(one[0].psr, 1.0f); // rated against the extra candidate
    EXPECT_TRUE((*index)->search(templ, 4, 0).empty());
}

TEST_F(MasterIndexSearch, CancelledSearch)
{
    auto templ = cutAt(*seg0, 1000000, 80000);
    EXPECT_TRUE((*index)->search(templ, 4, 5, [] { return true; }).empty());

    // Cancelled after the first block: only what that block found.
    std::atomic<int> asked{0};
    auto hits = (*index)->search(templ, 1, 5, [&] { return asked++ >= 1; });
    ASSERT_FALSE(hits.empty());
    for (const Hit& h : hits) {
        EXPECT_EQ(h.segment, 0);
        EXPECT_LT(h.position, 568577.0);
    }
    EXPECT_EQ(asked.load(), 2);
}

TEST_F(MasterIndexSearch, EmptyTemplate)
{
    EXPECT_TRUE((*index)->search({}, 4, 5).empty());
}

TEST_F(MasterIndexSearch, SeveralSearchesAtOnce)
{
    // Several clips are matched at the same time against one index.
    std::vector<int64_t> places = {100000, 600000, 1200000, 1390000};
    std::vector<std::vector<Hit>> alone;
    for (int64_t s : places)
        alone.push_back((*index)->search(cutAt(*seg0, s, 80000), 2, 5));
    std::vector<std::vector<Hit>> together(places.size());
    std::vector<std::thread> threads;
    for (size_t i = 0; i < places.size(); ++i)
        threads.emplace_back([&, i] { together[i] = (*index)->search(cutAt(*seg0, places[i], 80000), 2, 5); });
    for (auto& t : threads)
        t.join();
    for (size_t i = 0; i < places.size(); ++i) {
        expectSameHits(together[i], alone[i]);
        ASSERT_FALSE(together[i].empty());
        EXPECT_NEAR(together[i][0].position, double(places[i]), 0.5);
    }
}

// Searches of several clips at once on one shared index, each thread's parallel
// loops kept in an arena of its own thread. The system's oneTBB is not built
// for ThreadSanitizer, which therefore cannot see TBB's own hand-over of tasks
// between its threads; with single-thread arenas every hand-over it sees is
// ours, so this test is the one to run under ThreadSanitizer:
//   core_matching_tests --gtest_filter='*ConcurrentSearches*:*ConcurrentLocal*'
TEST(MasterIndex, ConcurrentSearchesShareOneIndex)
{
    auto audio = speechLike(size_t(150 * kRate), 14, kRate);
    std::shared_ptr<const MasterIndex> ix;
    tbb::task_arena(1).execute([&] { ix = MasterIndex::build({audio}, kRate, {}, 10); });
    ASSERT_EQ(ix->blocks().size(), 2u);
    std::vector<int64_t> places = {5000, 400000, 900000, 1100000};
    std::vector<std::vector<Hit>> found(places.size());
    std::atomic<int> asked{0};
    std::vector<std::thread> threads;
    for (size_t i = 0; i < places.size(); ++i) {
        threads.emplace_back([&, i] {
            tbb::task_arena(1).execute([&] {
                for (int round = 0; round < 2; ++round)
                    found[i] = ix->search(cutAt(audio, places[i], 40000), 2, 5, [&] {
                        ++asked;
                        return false;
                    });
            });
        });
    }
    for (auto& t : threads)
        t.join();
    for (size_t i = 0; i < places.size(); ++i) {
        ASSERT_FALSE(found[i].empty());
        EXPECT_NEAR(found[i][0].position, double(places[i]), 0.5);
    }
    EXPECT_EQ(asked.load(), int(places.size()) * 2 * 2);
}

TEST(MasterIndex, PackedSpectrumAndItsInverse)
{
    const int64_t N = MasterIndex::N, H = MasterIndex::H;
    auto x = noise(size_t(N), 15, 1.0f);
    x[3] = 4.0f; // some DC and a Nyquist term
    kn::FFTBuffer<float> packed(size_t(N + 2));
    MasterIndex::packedSpectrum(x.data(), packed.data());
    // Against the DFT summed directly in double precision.
    auto dft = [&](int64_t k) {
        std::complex<double> sum = 0;
        for (int64_t n = 0; n < N; ++n)
            sum += double(x[size_t(n)]) * std::polar(1.0, -2 * M_PI * double((k * n) % N) / double(N));
        return sum;
    };
    const double scale = std::sqrt(double(N)); // size of a bin of unit noise
    EXPECT_NEAR(packed[0], 2 * dft(0).real(), 1e-4 * scale);
    EXPECT_NEAR(packed[1], 2 * dft(H).real(), 1e-4 * scale);
    for (int64_t k : {int64_t(1), int64_t(12345), H / 2, H - 1}) {
        auto X = dft(k);
        EXPECT_NEAR(packed[size_t(2 * k)], 2 * X.real(), 1e-4 * scale) << k;
        EXPECT_NEAR(packed[size_t(2 * k + 1)], 2 * X.imag(), 1e-4 * scale) << k;
    }

    // The packed inverse, against its definition summed directly, for a
    // spectrum with every bin (bin 0's DC and Nyquist parts included) in use.
    std::vector<float> c = noise(size_t(N), 16, 1.0f);
    kn::FFTBuffer<float> r(size_t(N + 2));
    MasterIndex::packedInverse(c.data(), r.data());
    for (int64_t n : {int64_t(0), int64_t(1), int64_t(2), int64_t(777), H - 1, H, N - 2, N - 1}) {
        double sum = c[0] + (n % 2 ? -1.0 : 1.0) * c[1];
        for (int64_t k = 1; k < H; ++k)
            sum += 2 * (std::complex<double>(c[size_t(2 * k)], c[size_t(2 * k + 1)]) *
                        std::polar(1.0, 2 * M_PI * double((k * n) % N) / double(N)))
                           .real();
        EXPECT_NEAR(r[size_t(n)], sum, 2e-3 * std::sqrt(double(N))) << n;
    }

    // A pair scales by 2N.
    MasterIndex::packedInverse(packed.data(), r.data());
    for (int64_t n : {int64_t(0), int64_t(3), int64_t(500000), N - 1})
        EXPECT_NEAR(r[size_t(n)] / (2.0 * double(N)), x[size_t(n)], 1e-4) << n;
}

TEST(MasterIndex, ConstantsAt8000And7350)
{
    struct Case {
        double rate;
        int64_t maxTemplate, hop, lowBin, highBin;
    } cases[] = {
        {8000, 240000, 808577, 11796, 482344},
        {7350, 220500, 828077, 12839, 482344},
        {8043, 241290, 807287, 11733, 482344}, // 0.46 x rate still below 3700 Hz
        {8044, 241320, 807257, 11731, 482313}, // the 3700 Hz cap binds
    };
    for (const auto& c : cases) {
        auto ix = MasterIndex::build({}, c.rate, {}, 30);
        EXPECT_EQ(ix->half(), 524288);
        EXPECT_EQ(ix->workingRate(), c.rate);
        EXPECT_EQ(ix->maxTemplate(), c.maxTemplate) << c.rate;
        EXPECT_EQ(ix->hop(), c.hop) << c.rate;
        EXPECT_EQ(ix->lowBin(), c.lowBin) << c.rate;
        EXPECT_EQ(ix->highBin(), c.highBin) << c.rate;
        EXPECT_TRUE(ix->blocks().empty());
    }
}

// The last block of a segment holds only the segment's last seconds and is
// padded to its full length; the first is padded at its start. Whitened to
// one level, their sound came out louder than a full block's (twice as loud
// at a fifth), and a short template's chance peaks there outranked its true
// peak elsewhere. The same sound in a full block and in a mostly padded one
// now gives peaks of the same height, at every padding.
TEST(MasterIndex, BlocksOfLittleSoundRankTheirPeaksLikeFullOnes)
{
    // 30 s templates: blocks start at -30 s and then 101.07 s apart.
    const double hop = double(MasterIndex::N + 1 - 240000) / kRate;
    for (double seconds : {190.0, 200.0, 230.0, 300.0}) {
        SCOPED_TRACE(seconds);
        std::vector<float> audio = speechLike(size_t(seconds * kRate), 5, kRate);
        double lastBlock = -30;
        while (lastBlock + hop < seconds)
            lastBlock += hop;
        ASSERT_LT(lastBlock, seconds - 15);
        // Three seconds of the last block's sound, and the same sound again
        // in the full block before it.
        const int64_t late = int64_t((lastBlock + 8) * kRate), early = int64_t(120 * kRate), count = 3 * int64_t(kRate);
        std::copy_n(audio.begin() + late, count, audio.begin() + early);
        auto index = MasterIndex::build({audio}, kRate, {}, 30);
        ASSERT_NEAR(double(index->blocks().back().start) / kRate, lastBlock, 1e-3);
        auto hits = index->search(cutAt(audio, late, count), 2, 5);
        ASSERT_GE(hits.size(), 2u);
        std::sort(hits.begin(), hits.begin() + 2, [](const Hit& a, const Hit& b) { return a.position < b.position; });
        EXPECT_NEAR(hits[0].position, double(early), 0.5);
        EXPECT_NEAR(hits[1].position, double(late), 0.5);
        EXPECT_NEAR(hits[1].peak / hits[0].peak, 1.0, 0.05);
    }
}

TEST(MasterIndex, AnHourGivesThirtySixBlocks)
{
    std::vector<float> hour(size_t(3600 * kRate), 0.0f);
    std::atomic<int> calls{0};
    std::atomic<bool> sawOne{false};
    auto ix = MasterIndex::build({hour}, kRate,
                                 [&](double f) {
                                     ++calls;
                                     if (f == 1.0)
                                         sawOne = true;
                                 },
                                 30);
    EXPECT_EQ(ix->blocks().size(), 36u);
    EXPECT_EQ(calls.load(), 36);
    EXPECT_TRUE(sawOne.load());
    // Silence keeps no spectrum.
    EXPECT_EQ(ix->heldFloats(), 0u);
    // Silence never yields a peak.
    EXPECT_TRUE(ix->search(noise(8000, 3), 4, 5).empty());
}

TEST(MasterIndex, EmptySegmentGetsOneSilentBlock)
{
    auto audio = speechLike(size_t(40 * kRate), 4, kRate);
    std::vector<float> empty;
    auto ix = MasterIndex::build({empty, audio}, kRate, {}, 10);
    ASSERT_EQ(ix->blocks().size(), 2u);
    EXPECT_EQ(ix->blocks()[0].segment, 0);
    EXPECT_EQ(ix->blocks()[0].start, -80000);
    // Its spectrum would be 0: it holds nothing.
    EXPECT_FALSE(ix->blocks()[0].keepsSpectrum());
    EXPECT_EQ(ix->blocks()[0].heldFloats(), 0u);
    auto hits = ix->search(cutAt(audio, 123456, 40000), 2, 5);
    ASSERT_FALSE(hits.empty());
    for (const Hit& h : hits)
        EXPECT_EQ(h.segment, 1);
    EXPECT_NEAR(hits[0].position, 123456.0, 0.5);
}

TEST(MasterIndex, ABlockWithLittleSoundSearchesAsIfItKeptItsSpectrum)
{
    // Just under kSpectrumSamples of sound keeps the sound; the same sound
    // with one silent sample more keeps the spectrum of the very same block.
    auto sound = speechLike(size_t(MasterIndex::kSpectrumSamples - 1), 21, kRate);
    auto padded = sound;
    padded.push_back(0.0f);
    auto other = speechLike(size_t(200 * kRate), 22, kRate);
    auto made = MasterIndex::build({other, sound}, kRate, {}, 10);
    auto kept = MasterIndex::build({other, padded}, kRate, {}, 10);
    ASSERT_EQ(made->blocks().size(), 3u);
    ASSERT_EQ(kept->blocks().size(), 3u);
    ASSERT_FALSE(made->blocks()[2].keepsSpectrum());
    ASSERT_TRUE(kept->blocks()[2].keepsSpectrum());
    EXPECT_EQ(made->blocks()[2].heldFloats(), sound.size());
    // Templates in the short segment, across its end, and in the other one.
    const std::pair<const std::vector<float>*, int64_t> places[] = {
        {&sound, 0}, {&sound, 60000}, {&sound, 120000}, {&other, 700000}, {&other, 1500000}};
    for (const auto& [audio, at] : places) {
        auto hits = made->search(cutAt(*audio, at, 30000), 3, 5);
        // The padded block holds one sample's share more sound, and its
        // spectrum is weighed by that share: a hundred-thousandth apart.
        expectNearlySameHits(hits, kept->search(cutAt(*audio, at, 30000), 3, 5), 1e-4);
        ASSERT_FALSE(hits.empty()) << at;
        EXPECT_EQ(hits[0].segment, audio == &sound ? 1 : 0) << at;
        EXPECT_NEAR(hits[0].position, double(at), 0.5) << at;
    }
}

TEST(MasterIndex, HoldsWhatShortSegmentsSoundNotABlockEach)
{
    // A long recording beside 100 half-second ones (one of them silent): the
    // long one's blocks keep their spectra, each short one keeps its samples.
    std::vector<std::vector<float>> audio{speechLike(size_t(300 * kRate), 23, kRate)};
    for (uint32_t k = 0; k < 100; ++k)
        audio.push_back(k == 50 ? std::vector<float>(4000, 0.0f) : speechLike(4000, 100 + k, kRate));
    std::vector<MasterIndex::SegmentAudio> segments(audio.begin(), audio.end());
    auto ix = MasterIndex::build(segments, kRate, {}, 30);
    ASSERT_EQ(ix->blocks().size(), 4u + 100u);
    const size_t spectrum = size_t(2 * (MasterIndex::H + 1));
    for (size_t b = 0; b < 4; ++b)
        EXPECT_EQ(ix->blocks()[b].heldFloats(), spectrum);
    for (size_t k = 0; k < 100; ++k)
        EXPECT_EQ(ix->blocks()[4 + k].heldFloats(), k == 50 ? 0u : 4000u) << k;
    EXPECT_EQ(ix->heldFloats(), 4 * spectrum + 99 * 4000);
}

TEST(MasterIndex, SearchLeavesOutSegmentsShorterThanAsked)
{
    auto other = speechLike(size_t(200 * kRate), 24, kRate);
    auto shortOne = speechLike(24000, 25, kRate);
    auto ix = MasterIndex::build({other, shortOne}, kRate, {}, 10);
    const auto templ = cutAt(shortOne, 4000, 16000);
    // The long segment's two blocks and the short one's.
    ASSERT_EQ(ix->blocks().size(), 3u);
    ASSERT_EQ(ix->correlatedBlocks(), 0);
    int64_t correlated = 0;
    for (int64_t shortest : {int64_t(0), int64_t(24000)}) {
        auto hits = ix->search(templ, 2, 5, {}, shortest);
        ASSERT_FALSE(hits.empty()) << shortest;
        EXPECT_EQ(hits[0].segment, 1) << shortest;
        EXPECT_NEAR(hits[0].position, 4000.0, 0.5) << shortest;
        EXPECT_EQ(ix->correlatedBlocks() - correlated, 3) << shortest;
        correlated = ix->correlatedBlocks();
    }
    // One sample too short: only the other segment's chance places are left,
    // and the short segment's block costs nothing.
    const auto left = ix->search(templ, 2, 5, {}, 24001);
    ASSERT_FALSE(left.empty());
    for (const Hit& h : left)
        EXPECT_EQ(h.segment, 0);
    EXPECT_EQ(ix->correlatedBlocks() - correlated, 2);
}

TEST(MasterIndex, PeaksWithinTheExclusionRadius)
{
    // One second of sound laid into background noise twice, R (0.25 s) apart:
    // in one segment that is one hit, in two segments it is two.
    const int64_t R = 2000, s = 100000;
    auto snippet = speechLike(8000, 5, kRate);
    auto layIn = [&](std::vector<float>& audio, int64_t at) {
        for (size_t i = 0; i < snippet.size(); ++i)
            audio[size_t(at) + i] += snippet[i];
    };
    for (int64_t apart : {R, R - 700}) {
        auto a = noise(size_t(30 * kRate), 6, 0.05f);
        layIn(a, s);
        layIn(a, s + apart);
        auto ix = MasterIndex::build({a}, kRate, {}, 5);
        auto hits = ix->search(snippet, 1, 5);
        ASSERT_FALSE(hits.empty());
        int near = 0;
        for (const Hit& h : hits)
            if (h.position > double(s - 10) && h.position < double(s + apart + 10))
                ++near;
        EXPECT_EQ(near, 1) << apart;
    }
    auto a = noise(size_t(30 * kRate), 6, 0.05f);
    auto b = noise(size_t(30 * kRate), 7, 0.05f);
    layIn(a, s);
    layIn(b, s + R);
    auto ix = MasterIndex::build({a, b}, kRate, {}, 5);
    auto hits = ix->search(snippet, 2, 5);
    ASSERT_GE(hits.size(), 2u);
    std::vector<std::pair<int64_t, int64_t>> top = {{hits[0].segment, std::llround(hits[0].position)},
                                                    {hits[1].segment, std::llround(hits[1].position)}};
    std::sort(top.begin(), top.end());
    EXPECT_EQ(top[0], (std::pair<int64_t, int64_t>{0, s}));
    EXPECT_EQ(top[1], (std::pair<int64_t, int64_t>{1, s + R}));
    EXPECT_NEAR(hits[0].psr, 1.0f, 0.2f);
}

TEST(MasterIndex, LongTemplatesAreCut)
{
    auto audio = speechLike(size_t(60 * kRate), 8, kRate);
    auto ix = MasterIndex::build({audio}, kRate, {}, 5);
    EXPECT_EQ(ix->maxTemplate(), 40000);
    auto hits = ix->search(cutAt(audio, 200000, 160000), 2, 5); // 20 s: only the first 5 s count
    ASSERT_FALSE(hits.empty());
    EXPECT_NEAR(hits[0].position, 200000.0, 0.5);

    // A template length beyond what a block can hold is held to half a block.
    auto wide = MasterIndex::build({audio}, kRate, {}, 1000);
    EXPECT_EQ(wide->maxTemplate(), MasterIndex::H);
    EXPECT_EQ(wide->hop(), MasterIndex::H + 1);
    hits = wide->search(cutAt(audio, 300000, 80000), 2, 5);
    ASSERT_FALSE(hits.empty());
    EXPECT_NEAR(hits[0].position, 300000.0, 0.5);
    // Nonsense lengths still give a usable plan.
    for (double seconds : {0.0, -5.0, std::nan("")}) {
        auto odd = MasterIndex::build({}, kRate, {}, seconds);
        EXPECT_EQ(odd->maxTemplate(), 1);
        EXPECT_EQ(odd->hop(), MasterIndex::N);
    }
}

TEST(MasterIndex, EnvironmentTexts)
{
    struct Case {
        const char* text;
        float beta;
        double low;
    } cases[] = {
        {nullptr, 0.85f, 90},   {"0.5", 0.5f, 0.5},     {"1e-1", 0.1f, 0.1},   {"-0.25", -0.25f, -0.25},
        {"200", 200.0f, 200},   {"high", 0.85f, 90},    {" 0.5", 0.85f, 90},   {"0.5 ", 0.85f, 90},
        {"", 0.85f, 90},        {"0,5", 0.85f, 90},     {"0.5x", 0.85f, 90},   {"nan", 0.85f, 90},
        {"inf", 0.85f, 90},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(MasterIndex::betaFromText(c.text), c.beta) << (c.text ? c.text : "unset");
        EXPECT_EQ(MasterIndex::lowEdgeFromText(c.text), c.low) << (c.text ? c.text : "unset");
    }
    EXPECT_EQ(MasterIndex::whiteningBeta(), MasterIndex::betaFromText(std::getenv("STAMP_BETA")));
}

TEST(MasterIndex, LowEdgeFromEnvironment)
{
    auto audio = speechLike(size_t(20 * kRate), 9, kRate);
    struct Case {
        const char* low;
        int64_t lowBin;
    } cases[] = {
        {"200", 26214},   // 200 / 0.00762939453125
        {"1e-9", 1},      // never below bin 1
        {"-50", 1},
        {"word", 11796},  // 90 Hz
        {" 200", 11796},
        {"3680", 11796},  // at the upper edge: an empty band falls back to 90 Hz
        {"5000", 11796},
        {"1e300", 11796},
    };
    for (const auto& c : cases) {
        EnvVar env("STAMP_LOW", c.low);
        auto ix = MasterIndex::build({audio}, kRate, {}, 5);
        EXPECT_EQ(ix->lowBin(), c.lowBin) << c.low;
        EXPECT_EQ(ix->highBin(), 482344) << c.low;
        auto hits = ix->search(cutAt(audio, 50000, 40000), 1, 5);
        ASSERT_FALSE(hits.empty()) << c.low;
        EXPECT_NEAR(hits[0].position, 50000.0, 0.5) << c.low;
    }
}

TEST(MasterIndex, BuiltFromAMasterTimeline)
{
    // A real recorder file read through the timeline: 48 kHz becomes 8000 analysis samples per second.
    kn::test::TempDir dir;
    kn::test::WavDescription d;
    d.sampleRate = 48000;
    d.frames = 48000 * 40;
    auto tone = speechLike(size_t(d.frames), 10, 48000);
    d.sample = [&](int64_t frame, int) { return double(tone[size_t(frame)]) * 0.5; };
    kn::test::writeWav(dir / "T001.WAV", d);
    MasterTimeline timeline;
    timeline.load({dir / "T001.WAV"});
    ASSERT_EQ(timeline.segments.size(), 1u);
    timeline.loadAudio(ChannelMode::automatic(), {});
    const auto& audio = timeline.segments[0]->audio;
    ASSERT_EQ(audio.size(), 320000u);

    std::vector<double> progress;
    std::mutex lock;
    auto ix = MasterIndex::init(
        timeline,
        [&](double f) {
            std::lock_guard<std::mutex> g(lock);
            progress.push_back(f);
        },
        30);
    EXPECT_EQ(ix->workingRate(), 8000.0);
    EXPECT_EQ(ix->blocks().size(), 1u);
    EXPECT_EQ(progress, std::vector<double>{1.0});
    auto hits = ix->search(cutAt(audio, 160001, 80000), 2, 5);
    ASSERT_FALSE(hits.empty());
    EXPECT_NEAR(hits[0].position, 160001.0, 0.5);

    MasterTimeline none;
    EXPECT_EQ(MasterIndex::init(none, {}, 30)->workingRate(), 8000.0);
}

} // namespace
