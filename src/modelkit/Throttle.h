#pragma once

#include <chrono>
#include <functional>
#include <mutex>
#include <optional>

namespace kn {

// Lets progress updates through at most once per 50 ms, so that a run that
// reports thousands of times a second redraws its window at a steady rate.
// Any thread may ask at any time; of two calls arriving together at most one
// is let through. Each run makes its own (share it through a shared_ptr);
// the first call of a fresh throttle is always let through.
class Throttle {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr std::chrono::milliseconds kInterval{50};

    explicit Throttle(std::function<Clock::time_point()> now = &Clock::now) : now_(std::move(now)) {}
    Throttle(const Throttle&) = delete;
    Throttle& operator=(const Throttle&) = delete;

    // True when at least kInterval has passed since the last update let
    // through; that update then counts as the last one.
    bool shouldFire();

private:
    const std::function<Clock::time_point()> now_;
    std::mutex lock_;
    std::optional<Clock::time_point> last_; // none: the distant past
};

} // namespace kn
