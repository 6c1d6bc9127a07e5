#pragma once

// Linear timecode fed into a camera's sound: which channel carries it, and the
// timecode of the clip's first video frame as that channel tells it.

#include <cstdint>
#include <filesystem>
#include <optional>

#include "core/media/CameraAudio.h"
#include "core/timecode/FrameRate.h"

namespace kn {

struct LTCStart {
    CameraAudio::Source source; // the channel that was read
    // Label seconds at the clip's video start; slightly outside 0 to 86400
    // when the clip crosses midnight.
    double seconds = 0;
    bool dropFrame = false;
    int64_t frames = 0;  // LTC frames the answer rests on
    double spread = 0;   // disagreement between windows, in frames at the nominal rate
};

// The first channel of the file that carries LTC, or none. Never fails.
std::optional<CameraAudio::Source> findLTCSource(const std::filesystem::path& url, double duration);

// The timecode at the clip's video start (videoStart seconds on its media
// timeline), read from that channel in up to five windows; none when no
// window yields enough LTC. Never fails.
std::optional<LTCStart> readLTCStart(const std::filesystem::path& url, const CameraAudio::Source& source,
                                     double videoStart, double duration, const FrameRate& rate);

} // namespace kn
