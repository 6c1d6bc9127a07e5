#pragma once

// Reading camera sound as 32-bit floats: the channels of a file, one channel
// over a stretch of time, and the decimated mono mix that waveform matching
// compares. Every result carries the time of its first sample on the file's
// own timeline.

#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace kn {

class MediaAsset;
class OwnSoundFile;

namespace CameraAudio {

// One sound channel of a camera file.
struct Source {
    int track = 0;   // 0-based sound track
    int channel = 0; // 0-based channel within the track

    // "track 1 ch 2" for track 0, channel 1.
    std::string description() const;

    friend bool operator==(const Source&, const Source&) = default;
};

struct ChannelSound {
    std::vector<float> samples;
    double start = 0; // seconds of the first sample
    double rate = 0;  // samples per second
};

struct MonoSound {
    std::vector<float> samples;
    double start = 0; // seconds of the first sample
};

// Every (track, channel) of the file, track by track.
std::vector<Source> sources(const std::filesystem::path& url);

// One channel from `start` for `duration` seconds, at the track's own rate.
// A missing channel or a stretch past the end gives no samples.
ChannelSound read(const std::filesystem::path& url, const Source& source, double start, double duration);

// The file's sound mixed to mono, low-pass filtered and decimated to
// targetRate, from `start` for `duration` seconds. The file's LTC channel,
// once known, stays out of the mix.
MonoSound loadMono(const std::filesystem::path& url, double start, double duration, double targetRate);

// The LTC channel the engine found in this file, if any.
std::optional<Source> excludedSource(const std::filesystem::path& url);
// Remembers the file's LTC channel for every later mix.
void setExcludedSource(const std::filesystem::path& url, std::optional<Source> source);

// The AAC priming still to be added to the times of sound decoded by the
// media framework, in seconds; measured once per file. Never fails.
double primingOffset(const std::filesystem::path& url, MediaAsset* asset, int track);

// The two mixers behind loadMono, open for tests: D the decimation, R the
// decode rate (D x r), S and T the stretch, r the target rate.
MonoSound mixAndDecimateOwn(int D, double R, double S, double F, double T, std::optional<Source> excluded,
                            const OwnSoundFile& file, double r);
MonoSound mixAndDecimateAV(int D, double R, double S, double T, const std::vector<int>& tracks,
                           MediaAsset& asset, double F, std::optional<Source> excluded, double r,
                           const std::filesystem::path& url);

// The decimation shared by both mixers: the filtered mix sampled every D-th
// full-rate sample from S on, at most T x r samples. mixStart is the time of
// mix[0].
MonoSound decimateMix(const std::vector<float>& mix, double mixStart, double S, double T, double r, int D,
                      double R);

} // namespace CameraAudio
} // namespace kn

template <>
struct std::hash<kn::CameraAudio::Source> {
    size_t operator()(const kn::CameraAudio::Source& s) const noexcept
    {
        return std::hash<long long>{}((static_cast<long long>(s.track) << 32) ^ static_cast<unsigned>(s.channel));
    }
};
