/*
 * Runs runBounded with small sleeping jobs and counts what happens on both sides: the first
 * callable works on an index, the second receives that index's result. Atomics hold what the jobs
 * share, while plain variables do for the receiving side. The last test bounds
 * activeProcessorCount by the machine's own figure.
 */
#include <atomic>
#include <set>
#include <thread>

#include <gtest/gtest.h>

#include "core/io/BoundedGroup.h"
#include "core/io/ProcessorCount.h"

namespace {

TEST(BoundedGroup, NeverRunsMoreThanTheLimitAndFinishesAll)
{
    for (size_t limit : {1u, 2u, 8u}) {
        std::atomic<int> running = 0, peak = 0;
        std::set<size_t> seen;
        std::thread::id caller = std::this_thread::get_id();
        kn::runBounded<int>(
            40, limit,
            [&](size_t i) {
                int now = ++running;
                int old = peak.load();
                // A failed exchange reloads old with the current peak, so the loop ends once the
                // peak is at least now, and a higher value from another thread is not overwritten.
                while (now > old && !peak.compare_exchange_weak(old, now)) {}
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
                --running;
                return static_cast<int>(i) * 2;
            },
            [&](size_t i, int&& value) {
                // Results arrive on the calling thread, which is why seen needs no lock.
                EXPECT_EQ(std::this_thread::get_id(), caller);
                EXPECT_EQ(value, static_cast<int>(i) * 2);
                seen.insert(i);
            });
        EXPECT_EQ(seen.size(), 40u);
        EXPECT_LE(peak.load(), static_cast<int>(limit));
        if (limit > 1) {
            EXPECT_GT(peak.load(), 1);
        }
    }
}

TEST(BoundedGroup, StopsStartingWhenToldButHandsOverRunningOnes)
{
    std::atomic<bool> cancelled = false;
    std::atomic<int> started = 0;
    size_t handed = 0;
    kn::runBounded<int>(
        100, 4,
        [&](size_t) {
            ++started;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            return 1;
        },
        [&](size_t, int&&) {
            ++handed;
            if (handed == 6)
                cancelled = true;
        },
        [&] { return !cancelled.load(); });
    // Jobs already running at the sixth result still finish and are handed over, so handed may
    // pass 6 but must equal started.
    EXPECT_EQ(static_cast<size_t>(started.load()), handed);
    EXPECT_LT(started.load(), 100);
    EXPECT_GE(handed, 6u);
}

TEST(BoundedGroup, PassesOnAChildsError)
{
    size_t handed = 0;
    EXPECT_THROW(kn::runBounded<int>(
                     10, 3,
                     [](size_t i) -> int {
                         if (i == 4)
                             throw std::runtime_error("broken");
                         return 0;
                     },
                     [&](size_t, int&&) { ++handed; }),
                 std::runtime_error);
    // Index 4 has no result to hand over; the other nine of ten still arrive before the error
    // reaches the caller.
    EXPECT_EQ(handed, 9u);
}

TEST(ProcessorCount, AtLeastOneAndNoMoreThanTheMachine)
{
    int n = kn::activeProcessorCount();
    EXPECT_GE(n, 1);
    // hardware_concurrency may return 0 when the count is unknown, hence the floor of 1.
    EXPECT_LE(n, static_cast<int>(std::max(1u, std::thread::hardware_concurrency())));
}

} // namespace
