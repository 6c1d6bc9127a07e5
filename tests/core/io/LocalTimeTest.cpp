// Calendar questions in the local time zone.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>

#include "core/io/LocalTime.h"

namespace kn {
namespace {

// Central European time while it runs, with its summer time; the zone before
// it afterwards.
class LocalTimeTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (const char* tz = std::getenv("TZ"))
            saved_ = tz;
        ::setenv("TZ", "CET-1CEST,M3.5.0,M10.5.0/3", 1);
        ::tzset();
    }
    void TearDown() override
    {
        if (saved_)
            ::setenv("TZ", saved_->c_str(), 1);
        else
            ::unsetenv("TZ");
        ::tzset();
    }

    // A local date and time.
    static LocalTime::Clock::time_point at(int year, int month, int day, int hour, int minute)
    {
        std::tm tm{};
        tm.tm_year = year - 1900;
        tm.tm_mon = month - 1;
        tm.tm_mday = day;
        tm.tm_hour = hour;
        tm.tm_min = minute;
        tm.tm_isdst = -1;
        return LocalTime::Clock::from_time_t(std::mktime(&tm));
    }
    static int64_t dayOf(int year, unsigned month, unsigned day)
    {
        return std::chrono::sys_days{std::chrono::year{year} / month / day}.time_since_epoch().count();
    }

    std::optional<std::string> saved_;
};

TEST_F(LocalTimeTest, DayNumberCountsCalendarDaysWhateverSummerTimeDoes)
{
    // 29 March 2026 has 23 hours here: its first and last minutes are one day.
    EXPECT_EQ(LocalTime::dayNumber(at(2026, 3, 29, 0, 1)), dayOf(2026, 3, 29));
    EXPECT_EQ(LocalTime::dayNumber(at(2026, 3, 29, 23, 59)), dayOf(2026, 3, 29));
    EXPECT_EQ(LocalTime::dayNumber(at(2026, 3, 28, 23, 59)), dayOf(2026, 3, 28));
    // Local midnight is not UTC's: 00:30 here is still the day before in UTC.
    EXPECT_EQ(LocalTime::dayNumber(at(2026, 10, 25, 0, 30)), dayOf(2026, 10, 25));
    // Before 1970 the days count down from it.
    EXPECT_EQ(LocalTime::dayNumber(at(1969, 12, 31, 12, 0)), -1);
}

} // namespace
} // namespace kn
