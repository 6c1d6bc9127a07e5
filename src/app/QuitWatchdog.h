#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>

namespace kn {

// Bounds the wait for background work at quit: when the guarded stretch (the
// models cancelling their runs and joining their workers) has not ended
// within the patience, the program says so on standard error, flushes its
// output and ends at once with kLeftUnfinished, leaving that work behind.
// Without a patience it only waits (a stamping run is let finish, so no file
// is left mid-write). Made and destroyed on one thread.
class QuitWatchdog {
public:
    // The exit code of a program that ended with work left unfinished.
    static constexpr int kLeftUnfinished = 6;

    explicit QuitWatchdog(std::optional<std::chrono::milliseconds> patience);
    // The guarded stretch is over.
    ~QuitWatchdog();
    QuitWatchdog(const QuitWatchdog&) = delete;
    QuitWatchdog& operator=(const QuitWatchdog&) = delete;

private:
    std::mutex mutex_;
    std::condition_variable ended_;
    bool done_ = false;
    std::thread watcher_;
};

} // namespace kn
