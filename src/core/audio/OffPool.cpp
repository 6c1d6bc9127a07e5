#include "core/audio/OffPool.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

namespace kn::detail {

namespace {

class WorkerPool {
public:
    void submit(std::function<void()> job)
    {
        std::lock_guard lock(mutex_);
        jobs_.push_back(std::move(job));
        if (idle_ < jobs_.size()) {
            try {
                std::thread([this] { work(); }).detach();
            } catch (...) {
                // No thread to be had (the system is out of room for its
                // stack): the job must not stay behind, for the caller's
                // wait ends here with this error, and the job refers to
                // what the caller holds only while it waits.
                jobs_.pop_back();
                throw;
            }
            ++threads_;
        } else {
            wake_.notify_one();
        }
    }

private:
    void work()
    {
        std::unique_lock lock(mutex_);
        for (;;) {
            if (jobs_.empty()) {
                ++idle_;
                // Threads beyond the ones kept warm leave after a quiet spell.
                bool woke = wake_.wait_for(lock, std::chrono::seconds(20), [this] { return !jobs_.empty(); });
                --idle_;
                if (!woke) {
                    --threads_;
                    return;
                }
            }
            std::function<void()> job = std::move(jobs_.front());
            jobs_.pop_front();
            lock.unlock();
            job();
            job = nullptr;
            lock.lock();
        }
    }

    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::function<void()>> jobs_;
    size_t idle_ = 0;
    size_t threads_ = 0;
};

WorkerPool& pool()
{
    // Never destroyed: detached workers may still hold it while the process exits.
    static WorkerPool* instance = new WorkerPool;
    return *instance;
}

} // namespace

void submitToWorkerPool(std::function<void()> job)
{
    pool().submit(std::move(job));
}

} // namespace kn::detail
