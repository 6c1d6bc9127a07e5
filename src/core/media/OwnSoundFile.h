#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "core/timecode/FrameRate.h"
#include "core/timecode/Timecode.h"

namespace kn {

// A camera file whose sound the system reads itself because the media
// framework cannot (MXF, R3D, N-RAW). Readers are shared between tasks
// through std::shared_ptr and never change after opening, so every member
// may be called from several threads at once.
class OwnSoundFile {
public:
    struct Track {
        int channels = 1;
        double rate = 48000; // sample frames per second

        friend bool operator==(const Track&, const Track&) = default;
    };

    virtual ~OwnSoundFile() = default;

    // One entry per sound track, in track order.
    virtual std::vector<Track> soundTracks() const = 0;
    // The picture's frame rate.
    virtual std::optional<FrameRate> frameRate() const = 0;
    // The clip's start timecode.
    virtual std::optional<Timecode> startTC() const = 0;
    // Length in seconds.
    virtual double duration() const = 0;
    // One list of float samples (full scale +-1) per channel of `track`, for
    // the sample frames from `start` (which may be negative) for `count`
    // frames, as far as the sound reaches. Throws StampError, or the file
    // system's error.
    virtual std::vector<std::vector<float>> readSound(int track, int64_t start, int64_t count) const = 0;
};

} // namespace kn
