/*
 * Drives the throttle with a clock passed in as a callable, so time moves just when a test moves
 * it. One test steps a single thread through the 50 ms window, the other lets eight threads
 * compete at one fixed moment.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "modelkit/Throttle.h"

namespace kn {
namespace {

using namespace std::chrono_literals;

TEST(Throttle, LetsOneUpdatePerFiftyMillisecondsThrough)
{
    Throttle::Clock::time_point now{};
    Throttle throttle([&] { return now; });
    EXPECT_TRUE(throttle.shouldFire()) << "a fresh throttle lets the first update through";
    now += 30ms;
    EXPECT_FALSE(throttle.shouldFire());
    now += 20ms; // 50 ms after the first
    EXPECT_TRUE(throttle.shouldFire());
    // The last pass was at 50 ms, so this is 99 ms. Had the refusals here moved the mark, the call
    // at 100 ms would be refused too.
    now += 49ms;
    EXPECT_FALSE(throttle.shouldFire());
    EXPECT_FALSE(throttle.shouldFire()) << "a refused update does not move the mark";
    now += 1ms;
    EXPECT_TRUE(throttle.shouldFire());
}

TEST(Throttle, LetsOneOfManyCallsAtTheSameMomentThrough)
{
    std::atomic<Throttle::Clock::rep> ticks{0};
    Throttle throttle([&] { return Throttle::Clock::time_point(Throttle::Clock::duration(ticks.load())); });
    std::atomic<int> passed{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 1000; ++i)
                passed += throttle.shouldFire();
        });
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(passed.load(), 1);
}

} // namespace
} // namespace kn
