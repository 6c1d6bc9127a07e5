#pragma once

// Sound that can be read at any sample without being stored: white noise
// from a counter-based hash, under a slowly changing envelope so that some
// windows are louder than others. Readers built on it stand in for the master
// and for an item that lies `offset` seconds later in the master than placed
// and whose clock drifts by `drift` seconds per second.

#include <cmath>
#include <cstdint>
#include <optional>
#include <vector>

#include "session/sync/OffsetMeasure.h"

namespace kn::test {

inline float hashNoise(int64_t i, uint64_t seed)
{
    uint64_t z = static_cast<uint64_t>(i) + seed * 0x9E3779B97F4A7C15ULL;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    z ^= z >> 31;
    return static_cast<float>(double(z >> 11) / double(1ULL << 53) * 2.0 - 1.0);
}

// The envelope at clock time s: between 0.1 and 0.9, changing over seconds.
inline double envelope(double s)
{
    return 0.1 + 0.8 * std::fabs(std::sin(0.37 * s) * std::sin(0.053 * s + 1.0));
}

// The master's sample at clock sample i.
inline float masterSample(int64_t i, uint64_t seed = 1)
{
    return static_cast<float>(0.5 * envelope(double(i) / 48000.0)) * hashNoise(i, seed);
}

inline OffsetMeasure::Reader syntheticMaster(uint64_t seed = 1)
{
    return [seed](double t, double d) {
        std::vector<float> out(static_cast<size_t>(d * 48000));
        const int64_t first = std::llround(t * 48000);
        for (size_t i = 0; i < out.size(); ++i)
            out[i] = masterSample(first + int64_t(i), seed);
        return std::optional(out);
    };
}

struct ItemSound {
    double s0 = 100;     // the item's place on the clock, seconds
    double offset = 0;   // seconds its sound lies later in the master than placed
    double drift = 0;    // extra offset per second of item time
    double length = 600; // seconds; reads past the end give nothing
    // Gain applied from this item time on (a quieter stretch), and the gain.
    double quietFrom = 1e9;
    double quietGain = 0.2;
    uint64_t seed = 1;   // a different seed gives sound the master never heard
};

// The item's sound: the master's sound at its true place (the shift taken at
// the window's middle, to the nearest sample).
inline OffsetMeasure::Reader syntheticItem(ItemSound s)
{
    return [s](double t, double d) -> std::optional<std::vector<float>> {
        if (t < 0 || t >= s.length)
            return std::nullopt;
        std::vector<float> out(static_cast<size_t>(d * 48000));
        const double shift = s.offset + s.drift * (t + d / 2);
        const int64_t first = std::llround((s.s0 + t + shift) * 48000);
        const float gain = t >= s.quietFrom ? static_cast<float>(s.quietGain) : 1.0f;
        for (size_t i = 0; i < out.size(); ++i)
            out[i] = gain * masterSample(first + int64_t(i), s.seed);
        return std::optional(out);
    };
}

} // namespace kn::test
