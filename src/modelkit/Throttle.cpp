/*
 * Lets a caller through by checking and recording the time under one lock.
 */
#include "modelkit/Throttle.h"

namespace kn {

bool Throttle::shouldFire()
{
    std::lock_guard lock(lock_);
    const Clock::time_point now = now_();
    if (last_ && now - *last_ < kInterval)
        return false;
    last_ = now;
    return true;
}

} // namespace kn
