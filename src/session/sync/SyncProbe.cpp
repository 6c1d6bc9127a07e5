// The first phase of a sync run: the input checks and the probe of every
// camera clip.

#include "core/StampError.h"
#include "core/io/ProcessorCount.h"
#include "session/sync/SessionSync.h"

namespace kn {

void SessionSync::probeCameras()
{
    // Checked in this order, so a run with nothing at all asks for audio first.
    if (masters.empty())
        throw StampError("Add at least one master audio file");
    state_.allClips.clear();
    for (const auto& camera : cameras)
        state_.allClips.insert(state_.allClips.end(), camera.clips.begin(), camera.clips.end());
    if (state_.allClips.empty())
        throw StampError("Add at least one camera folder");

    progress("Reading camera files", 0);
    {
        std::lock_guard lock(state_.resultsLock);
        state_.probeResults.clear();
        state_.probesDone = 0;
    }
    seams.probeClips(
        state_.allClips, std::nullopt, [this](const ClipResult& result) { storeProbeResult(result); },
        activeProcessorCount());
}

void SessionSync::storeProbeResult(const ClipResult& result)
{
    size_t done = 0;
    {
        std::lock_guard lock(state_.resultsLock);
        state_.probeResults[result.id] = result;
        done = ++state_.probesDone;
    }
    // Outside the lock: the owner's callbacks may take their time.
    clip(result);
    progress("Reading camera files", 0.1 * static_cast<double>(done) / static_cast<double>(state_.allClips.size()));
}

std::optional<ClipResult> SessionSync::clipResult(const Path& url) const
{
    // A later result for the same file replaces an earlier one.
    for (auto it = state_.analysisResults.rbegin(); it != state_.analysisResults.rend(); ++it) {
        if (it->id == url)
            return *it;
    }
    auto it = state_.probeResults.find(url);
    if (it != state_.probeResults.end())
        return it->second;
    return std::nullopt;
}

} // namespace kn
