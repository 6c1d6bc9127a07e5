#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/Uuid.h"
#include "core/media/CameraAudio.h"

namespace kn {

// One audio item on the timeline: a whole file, some channels of one, camera
// sound, or one piece of such an item cut by the sample-accurate pass. Frame
// fields count timeline frames and may hold fractions. Identity is `id`.
struct PlacedAudio {
    Uuid id = Uuid::random();
    std::string trackName;           // items with one name share a track
    std::filesystem::path url;       // the audio file, or the camera clip for camera sound
    std::vector<int> channels;       // the file's channels on this item, from 0
    double mediaStart = 0;           // the file's own start, frames
    double trueStart = 0;            // exact timeline position of this item or piece, frames
    double mediaDuration = 0;        // the item's length, frames
    int64_t recordFrame = 0;         // the whole frame it is placed on
    std::string method;
    std::string note;                // remarks joined with " · "
    std::string bin;                 // "Master Audio", "Audio - <folder>", or empty for camera sound
    std::optional<int> camera;       // camera sound: index of the camera
    std::vector<CameraAudio::Source> sources; // camera sound: the channels it plays
    // Set by the sample-accurate pass only:
    std::optional<double> content;   // timeline frame of the file's first sample for this piece
    std::optional<double> cutOut;    // timeline frame where this piece ends
    std::optional<double> srcIn;     // seconds into the file where this piece starts
    std::optional<double> speed;     // playback speed in percent, 100 / (1 + drift)
    int piece = 0;                   // 0 for a whole item or a first piece, then 1, 2, ...

    friend bool operator==(const PlacedAudio&, const PlacedAudio&) = default;
};

} // namespace kn
