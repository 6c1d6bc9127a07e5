#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <vector>

#include "core/media/CameraAudio.h"

namespace kn {

// How a sync run reaches the sound of camera files after the analysis: the
// sound sources of a file, the source that carries LTC, and one source's
// samples over a stretch of time. The run's camera sound step and the
// sample-accurate pass read through it, so tests can hand in sound without
// camera files. Every member may be called from any thread at once; sources
// and read throw what the camera sound reader throws.
struct CameraSoundReader {
    std::function<std::vector<CameraAudio::Source>(const std::filesystem::path& url)> sources;
    std::function<std::optional<CameraAudio::Source>(const std::filesystem::path& url)> excludedSource;
    // One source from `start` for `duration` seconds; the result says where
    // its first sample lies and at which rate.
    std::function<CameraAudio::ChannelSound(const std::filesystem::path& url, const CameraAudio::Source& source,
                                            double start, double duration)>
        read;

    // The camera sound reader of the media layer.
    static CameraSoundReader standard();
};

} // namespace kn
