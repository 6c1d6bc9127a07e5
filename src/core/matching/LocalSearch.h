#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <vector>

namespace kn::LocalSearch {

// Where an excerpt lies in a piece of audio, found near an expected place.
struct Result {
    double position = 0; // audio sample of the excerpt's first sample, with a fraction
    double r = 0;        // normalised correlation at that place, in (0, 1]
    double psr = 0;      // r over the strongest correlation more than 0.1 s away
};

// One offset and a clock drift through (time in seconds, sample position) points.
struct DriftFit {
    double offset = 0;               // the fitted position at the wanted time
    std::optional<double> driftPPM;  // absent without a pair of points more than 20 s apart
    int64_t inliers = 0;
};

// The median; for an empty list (which no caller passes) not-a-number.
double median(std::vector<double> values);

// Robust line (median of pairwise slopes over pairs more than 20 s apart, then
// median intercept) through (x seconds, y samples at `rate`) points; `tolerance`
// is the largest residual in samples that still counts as an inlier.
DriftFit fitDrift(const std::vector<std::pair<double, double>>& points, double at, double rate,
                  double tolerance);

// High-pass at 150 Hz, then low-pass at min(0.45 x rate, 1800) Hz, two
// second-order sections from a zero state. Same length as the input; the input
// unchanged when the rate cannot carry the filter.
std::vector<float> bandPass(std::span<const float> samples, double rate);

// Normalised cross-correlation of the band-passed excerpt against the band-passed
// audio, at every whole-sample lag within `radius` seconds of `expected` (the
// audio sample where the excerpt's first sample is thought to lie). Nothing when
// the excerpt is one second or shorter, silent, or the span misses the audio.
std::optional<Result> search(std::span<const float> excerpt, std::span<const float> audio, double expected,
                             double radius, double rate);

// The same for a short excerpt: any of at least `shortest` seconds (a word
// or two that a clip's sound holds), so that pieces of a short clip can be
// checked on their own.
std::optional<Result> searchPiece(std::span<const float> excerpt, std::span<const float> audio, double expected,
                                  double radius, double rate, double shortest);

namespace detail {
// How the lag correlation is summed: directly, or through FFTs (same sums, far
// fewer operations for long excerpts and wide radii). `search` picks the cheaper.
enum class Method { automatic, direct, fft };
std::optional<Result> search(std::span<const float> excerpt, std::span<const float> audio, double expected,
                             double radius, double rate, Method method);
// Excerpts of `shortest` samples or fewer are not searched.
std::optional<Result> search(std::span<const float> excerpt, std::span<const float> audio, double expected,
                             double radius, double rate, Method method, int64_t shortest);
} // namespace detail

} // namespace kn::LocalSearch
