#pragma once

#include <chrono>

// Calendar questions in the system's current time zone (TZ), as users read
// recording times.
namespace kn::LocalTime {

using Clock = std::chrono::system_clock;

// Midnight at the start of the local calendar day that holds t.
Clock::time_point startOfDay(Clock::time_point t);

// Hours x 3600 + minutes x 60 + seconds + fraction of the local clock time at t.
double timeOfDay(Clock::time_point t);

} // namespace kn::LocalTime
