#include "modelkit/WorkerThreads.h"

#include <algorithm>
#include <cstdio>
#include <exception>

namespace kn {

void WorkerThreads::start(std::function<void()> job)
{
    // Room for the handle first: a thread that has started must be kept, or
    // its handle going would end the program.
    workers_.reserve(workers_.size() + 1);
    auto ended = std::make_shared<std::atomic<bool>>(false);
    std::thread thread([job = std::move(job), ended] {
        try {
            job();
        } catch (const std::exception& e) {
            std::fprintf(stderr, "Kestrelon: a background job failed: %s\n", e.what());
        } catch (...) {
            std::fprintf(stderr, "Kestrelon: a background job failed\n");
        }
        ended->store(true);
    });
    workers_.push_back({std::move(thread), std::move(ended)});
    // The ended ones are joined after the new thread has started, so that
    // it needs a stack of its own: the system hands a joined thread's stack
    // to the next thread, and a test that must see a thread refused for
    // want of room could never be sure of it.
    reap();
}

void WorkerThreads::joinAll()
{
    for (Worker& w : workers_)
        if (w.thread.joinable())
            w.thread.join();
    workers_.clear();
}

void WorkerThreads::reap()
{
    auto ended = [](Worker& w) {
        if (!w.ended->load())
            return false;
        w.thread.join();
        return true;
    };
    workers_.erase(std::remove_if(workers_.begin(), workers_.end(), ended), workers_.end());
}

} // namespace kn
