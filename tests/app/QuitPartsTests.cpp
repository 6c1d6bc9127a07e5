#include <chrono>
#include <csignal>
#include <cstdlib>
#include <thread>

#include <gtest/gtest.h>

#include <QSignalSpy>

#include "app/QuitSignals.h"
#include "app/QuitWatchdog.h"
#include "support/qt/EventLoop.h"

namespace kn {
namespace {

using namespace std::chrono_literals;

TEST(QuitSignals, TurnsTerminationIntoAQuitRequestOnTheMainThread)
{
    for (const int number : {SIGTERM, SIGINT, SIGHUP}) {
        SCOPED_TRACE(number);
        QuitSignals quit;
        ASSERT_TRUE(quit.isActive());
        QSignalSpy requested(&quit, &QuitSignals::quitRequested);
        // From another thread, as the kernel may deliver it anywhere.
        std::thread([number] { std::raise(number); }).join();
        ASSERT_TRUE(test::waitUntil([&] { return requested.count() == 1; }, 5s));
        EXPECT_EQ(requested.at(0).at(0).toInt(), number);
    }
}

TEST(QuitSignals, GivesTheOldHandlingBackWhenItGoes)
{
    struct sigaction before {};
    ::sigaction(SIGTERM, nullptr, &before);
    {
        QuitSignals quit;
        struct sigaction during {};
        ::sigaction(SIGTERM, nullptr, &during);
        EXPECT_NE(during.sa_handler, before.sa_handler);
        // A second one leaves the first in charge.
        QuitSignals second;
        EXPECT_FALSE(second.isActive());
    }
    struct sigaction after {};
    ::sigaction(SIGTERM, nullptr, &after);
    EXPECT_EQ(after.sa_handler, before.sa_handler);
}

TEST(QuitWatchdog, StaysOutOfTheWayOfWorkThatStopsInTime)
{
    const auto start = std::chrono::steady_clock::now();
    {
        QuitWatchdog watchdog(5s);
        std::this_thread::sleep_for(50ms);
    }
    // It went with the stretch, not after its patience.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);
}

TEST(QuitWatchdogDeathTest, WithoutPatienceItWaitsAsLongAsItTakes)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The stretch outlasts any patience the program has; the program ends
    // with its own status, not the watchdog's.
    EXPECT_EXIT(
        {
            {
                QuitWatchdog watchdog(std::nullopt);
                std::this_thread::sleep_for(500ms);
            }
            std::exit(7);
        },
        ::testing::ExitedWithCode(7), "");
}

TEST(QuitWatchdogDeathTest, EndsTheProgramWhenWorkWillNotStop)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            QuitWatchdog watchdog(200ms);
            std::this_thread::sleep_for(30s); // a worker that never comes back
        },
        ::testing::ExitedWithCode(QuitWatchdog::kLeftUnfinished),
        "did not stop within 0.2 s after quitting; it is left unfinished");
}

} // namespace
} // namespace kn
