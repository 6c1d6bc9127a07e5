#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

namespace kn {

// Runs child(i) for i = 0 ... count - 1 with at most `limit` children at once,
// each on a thread of its own, and hands every result to onFinished on the
// calling thread, one at a time, in order of completion. keepGoing is asked
// before each child beyond the first `limit` starts; once it answers false no
// further child starts, while running ones finish and are still handed over.
// A child's exception is passed on to the caller after all children ended.
template <class Result>
void runBounded(size_t count, size_t limit, const std::function<Result(size_t)>& child,
                const std::function<void(size_t, Result&&)>& onFinished,
                const std::function<bool()>& keepGoing = {})
{
    if (count == 0)
        return;
    if (limit == 0)
        limit = 1;

    struct Done {
        size_t index;
        std::optional<Result> result;
        std::exception_ptr error;
    };
    std::mutex mutex;
    std::condition_variable changed;
    std::deque<Done> finished;
    size_t next = 0;
    size_t running = 0;
    bool stopped = false;

    auto worker = [&] {
        bool first = true;
        for (;;) {
            size_t index;
            {
                std::unique_lock lock(mutex);
                if (!first && !stopped && keepGoing && !keepGoing())
                    stopped = true;
                if (stopped || next >= count) {
                    --running;
                    changed.notify_all();
                    return;
                }
                index = next++;
            }
            first = false;
            Done done{index, std::nullopt, nullptr};
            try {
                done.result.emplace(child(index));
            } catch (...) {
                done.error = std::current_exception();
            }
            std::lock_guard lock(mutex);
            finished.push_back(std::move(done));
            changed.notify_all();
        }
    };

    size_t threads = std::min(limit, count);
    running = threads;
    std::vector<std::jthread> pool;
    pool.reserve(threads);
    for (size_t t = 0; t < threads; ++t)
        pool.emplace_back(worker);

    std::exception_ptr firstError;
    for (;;) {
        Done done;
        {
            std::unique_lock lock(mutex);
            changed.wait(lock, [&] { return !finished.empty() || running == 0; });
            if (finished.empty())
                break;
            done = std::move(finished.front());
            finished.pop_front();
        }
        if (done.error) {
            if (!firstError)
                firstError = done.error;
            continue;
        }
        onFinished(done.index, std::move(*done.result));
    }
    pool.clear();
    if (firstError)
        std::rethrow_exception(firstError);
}

} // namespace kn
