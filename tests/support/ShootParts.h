#pragma once

// The pieces the shoot generators share (ShootGenerator.cpp, SessionShoot.cpp):
// program sound, camera clips made by ffmpeg, tool runs. Not for tests.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "support/ShootGenerator.h"

namespace kn::test::detail {

constexpr int kRate = 48000;
using Samples = std::vector<float>;

// Runs a tool; throws std::runtime_error with its error output unless it exits 0.
void runTool(const std::vector<std::string>& args);
Samples readF32(const std::filesystem::path& path);
void writeF32(const std::filesystem::path& path, const Samples& samples);
double rms(const Samples& s, size_t from = 0, size_t to = SIZE_MAX);
void scaleTo(Samples& s, double targetRms);
double fromDb(double db);

// One sentence as espeak-ng spoke it.
struct SpokenLine {
    std::string text;
    std::string voice;
    int speed = 0; // words per minute
    int pitch = 0; // 0 to 99
};

// Speech-like sound at 48 kHz: espeak-ng sentences of random words (other:
// a second vocabulary), or shaped buzz when espeak-ng is missing. `lines`,
// when given, receives the sentences spoken; with `retakeOf` the sentences
// are other takes of those lines (same words and voice, another pace and
// pitch) instead of new ones.
Samples shapedSpeech(double seconds, std::mt19937_64& rng);
Samples espeakSpeech(double seconds, std::mt19937_64& rng, const std::filesystem::path& work, bool other,
                     std::vector<SpokenLine>* lines = nullptr, const std::vector<SpokenLine>* retakeOf = nullptr,
                     const SpeechDelivery& delivery = {});
// Where speech made by the functions above is heard (seconds): its 10 ms
// frames above -50 dBFS, gaps of up to 0.1 s (stops between sounds) bridged.
std::vector<SpeechSpan> speechSpans(const Samples& speech);
// Reproducible white noise in [-1, 1] from a frame and a stream number.
float hashNoise(uint64_t frame, uint64_t stream);

struct ClipPlan {
    ShootClip clip;
    uint32_t seed = 0;
    // Where sound the master never heard starts in the other speech
    // (seconds); without one, a place chosen by the seed.
    std::optional<double> otherFrom = std::nullopt;
    // The camera's take on the speech over its own hiss, in dB.
    double snrDb = 24;
};
// Muxes one camera clip: picture, the camera's take on the speech from
// clip.masterOffset seconds (or otherSpeech), its timecode track.
void makeClip(const ClipPlan& plan, const Samples& speech, const Samples& otherSpeech,
              const std::filesystem::path& work);

// job(0 ... count - 1) on `jobs` threads; the first exception is rethrown.
void runJobs(size_t count, int jobs, const std::function<void(size_t)>& job);

} // namespace kn::test::detail
