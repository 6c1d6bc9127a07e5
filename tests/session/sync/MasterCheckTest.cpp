// The master-against-master check's plan and reduction, and the lookups of
// master segments by file.

#include <gtest/gtest.h>

#include "core/audio/MasterTimeline.h"
#include "session/sync/Agreement.h"
#include "session/sync/MasterCheck.h"
#include "support/TempDir.h"
#include "AudioFiles.h"

namespace kn {
namespace {

// The span is the shared stretch less 1 s at either end. The expected counts fit one check per 120
// s of span, rounded down and held between 3 and 30: 479 s gives 3, 480 s gives 4 and 3600 s gives
// 30.
TEST(MasterCheckPlan, WindowsOverTheSharedStretch)
{
    struct Case {
        double placedStart, placedEnd, candidateStart, candidateEnd;
        int count; // 0: no plan
    };
    const Case cases[] = {
        {1000, 1024, 1000, 1024, 0},     // 24 s shared: span 22 s
        {1000, 1024.5, 1000, 1024.5, 3}, // 24.5 s shared: 3 checks
        {0, 481, 0, 481, 3},             // span 479 s
        {0, 482, 0, 482, 4},             // span 480 s
        {0, 3602, 0, 3602, 30},          // span 3600 s
        {0, 86000, 0, 86000, 30},        // longer still: at most 30
        {0, 2000, 1500, 1600, 3},        // the shared part only
    };
    for (const Case& c : cases) {
        auto plan = planMasterChecks(c.placedStart, c.placedEnd, c.candidateStart, c.candidateEnd);
        if (c.count == 0) {
            EXPECT_FALSE(plan) << c.placedEnd;
            // Without a plan there is nothing to read a count from.
            continue;
        }
        ASSERT_TRUE(plan) << c.placedEnd;
        EXPECT_EQ(plan->count, c.count) << c.placedEnd;
    }
    auto plan = planMasterChecks(1000, 1024.5, 1000, 1024.5);
    // The shared stretch runs from 1000 to 1024.5, so the usable part is 1001 to 1023.5. The
    // starts are spaced evenly, 1.25 s apart, and the last, 1003.5, lies 20 s before the end of
    // that part.
    EXPECT_DOUBLE_EQ(plan->windowStart(0), 1001);
    EXPECT_DOUBLE_EQ(plan->windowStart(1), 1002.25);
    EXPECT_DOUBLE_EQ(plan->windowStart(2), 1003.5);
    // Whichever starts earlier, the first window is 1 s after the later start.
    EXPECT_DOUBLE_EQ(planMasterChecks(500, 900, 520, 950)->first, 521);
    EXPECT_DOUBLE_EQ(planMasterChecks(520, 950, 500, 900)->first, 521);
    // Just short of eight full 120 s steps, so the count is rounded down rather than to the
    // nearest.
    EXPECT_EQ(masterCheckCount(959.9), 7);
}

// Offsets within 1 ms are tried first: two of three settle the result with a spread of 0, but two
// of five do not. The wider 25 ms rule then takes a weighted median. For 10, 10.4, 30 and 30.5 ms
// with equal weights it is 10.4; a weight of 20 on the last moves it to 30.5.
TEST(MasterCheckReduction, OneMillisecondThenTwentyFiveMillisecondRule)
{
    using R = MasterCheckReduction;
    struct Case {
        const char* what;
        std::vector<double> offsets; // ms
        std::vector<double> weights;
        // Returned as the number of checks even when fewer were usable, so a note can say 2 of 5.
        int planned;
        // An empty result with the flag unset means too few usable checks to judge; with the flag
        // set, there were enough but they disagreed.
        R expected; // offsets in seconds
    };
    const Case cases[] = {
        {"one usable check", {10}, {5}, 3, R{}},
        {"two within 1 ms", {10, 10.5}, {4, 5}, 3, R{MasterCheck{0.01025, 2, 3, 0}, false}},
        {"two 5 ms apart", {10, 15}, {4, 5}, 3, R{}},
        {"two of three within 1 ms", {40, 40.4, 90}, {4, 4, 4}, 5, R{MasterCheck{0.0402, 2, 5, 0}, false}},
        {"five spread over 50 ms",
         {10, 10.4, 30, 30.5, 60},
         {4, 4, 4, 4, 4},
         5,
         R{MasterCheck{0.0104, 4, 5, 0.01005}, false}},
        {"the clearest match weighs most",
         {10, 10.4, 30, 30.5, 60},
         {4, 4, 4, 20, 4},
         5,
         R{MasterCheck{0.0305, 4, 5, 0.01005}, false}},
        {"four that agree on nothing", {0, 60, 130, 200}, {4, 4, 4, 4}, 4, R{std::nullopt, true}},
        // Of four usable checks, three must agree within 25 ms; two are not enough.
        {"two of four within 25 ms", {0, 50, 60, 200}, {4, 4, 4, 4}, 4, R{std::nullopt, true}},
        {"three of four within 25 ms", {0, 50, 60, 70}, {4, 4, 4, 4}, 4, R{MasterCheck{0.06, 3, 4, 0.01}, false}},
        {"three within 25 ms but not 1 ms", {0, 12, 24}, {4, 4, 4}, 3, R{MasterCheck{0.012, 3, 3, 0.012}, false}},
    };
    for (const Case& c : cases) {
        std::vector<double> seconds;
        // The table is in milliseconds for reading, while the reduction takes and returns seconds.
        for (double ms : c.offsets)
            seconds.push_back(ms / 1000);
        const R got = reduceChecks(seconds, c.weights, c.planned);
        EXPECT_EQ(got.inconclusive, c.expected.inconclusive) << c.what;
        // Stops the test on a mismatch, since the lines below read the check on both sides.
        ASSERT_EQ(got.check.has_value(), c.expected.check.has_value()) << c.what;
        if (!got.check)
            continue;
        EXPECT_NEAR(got.check->offset, c.expected.check->offset, 1e-12) << c.what;
        EXPECT_EQ(got.check->agreeing, c.expected.check->agreeing) << c.what;
        EXPECT_EQ(got.check->checks, c.expected.check->checks) << c.what;
        EXPECT_NEAR(got.check->spread, c.expected.check->spread, 1e-12) << c.what;
    }
}

// B_1 and B_2 start at the same sample and share one segment, so three files give two segments.
TEST(MasterSegments, FoundByFileAndByClock)
{
    test::TempDir dir;
    const auto a = test::writeTestWav(dir / "A/A.WAV", test::TestWav().withReference(48000 * 100));
    const auto b1 = test::writeTestWav(dir / "B/B_1.WAV", test::TestWav().withReference(48000 * 500));
    const auto b2 = test::writeTestWav(dir / "B/B_2.WAV", test::TestWav().withReference(48000 * 500));
    MasterTimeline timeline;
    timeline.load({a, b1, b2});
    ASSERT_EQ(timeline.segments.size(), 2u);
    const auto& segments = timeline.segments;
    // The second number is the take within the segment: B_2 belongs to take 0 although B_1 was
    // loaded before it.
    EXPECT_EQ(segmentAndTake(b2, segments), (std::pair<size_t, size_t>{1, 0}));
    EXPECT_FALSE(segmentAndTake(dir / "C.WAV", segments));

    const auto byURL = segmentsByURL(segments);
    // Both files of B lead to the same index, so either one finds the segment.
    EXPECT_EQ(byURL, (std::map<std::filesystem::path, size_t>{{a, 0}, {b1, 1}, {b2, 1}}));

    const std::set<std::filesystem::path> clock{b1};
    EXPECT_EQ(referenceSegmentIndex(b1, clock, {}, byURL), 1u);
    EXPECT_FALSE(referenceSegmentIndex(a, clock, {}, byURL)); // empty list: only the clock counts
    // With a list given, a file named in it qualifies even though it is not part of the clock.
    EXPECT_EQ(referenceSegmentIndex(a, clock, {a, b1}, byURL), 0u);
    EXPECT_FALSE(referenceSegmentIndex(b2, clock, {a, b1}, byURL));
    // Being in both sets is not enough: a file that belongs to no segment has no index to return.
    EXPECT_FALSE(referenceSegmentIndex(dir / "C.WAV", {dir / "C.WAV"}, {dir / "C.WAV"}, byURL));
}

TEST(Agreement, LargestClusterAndUpperMedian)
{
    // The second argument is the frame rate, and values belong together within 2.5 frames. At 25
    // fps that is 0.1 s, so 10.00 to 10.08 stay together and 12.00 is left out.
    EXPECT_EQ(largestAgreeingCluster({10.00, 10.04, 10.08, 12.00}, 25), (std::vector<double>{10.00, 10.04, 10.08}));
    // Groups of the same size: the first value's group wins.
    EXPECT_EQ(largestAgreeingCluster({5.0, 10.0}, 25), std::vector<double>{5.0});
    // First means first in the order given, not the smallest value.
    EXPECT_EQ(largestAgreeingCluster({10.5, 10.0}, 25), std::vector<double>{10.5});
    EXPECT_TRUE(largestAgreeingCluster({}, 25).empty());
    // Exactly 2.5 frames belongs.
    EXPECT_EQ(largestAgreeingCluster({1.0, 1.25, 9.0}, 10), (std::vector<double>{1.0, 1.25}));
    // A slightly higher rate shrinks 2.5 frames to just under 0.25 s, so 1.25 drops out and three
    // groups of one remain, of which the first wins.
    EXPECT_EQ(largestAgreeingCluster({1.0, 1.25, 9.0}, 10.001), (std::vector<double>{1.0}));
    EXPECT_EQ(median({3, 1, 2}), 2);
    // With an even count the upper of the two middle values is taken, not their mean, so the
    // result is always one of the inputs.
    EXPECT_EQ(median({4, 1, 3, 2}), 3);
}

} // namespace
} // namespace kn
