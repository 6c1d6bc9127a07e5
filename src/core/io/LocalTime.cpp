/*
 * Answers local calendar questions by splitting a time point into whole seconds and a remainder,
 * then letting localtime_r break the seconds into fields. When that conversion fails, each
 * function has its own fallback: the input time, zero or none.
 */
#include "core/io/LocalTime.h"

#include <ctime>

namespace kn::LocalTime {

namespace {

// Whole seconds (rounded down, also before 1970) and the nanoseconds left.
std::pair<time_t, int64_t> split(Clock::time_point t)
{
    auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(t.time_since_epoch()).count();
    int64_t s = ns / 1000000000;
    int64_t rest = ns % 1000000000;
    // -0.25 s first splits into 0 and -250000000, then becomes -1 and 750000000.
    if (rest < 0) {
        rest += 1000000000;
        s -= 1;
    }
    return {static_cast<time_t>(s), rest};
}

} // namespace

Clock::time_point startOfDay(Clock::time_point t)
{
    auto [seconds, rest] = split(t);
    std::tm tm{};
    if (!::localtime_r(&seconds, &tm))
        return t;
    tm.tm_hour = 0;
    tm.tm_min = 0;
    tm.tm_sec = 0;
    // Summer time may differ between midnight and t, so mktime works it out afresh for midnight.
    tm.tm_isdst = -1;
    time_t midnight = ::mktime(&tm);
    if (midnight == static_cast<time_t>(-1))
        return t;
    return Clock::from_time_t(midnight);
}

double timeOfDay(Clock::time_point t)
{
    auto [seconds, rest] = split(t);
    std::tm tm{};
    if (!::localtime_r(&seconds, &tm))
        return 0;
    return tm.tm_hour * 3600.0 + tm.tm_min * 60.0 + tm.tm_sec + static_cast<double>(rest) / 1e9;
}

std::optional<int64_t> dayNumber(Clock::time_point t)
{
    auto [seconds, rest] = split(t);
    std::tm tm{};
    if (!::localtime_r(&seconds, &tm))
        return std::nullopt;
    const std::chrono::year_month_day date{std::chrono::year{tm.tm_year + 1900},
                                           std::chrono::month{static_cast<unsigned>(tm.tm_mon + 1)},
                                           std::chrono::day{static_cast<unsigned>(tm.tm_mday)}};
    // Counts from the calendar date alone: a local date of 2 January 1970 gives 1.
    return std::chrono::sys_days{date}.time_since_epoch().count();
}

} // namespace kn::LocalTime
