#pragma once

#include <cstddef>
#include <optional>
#include <vector>

#include "core/media/MediaAsset.h"

namespace kn {

// Sound decoded from one track: one list per channel and the time, in seconds
// on the file's timeline, of the first sample.
struct DecodedSound {
    std::vector<std::vector<float>> channels;
    double first = 0;
};

// Decodes the stretch [max(start, 0), start + duration) of one sound track
// (an index into asset.soundTracks()) as 32-bit floats. With mono the
// channels are averaged into one. When decodeRate is more than 1 Hz away from
// the track's rate (fileRate when the track does not tell) the sound is
// resampled to decodeRate. No sample in the stretch
// gives nothing. Throws StampError "Audio could not be decoded" when the
// decoder cannot start and "Audio decode failed" when decoding breaks down.
std::optional<DecodedSound> decodeTrack(MediaAsset& asset, int track, bool mono, double start,
                                        double duration, double decodeRate, double fileRate);

// The same into `out`, whose lists keep their room for the next call; false
// where decodeTrack gives nothing.
bool decodeTrackInto(MediaAsset& asset, int track, bool mono, double start, double duration, double decodeRate,
                     double fileRate, DecodedSound& out);

// Receives decoded mono sound block by block, so that a long stretch never
// has to be held at the full rate.
class MonoSink {
public:
    virtual ~MonoSink() = default;
    // The time of the first sample, before any samples.
    virtual void begin(double first) = 0;
    // The next samples, following on without a gap.
    virtual void take(const float* samples, size_t count) = 0;
};

// decodeTrack with mono, handing the samples to `sink`; the time of the first
// sample, or none when nothing lies in the stretch.
std::optional<double> decodeTrackMono(MediaAsset& asset, int track, double start, double duration,
                                      double decodeRate, double fileRate, MonoSink& sink);

// The trim-at-start FFmpeg marks on the first compressed packets of a sound
// track (skip-samples side data, at most 8 packets of the first second), in
// seconds. Any failure counts as 0.
double measureTrimAtStart(MediaAsset& asset, int track);

} // namespace kn
