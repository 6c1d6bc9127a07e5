#pragma once

#include <condition_variable>
#include <mutex>

namespace kn::test {

// A gate that worker threads wait at while it is closed: for holding a run
// at a known point until the test has acted. It starts closed. Any thread.
class Gate {
public:
    void open()
    {
        {
            std::lock_guard held(lock_);
            open_ = true;
        }
        opened_.notify_all();
    }

    // Later waits hold again; a thread already through stays through.
    void close()
    {
        std::lock_guard held(lock_);
        open_ = false;
    }

    void wait()
    {
        std::unique_lock held(lock_);
        opened_.wait(held, [this] { return open_; });
    }

private:
    std::mutex lock_;
    std::condition_variable opened_;
    bool open_ = false;
};

} // namespace kn::test
