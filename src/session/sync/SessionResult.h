#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "core/timecode/FrameRate.h"
#include "session/sync/PlacedAudio.h"
#include "session/sync/PlacedClip.h"

namespace kn {

// The output of one sync: every audio item and camera clip in timeline
// frames at `rate`, the video tracks in their final order, and what was left
// out. A plain value.
struct SessionResult {
    struct VideoTrack {
        std::string name;
        std::vector<PlacedClip> clips; // in time order
        friend bool operator==(const VideoTrack&, const VideoTrack&) = default;
    };
    struct UnplacedAudio {
        std::filesystem::path url;
        std::string note;
        friend bool operator==(const UnplacedAudio&, const UnplacedAudio&) = default;
    };

    std::string name;
    FrameRate rate;
    bool dropFrame = false; // its timecode labels drop frame numbers (";" before the frames)
    int64_t startFrame = 0;
    int64_t endFrame = 0;
    std::vector<PlacedAudio> audio;        // audio files first, camera sound after
    std::vector<PlacedClip> clips;         // every clip, placed or not, camera by camera
    std::vector<VideoTrack> videoTracks;   // V1 first
    std::vector<std::string> issues;
    std::vector<UnplacedAudio> unplacedAudio;

    // The clips with a record frame / without one, in the order of `clips`.
    std::vector<PlacedClip> placedClips() const;
    std::vector<PlacedClip> unplacedClips() const;

    friend bool operator==(const SessionResult&, const SessionResult&) = default;
};

} // namespace kn
