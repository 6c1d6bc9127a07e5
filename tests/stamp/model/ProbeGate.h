#pragma once

#include <condition_variable>
#include <filesystem>
#include <memory>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>

#include "stamp/model/AppModel.h"

namespace kn::test {

// Holds the probes of chosen clips (by file name) until released, or makes
// them fail outright, through the model's probe hook. Released when it ends,
// so no worker stays blocked after a failed test.
class ProbeGate {
public:
    explicit ProbeGate(AppModel& model, std::set<std::string> held = {})
        : model_(model), state_(std::make_shared<State>())
    {
        state_->held = std::move(held);
        model_.setProbeHookForTesting([state = state_](const std::filesystem::path& clip) {
            std::unique_lock lock(state->lock);
            const std::string name = clip.filename().string();
            if (state->failing.count(name))
                throw std::runtime_error("the probe failed outright");
            state->opened.wait(lock, [&] { return state->open || !state->held.count(name); });
        });
    }
    ~ProbeGate()
    {
        release();
        model_.setProbeHookForTesting({});
    }
    ProbeGate(const ProbeGate&) = delete;
    ProbeGate& operator=(const ProbeGate&) = delete;

    void hold(const std::string& name)
    {
        std::lock_guard lock(state_->lock);
        state_->held.insert(name);
    }
    void fail(const std::string& name)
    {
        std::lock_guard lock(state_->lock);
        state_->failing.insert(name);
    }
    void release()
    {
        {
            std::lock_guard lock(state_->lock);
            state_->open = true;
        }
        state_->opened.notify_all();
    }

private:
    struct State {
        std::mutex lock;
        std::condition_variable opened;
        std::set<std::string> held;
        std::set<std::string> failing;
        bool open = false;
    };
    AppModel& model_;
    std::shared_ptr<State> state_;
};

} // namespace kn::test
