// The parallel loops' worker pool, started before the process runs out of
// room for new threads, never needs one later: the pool ends the program when
// the system refuses it a thread.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <thread>

#include <tbb/parallel_for.h>
#include <tbb/partitioner.h>
#include <tbb/task_arena.h>

#include "core/io/ParallelWorkers.h"
#include "support/AddressSpaceLimit.h"

namespace kn {
namespace {

// Threads of this process now.
int threadCount()
{
    int threads = 0;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
        (void)task;
        ++threads;
    }
    return threads;
}

// Each test runs in a process of its own, so the pool has started no thread
// before this one starts them.
TEST(ParallelWorkers, ALoopWhenNoThreadCanBeStartedRunsOnThoseStartedAtLaunch)
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "a sanitizer's own allocations end the process where the system refuses a mapping";
#endif
    const int before = threadCount();
    const int workers = tbb::this_task_arena::max_concurrency() - 1;
    startParallelWorkers();
    // They start on their own time; a loop before that could still need one.
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    while (threadCount() < before + workers && std::chrono::steady_clock::now() < giveUp)
        std::this_thread::yield();
    ASSERT_GE(threadCount(), before + workers) << "the pool's threads did not start";

    std::atomic<int> done = 0;
    {
        const test::ParkedThreads parked;
        const test::AddressSpaceLimit limit(1 << 20); // less than a thread's stack
        tbb::parallel_for(0, 10'000, [&](int) { ++done; }, tbb::simple_partitioner());
    }
    EXPECT_EQ(done.load(), 10'000);
}

} // namespace
} // namespace kn
