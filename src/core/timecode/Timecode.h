#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/timecode/FrameRate.h"

namespace kn {

// A time of day as a count of real frames since 00:00:00:00. The label text
// wraps at one day; the count itself may be negative or exceed a day.
struct Timecode {
    int64_t frames = 0;
    FrameRate rate;
    // A request: drop-frame counting applies only at a drop-frame rate, while
    // the ";" separator follows the flag alone.
    bool dropFrame = false;

    // "01:00:00:00", "00:01:00;02".
    std::string description() const;
    // Hours, minutes, seconds and frame of the label.
    std::array<int64_t, 4> components() const;

    static int64_t framesPerDay(const FrameRate& rate, bool dropFrame);
    // Label seconds of a (possibly fractional) real frame count.
    static double labelSeconds(const FrameRate& rate, bool dropFrame, double frames);
    static int64_t framesFromLabelSeconds(const FrameRate& rate, bool dropFrame, double seconds);
    static std::optional<Timecode> parse(std::string_view text, const FrameRate& rate, bool dropFrame);

    friend bool operator==(const Timecode&, const Timecode&) = default;
};

// "12.3 s", "4 min 05 s", "2 h 03 min".
std::string formatDuration(double seconds);

// {"frames": .., "rate": {..}, "dropFrame": ..}
void to_json(Json& j, const Timecode& tc);
void from_json(const Json& j, Timecode& tc);

} // namespace kn

template <>
struct std::hash<kn::Timecode> {
    size_t operator()(const kn::Timecode& t) const noexcept
    {
        size_t h = std::hash<int64_t>{}(t.frames);
        h ^= std::hash<kn::FrameRate>{}(t.rate) + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2);
        return h ^ (std::hash<bool>{}(t.dropFrame) + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2));
    }
};
