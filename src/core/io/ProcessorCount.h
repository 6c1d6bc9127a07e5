#pragma once

namespace kn {

// Processors this process may really use: the affinity mask, narrowed by a
// cgroup CPU quota when one is set. At least 1.
int activeProcessorCount();

} // namespace kn
