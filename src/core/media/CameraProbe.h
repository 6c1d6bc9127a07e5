#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "core/media/MovieInfo.h"
#include "core/timecode/FrameRate.h"
#include "core/timecode/Timecode.h"

namespace kn {

// The facts about a camera clip that matching and stamping need.
struct CameraProbe {
    std::filesystem::path url;
    std::optional<MovieInfo> info; // only for files read through their box tree
    double duration = 0;           // seconds
    bool hasAudio = false;
    double audioStart = 0; // where the first sound track starts on the file's timeline, seconds
    double videoStart = 0; // where the first picture track starts, seconds
    std::string cameraName;
    std::optional<FrameRate> frameRate;
    std::optional<Timecode> startTC; // the timecode the file carries for its first frame

    // Gathers the facts from the reader that suits the file. Throws StampError,
    // the own readers' and the box reader's errors unchanged.
    static CameraProbe probe(const std::filesystem::path& url);
};

} // namespace kn
