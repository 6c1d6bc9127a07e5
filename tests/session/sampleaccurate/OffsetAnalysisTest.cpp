// The analysing half of the refinement, fed with hand-made windows.

#include <atomic>
#include <cmath>
#include <functional>

#include <gtest/gtest.h>

#include "SyntheticSound.h"
#include "session/sync/OffsetMeasure.h"

namespace kn {
namespace {

using OffsetMeasure::Piece;
using OffsetMeasure::Window;

// Windows every 2 s from 1.5 s while they fit an item of d seconds, all
// equally loud, each with the offset the function gives for its time.
std::vector<Window> evenWindows(double d, const std::function<double(double)>& offsetAt, double loudness = -20)
{
    std::vector<Window> windows;
    for (double t : OffsetMeasure::windowStarts(d))
        windows.push_back({t + 1, offsetAt(t + 1), loudness});
    return windows;
}

// Noise everywhere except 20 ms of silence from `quietAt` (item seconds).
OffsetMeasure::Reader itemWithQuietSpot(double quietAt)
{
    return [quietAt](double t, double d) {
        std::vector<float> out(static_cast<size_t>(d * 48000));
        for (size_t i = 0; i < out.size(); ++i) {
            double at = t + double(i) / 48000;
            bool quiet = at >= quietAt && at < quietAt + 0.02;
            out[i] = quiet ? 0.0f : 0.3f * test::hashNoise(std::llround(at * 48000), 5);
        }
        return std::optional(out);
    };
}

const OffsetMeasure::Reader kUnreadable = [](double, double) { return std::optional<std::vector<float>>(); };

TEST(OffsetMeasureWindows, CountAndStepFollowTheItemLength)
{
    struct Case {
        double d;
        size_t count;
        double step;
    } cases[] = {
        {3, 0, 0},       {3.01, 1, 0},     {17, 7, 2},       {17.01, 8, 2},
        {600, 299, 2},   {2400, 1199, 2},  {3600, 1199, 3},  {6000, 1200, 5},
        {7200, 1440, 5}, {9000, 1800, 5},
    };
    for (const Case& c : cases) {
        const auto starts = OffsetMeasure::windowStarts(c.d);
        EXPECT_EQ(starts.size(), c.count) << "d = " << c.d;
        if (starts.empty())
            continue;
        EXPECT_EQ(starts.front(), 0.5) << "d = " << c.d;
        EXPECT_LT(starts.back() + 2.5, c.d) << "d = " << c.d;
        if (starts.size() > 1) {
            EXPECT_NEAR(starts[1] - starts[0], c.step, 1e-12) << "d = " << c.d;
        }
    }
}

TEST(OffsetMeasureWindows, FewerThanEightWindowsAreNeverRead)
{
    struct Case {
        double d;
        int reads;
    } cases[] = {{3, 0}, {17, 0}, {17.01, 8}};
    for (const Case& c : cases) {
        std::atomic<int> reads{0};
        OffsetMeasure::Reader item = [&](double, double) {
            ++reads;
            return std::optional<std::vector<float>>();
        };
        EXPECT_FALSE(OffsetMeasure::refine("x", item, kUnreadable, c.d, 10)) << "d = " << c.d;
        EXPECT_EQ(reads.load(), c.reads) << "d = " << c.d;
    }
}

TEST(OffsetMeasureMedian, SortsAndAveragesTheMiddlePair)
{
    struct Case {
        std::vector<double> values;
        double median;
    } cases[] = {
        {{}, 0}, {{3}, 3}, {{4, 1}, 2.5}, {{5, 1, 3}, 3}, {{4, 1, 3, 2}, 2.5}, {{-1, -3, 10, 0}, -0.5},
    };
    for (const Case& c : cases)
        EXPECT_DOUBLE_EQ(OffsetMeasure::median(c.values), c.median);
}

TEST(OffsetMeasureCluster, LongestStretchWithinTheToleranceAndItsMedian)
{
    struct Case {
        std::vector<double> values;
        size_t count;
        double centre;
    } cases[] = {
        {{}, 0, 0},
        {{0.5}, 1, 0.5},
        {{0.003, 0, 0.0025, 0.001}, 3, 0.0025},           // [0.001, 0.003] beats [0, 0.001]
        {{0.011, 0, 0.010, 0.001}, 2, 0.0005},            // a tie: the lower stretch comes first
        {{0, 0.002, 0.004, 0.006}, 2, 0.001},             // exactly the tolerance apart still counts
        {{-0.001, 0.0005, 0.0005, 0.02, 0.021}, 3, 0.0005},
    };
    for (const Case& c : cases) {
        auto [count, centre] = OffsetMeasure::largestCluster(c.values, 0.002);
        EXPECT_EQ(count, c.count);
        EXPECT_NEAR(centre, c.centre, 1e-12);
    }
}

TEST(OffsetMeasureQuietestPoint, FindsTheSilenceWithinTenMilliseconds)
{
    for (double quietAt : {300.70, 300.123, 299.61}) {
        double cut = OffsetMeasure::quietestPoint(itemWithQuietSpot(quietAt), 299.5, 301.5);
        EXPECT_NEAR(cut, quietAt + 0.01, 0.01) << quietAt;
    }
    // Equally quiet everywhere: the first frame wins, its middle is 10 ms in.
    OffsetMeasure::Reader silence = [](double, double d) {
        return std::optional(std::vector<float>(size_t(d * 48000)));
    };
    EXPECT_DOUBLE_EQ(OffsetMeasure::quietestPoint(silence, 40, 42), 40.01);
    // Nothing to read, or too little: the middle.
    EXPECT_DOUBLE_EQ(OffsetMeasure::quietestPoint(kUnreadable, 40, 42), 41);
    OffsetMeasure::Reader short2000 = [](double, double) { return std::optional(std::vector<float>(2000)); };
    EXPECT_DOUBLE_EQ(OffsetMeasure::quietestPoint(short2000, 40, 42), 41);
}

TEST(OffsetMeasureLoudness, SixtyPerCentThresholdNeedsSixLoudWindows)
{
    for (int n = 8; n <= 14; ++n) {
        std::vector<Window> windows;
        for (int i = 0; i < n; ++i)
            windows.push_back({1.5 + 2 * i, 0.0005, -40.0 + i}); // distinct loudness
        auto result = OffsetMeasure::analyse(windows, 40, kUnreadable);
        const int loud = n - static_cast<int>(n * 0.6);
        if (loud <= 5) {
            EXPECT_FALSE(result) << n << " windows";
            continue;
        }
        ASSERT_TRUE(result) << n << " windows";
        EXPECT_EQ(result->windows, n);
        EXPECT_EQ(result->loud, loud);
        EXPECT_NEAR(result->offset, 0.0005, 1e-12);
    }
    // Equal loudness: every window is at the threshold, so every one is loud.
    std::vector<Window> equal;
    for (int i = 0; i < 8; ++i)
        equal.push_back({1.5 + 2 * i, 0.0, -30});
    auto result = OffsetMeasure::analyse(equal, 40, kUnreadable);
    ASSERT_TRUE(result);
    EXPECT_EQ(result->loud, 8);
}

TEST(OffsetMeasureLoudness, QuietWindowsNeitherCountNorVote)
{
    // The quiet half disagrees wildly; only the loud half decides.
    std::vector<Window> windows;
    for (int i = 0; i < 40; ++i) {
        bool loud = i % 2 == 0;
        windows.push_back({1.5 + 2 * i, loud ? 0.004 : 0.05 * std::sin(i), loud ? -20.0 : -50.0});
    }
    auto result = OffsetMeasure::analyse(windows, 82, kUnreadable);
    ASSERT_TRUE(result);
    EXPECT_EQ(result->windows, 40);
    EXPECT_EQ(result->loud, 20);
    EXPECT_NEAR(result->offset, 0.004, 1e-12);
    EXPECT_DOUBLE_EQ(result->agreeBefore, 0.0);
    EXPECT_DOUBLE_EQ(result->agreeAfter, 1.0);
}

TEST(OffsetMeasureResiduals, TooFewAgreeingWindowsGiveNothing)
{
    struct Case {
        int loud;     // equally loud windows
        int agreeing; // of which this many share one offset, the rest scattered 5 ms apart
        bool result;
    } cases[] = {{20, 4, false}, {20, 5, true}, {50, 9, false}, {50, 10, true}};
    for (const Case& c : cases) {
        std::vector<Window> windows;
        for (int i = 0; i < c.loud; ++i)
            windows.push_back({1.5 + 2 * i, i < c.agreeing ? 0.001 : 0.01 + 0.005 * i, -20});
        EXPECT_EQ(OffsetMeasure::analyse(windows, 2.0 * c.loud + 3, kUnreadable).has_value(), c.result)
            << c.loud << " loud, " << c.agreeing << " agreeing";
    }
}

TEST(OffsetMeasureDrift, TriedOnlyOverThreeHundredSecondsAndBelowTwoHundredPpm)
{
    struct Case {
        const char* what;
        double d;      // item seconds
        double span;   // seconds from the first loud window to the last
        double slope;  // seconds per second
        double drift;  // expected
    } cases[] = {
        {"30 ppm over 600 s", 600, 596, 30e-6, 30e-6},
        {"30 ppm, loud windows spanning 299 s", 302, 299, 30e-6, 0},
        {"30 ppm, loud windows spanning 300 s", 303, 300, 30e-6, 30e-6},
        {"199 ppm", 600, 596, 199e-6, 199e-6},
        {"201 ppm", 600, 596, 201e-6, 0},
        {"1000 ppm", 600, 596, 1000e-6, 0},
        {"-50 ppm", 600, 596, -50e-6, -50e-6},
        {"0.5 ppm moves the end by under 0.5 ms", 600, 596, 0.5e-6, 0},
        {"3 ppm already fits one 2-ms cluster", 600, 596, 3e-6, 0},
        {"5 ppm gathers 1.5 times the windows", 600, 596, 5e-6, 5e-6},
    };
    for (const Case& c : cases) {
        // 150 equally loud windows from 1.5 s, spread evenly over the span.
        std::vector<Window> windows;
        for (int k = 0; k < 150; ++k) {
            double t = 1.5 + c.span * k / 149;
            windows.push_back({t, 0.001 + c.slope * t, -20});
        }
        auto result = OffsetMeasure::analyse(windows, c.d, kUnreadable);
        if (c.drift == 0 && std::fabs(c.slope * c.d) > 0.02) {
            // Without the drift the offsets spread too far to agree.
            EXPECT_TRUE(!result || result->drift == 0) << c.what;
            continue;
        }
        ASSERT_TRUE(result) << c.what;
        EXPECT_NEAR(result->drift, c.drift, 1e-12) << c.what;
        if (c.drift != 0) {
            EXPECT_NEAR(result->offset, 0.001, 1e-9) << c.what;
            EXPECT_DOUBLE_EQ(result->agreeAfter, 1.0) << c.what;
        }
    }
}

TEST(OffsetMeasurePieces, SteadyOffsetGivesOneWholePiece)
{
    auto result = OffsetMeasure::analyse(evenWindows(600, [](double) { return -0.0042; }), 600, kUnreadable);
    ASSERT_TRUE(result);
    EXPECT_NEAR(result->offset, -0.0042, 1e-12);
    EXPECT_EQ(result->drift, 0);
    EXPECT_EQ(result->pieces, (std::vector<Piece>{{0, 600, 0}}));
    EXPECT_EQ(result->windows, 299);
    EXPECT_EQ(result->loud, 299);
    EXPECT_DOUBLE_EQ(result->agreeBefore, 0.0);
    EXPECT_DOUBLE_EQ(result->agreeAfter, 1.0);
}

TEST(OffsetMeasurePieces, AJumpAtThreeHundredSecondsCutsBetweenTheGroups)
{
    // Groups hold 30 windows (60 s): the jump falls between the group ending
    // at 299.5 s and the one starting at 301.5 s; the quiet spot lies between.
    auto windows = evenWindows(903, [](double t) { return t < 300 ? 0.0 : 0.003; });
    auto result = OffsetMeasure::analyse(windows, 903, itemWithQuietSpot(300.70));
    ASSERT_TRUE(result);
    EXPECT_EQ(result->drift, 0);
    EXPECT_NEAR(result->offset, 0.003, 1e-12); // the longer stretch sets the item's offset
    ASSERT_EQ(result->pieces.size(), 2u);
    const double cut = result->pieces[0].to;
    EXPECT_NEAR(cut, 300.71, 0.01);
    EXPECT_GT(cut, 299.5);
    EXPECT_LT(cut, 301.5);
    EXPECT_EQ(result->pieces[0].from, 0);
    EXPECT_NEAR(result->pieces[0].offset, -0.003, 1e-12);
    EXPECT_EQ(result->pieces[1], (Piece{cut, 903, 0}));
    EXPECT_DOUBLE_EQ(result->agreeBefore, 150.0 / 450.0);
    EXPECT_DOUBLE_EQ(result->agreeAfter, 1.0);
}

TEST(OffsetMeasurePieces, AJumpOnlyOneGroupShowsJoinsItsRun)
{
    // The fourth group (181.5 ... 239.5 s) alone lies 3 ms off.
    auto windows = evenWindows(603, [](double t) { return t > 181 && t < 240 ? 0.003 : 0.0; });
    auto result = OffsetMeasure::analyse(windows, 603, kUnreadable);
    ASSERT_TRUE(result);
    EXPECT_EQ(result->pieces, (std::vector<Piece>{{0, 603, 0}}));
    EXPECT_EQ(result->offset, 0);
    EXPECT_DOUBLE_EQ(result->agreeAfter, 270.0 / 300.0);
}

TEST(OffsetMeasurePieces, RunsWithinOneAndAHalfMillisecondsMakeOnePiece)
{
    // Groups 1 and 2 jump 2.5 ms from group 0 and confirm each other, so they
    // open a run; the later groups join it and pull its offset back to within
    // 1.2 ms of the first run.
    auto windows = evenWindows(603, [](double t) {
        if (t < 60)
            return 0.0;
        if (t < 180)
            return 0.0025;
        return 0.0012;
    });
    auto result = OffsetMeasure::analyse(windows, 603, kUnreadable);
    ASSERT_TRUE(result);
    EXPECT_NEAR(result->offset, 0.0012, 1e-12);
    EXPECT_EQ(result->pieces, (std::vector<Piece>{{0, 603, 0}}));
}

TEST(OffsetMeasurePieces, TwoJumpsMakeThreePiecesInTimeOrder)
{
    // A recorder that slipped 4 ms for five minutes and came back.
    auto windows = evenWindows(903, [](double t) { return t >= 300 && t < 600 ? -0.004 : 0.0; });
    auto result = OffsetMeasure::analyse(windows, 903, itemWithQuietSpot(1000));
    ASSERT_TRUE(result);
    ASSERT_EQ(result->pieces.size(), 3u);
    EXPECT_EQ(result->pieces.front().from, 0);
    EXPECT_EQ(result->pieces.back().to, 903);
    for (size_t i = 1; i < 3; ++i)
        EXPECT_EQ(result->pieces[i].from, result->pieces[i - 1].to);
    EXPECT_GT(result->pieces[0].to, 299.5);
    EXPECT_LT(result->pieces[0].to, 301.5);
    EXPECT_GT(result->pieces[1].to, 599.5);
    EXPECT_LT(result->pieces[1].to, 601.5);
    const double base = result->offset;
    EXPECT_EQ(result->drift, 0);
    EXPECT_NEAR(base + result->pieces[0].offset, 0.0, 1e-12);
    EXPECT_NEAR(base + result->pieces[1].offset, -0.004, 1e-12);
    EXPECT_NEAR(base + result->pieces[2].offset, 0.0, 1e-12);
    EXPECT_DOUBLE_EQ(result->agreeAfter, 1.0);
}

} // namespace
} // namespace kn
