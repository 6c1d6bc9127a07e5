#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace kn {

// One camera clip of a sync run, placed or not. Its identity is its `url`.
struct PlacedClip {
    std::filesystem::path url;
    int camera = 0;             // index in the run's cameras (those with clips)
    std::string method;         // "Waveform", "LTC", "Own timecode" or "Not synced"
    std::optional<int64_t> recordFrame; // timeline frame of the clip's start; absent when not placed
    int64_t mediaStart = 0;     // the clip's own start, frames at the timeline's nominal rate
    int64_t duration = 0;       // frames at the clip's own rate (the timeline's when it has none)
    // The stretch of the timeline the clip covers, in timeline frames:
    // floor(timeline fps x the clip's seconds + 0.01), less any overlap trimmed
    // off its end. Differs from `duration` when the camera ran at another rate.
    int64_t timelineDuration = 0;
    double confidence = 0;      // 0 to 1
    std::string note;           // remarks joined with " · "
    std::string track;          // the video track's name, empty until tracks are built
    std::optional<double> exact; // exact timeline position in frames, where known

    bool isPlaced() const { return recordFrame.has_value(); }

    friend bool operator==(const PlacedClip&, const PlacedClip&) = default;
};

} // namespace kn
