#include "session/sync/SessionResult.h"

namespace kn {

std::vector<PlacedClip> SessionResult::placedClips() const
{
    std::vector<PlacedClip> placed;
    for (const auto& clip : clips) {
        if (clip.isPlaced())
            placed.push_back(clip);
    }
    return placed;
}

std::vector<PlacedClip> SessionResult::unplacedClips() const
{
    std::vector<PlacedClip> unplaced;
    for (const auto& clip : clips) {
        if (!clip.isPlaced())
            unplaced.push_back(clip);
    }
    return unplaced;
}

} // namespace kn
