#include "app/QuitWatchdog.h"

#include <cstdio>
#include <cstdlib>

namespace kn {

QuitWatchdog::QuitWatchdog(std::optional<std::chrono::milliseconds> patience)
{
    if (!patience)
        return;
    watcher_ = std::thread([this, limit = *patience] {
        std::unique_lock lock(mutex_);
        if (ended_.wait_for(lock, limit, [this] { return done_; }))
            return;
        std::fprintf(stderr, "Kestrelon: background work did not stop within %g s after quitting; it is left "
                             "unfinished.\n",
                     std::chrono::duration<double>(limit).count());
        std::fflush(nullptr);
        // Nothing more can be waited for: the main thread is stuck in a join.
        // Whoever started the program hears that it did not end cleanly.
        std::_Exit(kLeftUnfinished);
    });
}

QuitWatchdog::~QuitWatchdog()
{
    if (!watcher_.joinable())
        return;
    {
        std::lock_guard lock(mutex_);
        done_ = true;
    }
    ended_.notify_one();
    watcher_.join();
}

} // namespace kn
