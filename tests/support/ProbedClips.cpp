/*
 * Engine::probeClips reports rows from its workers in whatever order they finish, so the callback
 * gathers them in a map keyed by path. The requested paths are then looked up one by one, which
 * restores their order. The overload for clips only extracts the paths and delegates.
 */
#include "ProbedClips.h"

#include <map>
#include <mutex>
#include <optional>
#include <stdexcept>

#include "ShootGenerator.h"
#include "core/matching/Engine.h"

namespace kn::test {

std::vector<ClipResult> probeInOrder(const std::vector<std::filesystem::path>& paths, int workers)
{
    std::mutex mutex;
    std::map<std::filesystem::path, ClipResult> probed;
    std::vector<std::filesystem::path> twice;
    Engine::probeClips(paths, std::nullopt,
                       [&](const ClipResult& row) {
                           std::lock_guard lock(mutex);
                           // emplace leaves the first row in place and reports the repeat. The
                           // repeat is only noted here and thrown after the probe has returned,
                           // outside the callback.
                           if (!probed.emplace(row.id, row).second)
                               twice.push_back(row.id);
                       },
                       workers);
    if (!twice.empty())
        throw std::runtime_error("the probe handed over a row twice for " + twice.front().string());
    std::vector<ClipResult> rows;
    rows.reserve(paths.size());
    for (const auto& path : paths) {
        const auto found = probed.find(path);
        if (found == probed.end())
            throw std::runtime_error("the probe handed over no row for " + path.string());
        rows.push_back(found->second);
    }
    return rows;
}

std::vector<ClipResult> probeInOrder(const std::vector<ShootClip>& clips, int workers)
{
    std::vector<std::filesystem::path> paths;
    paths.reserve(clips.size());
    for (const ShootClip& clip : clips)
        paths.push_back(clip.path);
    return probeInOrder(paths, workers);
}

} // namespace kn::test
