/*
 * Holds one process-wide flag in an atomic that readers and the setter share without a lock.
 */
#include "ui/style/Animations.h"

#include <atomic>

namespace kn {

namespace {
std::atomic<bool> animationsOn{true};
}

bool Animations::enabled()
{
    // Relaxed order is enough because the flag stands alone: no other data is published through
    // it.
    return animationsOn.load(std::memory_order_relaxed);
}

void Animations::setEnabled(bool enabled)
{
    animationsOn.store(enabled, std::memory_order_relaxed);
}

} // namespace kn
