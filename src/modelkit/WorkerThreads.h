#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

namespace kn {

// The threads a view model starts for its runs (reading headers, probing,
// analysing, stamping): each job on a thread of its own, so a long analysis
// never waits behind a probe. Owned by the model and used from its thread
// only; the destructor waits for every job, so nothing the model started
// outlives it. A job must not wait for the owner's thread (it posts to it).
class WorkerThreads {
public:
    WorkerThreads() = default;
    ~WorkerThreads() { joinAll(); }
    WorkerThreads(const WorkerThreads&) = delete;
    WorkerThreads& operator=(const WorkerThreads&) = delete;

    // Runs job on a new thread. An exception escaping the job is written to
    // standard error and dropped, never ending the program. Throws
    // std::system_error when no thread can be started (the job never runs).
    void start(std::function<void()> job);

    // Waits for every job started so far.
    void joinAll();

private:
    struct Worker {
        std::thread thread;
        std::shared_ptr<std::atomic<bool>> ended;
    };
    // Joins the threads whose jobs have ended, so the list stays short.
    void reap();

    std::vector<Worker> workers_;
};

} // namespace kn
