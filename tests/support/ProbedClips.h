#pragma once

#include <filesystem>
#include <vector>

#include "core/matching/ClipResult.h"

namespace kn::test {

struct ShootClip;

// The probe rows of `paths` in the order of the paths: the engine's probe
// hands each row over from its worker threads as that clip is read. Throws
// std::runtime_error when a path's row never came or came twice.
std::vector<ClipResult> probeInOrder(const std::vector<std::filesystem::path>& paths, int workers);

// The same for a generated shoot's clips.
std::vector<ClipResult> probeInOrder(const std::vector<ShootClip>& clips, int workers);

} // namespace kn::test
