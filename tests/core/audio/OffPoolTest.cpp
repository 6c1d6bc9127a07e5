#include <atomic>
#include <memory>
#include <system_error>
#include <thread>

#include <gtest/gtest.h>
#include <tbb/task_arena.h>
#include <tbb/task_group.h>

#include "core/StampError.h"
#include "core/audio/OffPool.h"
#include "support/AddressSpaceLimit.h"
#include "support/Gate.h"

namespace {

struct CustomError : std::exception {
    int code;
    explicit CustomError(int c) : code(c) {}
};

TEST(OffPool, ReturnsValueFromAnotherThread)
{
    auto caller = std::this_thread::get_id();
    auto [value, worker] = kn::offPool([] { return std::pair{42, std::this_thread::get_id()}; });
    EXPECT_EQ(value, 42);
    EXPECT_NE(worker, caller);
}

TEST(OffPool, RethrowsTheVeryError)
{
    try {
        kn::offPool([]() -> int { throw kn::StampError("File is damaged"); });
        FAIL() << "no error";
    } catch (const kn::StampError& e) {
        EXPECT_STREQ(e.what(), "File is damaged");
    }
    try {
        kn::offPool([] { throw CustomError(7); });
        FAIL() << "no error";
    } catch (const CustomError& e) {
        EXPECT_EQ(e.code, 7);
    }
}

TEST(OffPool, VoidWork)
{
    std::atomic<int> ran = 0;
    kn::offPool([&] { ++ran; });
    EXPECT_EQ(ran, 1);
}

// Hand-offs from inside a group limited to two workers all finish, even when
// each piece of work blocks until others have started.
TEST(OffPool, ManyHandOffsFromBoundedGroupFinish)
{
    tbb::task_arena arena(2);
    std::atomic<int> started = 0, done = 0;
    arena.execute([&] {
        tbb::task_group group;
        for (int i = 0; i < 64; ++i) {
            group.run([&] {
                int v = kn::offPool([&] {
                    ++started;
                    // Nested hand-off: work that itself waits on the pool.
                    return kn::offPool([] { return 1; });
                });
                done += v;
            });
        }
        group.wait();
    });
    EXPECT_EQ(started, 64);
    EXPECT_EQ(done, 64);
}

TEST(OffPool, WorkRunsConcurrently)
{
    // Two pieces that each wait for the other can only finish if they run at once.
    std::atomic<int> arrived = 0;
    auto meet = [&] {
        ++arrived;
        for (int i = 0; i < 5000 && arrived < 2; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return arrived.load();
    };
    std::thread other([&] { kn::offPool(meet); });
    int seen = kn::offPool(meet);
    other.join();
    EXPECT_EQ(seen, 2);
}

// Where no thread can be had (a process at the system's limit of mappings
// cannot map one more stack), the caller gets the error and the work never
// runs: it refers to what the caller holds only while the caller waits.
TEST(OffPool, WorkThatGetsNoThreadFailsAndNeverRuns)
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "a sanitizer's own allocations end the process where the system refuses a mapping";
#endif
    const auto busy = std::make_shared<kn::test::Gate>();
    const auto ran = std::make_shared<std::atomic<int>>(0);
    const auto refusedRan = std::make_shared<std::atomic<bool>>(false);
    int accepted = 0;
    {
        const kn::test::ParkedThreads parked;
        const kn::test::AddressSpaceLimit limit(1 << 20); // less than a thread's stack
        // Work that holds a thread, until the pool needs a new one and none can be had.
        bool refused = false;
        for (; accepted < 1000 && !refused; ++accepted) {
            try {
                kn::detail::submitToWorkerPool([busy, ran] {
                    ++*ran;
                    busy->wait();
                });
            } catch (const std::system_error&) {
                refused = true;
            }
        }
        --accepted;
        EXPECT_TRUE(refused);
        // Every thread is held now: the work of a caller who waits is refused too.
        EXPECT_THROW(kn::offPool([refusedRan] { *refusedRan = true; }), std::system_error);
    }
    busy->open();
    // The pool works on, and what it runs is what it took, never what it refused.
    EXPECT_EQ(kn::offPool([] { return 7; }), 7);
    while (*ran < accepted)
        std::this_thread::yield();
    EXPECT_EQ(kn::offPool([] { return 8; }), 8);
    EXPECT_EQ(*ran, accepted);
    EXPECT_FALSE(*refusedRan);
}

} // namespace
