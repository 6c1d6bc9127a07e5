#pragma once

#include <chrono>
#include <cstdint>
#include <optional>

// Calendar questions in the system's current time zone (TZ), as users read
// recording times.
namespace kn::LocalTime {

using Clock = std::chrono::system_clock;

// Midnight at the start of the local calendar day that holds t.
Clock::time_point startOfDay(Clock::time_point t);

// Hours x 3600 + minutes x 60 + seconds + fraction of the local clock time at t.
double timeOfDay(Clock::time_point t);

// The local calendar day that holds t, as days since 1970-01-01 (negative
// before it), so that two dates are whole days apart whatever summer time
// does to the hours between them. None where the system cannot say.
std::optional<int64_t> dayNumber(Clock::time_point t);

} // namespace kn::LocalTime
