#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "core/text/Json.h"

namespace kn {

// A frame rate as the fraction timescale / frameDuration. Never reduced:
// 48000/2002 and 24000/1001 are different values.
struct FrameRate {
    int64_t timescale = 25;
    int64_t frameDuration = 1;

    // Frames per second; 0 for an unusable rate with no frame duration.
    double fps() const;
    // round(fps), at least 1.
    int64_t nominal() const;
    bool isDropFrameRate() const;
    // "25", "29.97", "23.976"...
    std::string description() const;
    // Both members are positive and the rate is no faster than maxFps.
    bool isUsable() const;

    // No picture runs faster; a rate beyond it is damage, and a day of its
    // frames would overflow the frame arithmetic. parse, normalized and the
    // stored form give none (or refuse) above it.
    static constexpr double maxFps = 1e6;

    static const std::array<FrameRate, 15>& standardRates();
    static std::optional<FrameRate> nearestStandard(double fps);
    static std::optional<FrameRate> normalized(int64_t timescale, int64_t frameDuration);
    static std::optional<FrameRate> parse(std::string_view text);

    friend bool operator==(const FrameRate&, const FrameRate&) = default;
};

// {"timescale": .., "frameDuration": ..}. Reading refuses a missing member, a
// member below 1 or a rate above maxFps with a StampError, so no rate from
// outside divides by zero or overflows.
void to_json(Json& j, const FrameRate& rate);
void from_json(const Json& j, FrameRate& rate);

} // namespace kn

template <>
struct std::hash<kn::FrameRate> {
    size_t operator()(const kn::FrameRate& r) const noexcept
    {
        size_t h = std::hash<int64_t>{}(r.timescale);
        return h ^ (std::hash<int64_t>{}(r.frameDuration) + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2));
    }
};
