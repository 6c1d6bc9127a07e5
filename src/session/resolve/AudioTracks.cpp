/*
 * Groups the items in one pass, with a map used only for lookup, so its unordered layout never
 * affects the track order.
 */
#include "session/resolve/AudioTracks.h"

#include <unordered_map>

#include "session/resolve/CanonicalText.h"

namespace kn {

std::vector<AudioTrack> audioTracks(const std::vector<PlacedAudio>& audio)
{
    std::vector<AudioTrack> tracks;
    std::unordered_map<std::string, size_t> trackOfName; // canonical name -> position in `tracks`
    for (size_t i = 0; i < audio.size(); ++i) {
        // For names A, B, A the third item finds position 0 and adds no track.
        auto [it, isNew] = trackOfName.try_emplace(canonicalText(audio[i].trackName), tracks.size());
        if (isNew)
            tracks.push_back({audio[i].trackName, {}});
        tracks[it->second].items.push_back(i);
    }
    return tracks;
}

} // namespace kn
