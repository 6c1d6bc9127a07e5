#include <atomic>
#include <thread>

#include <gtest/gtest.h>
#include <tbb/task_arena.h>
#include <tbb/task_group.h>

#include "core/StampError.h"
#include "core/audio/OffPool.h"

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

} // namespace
