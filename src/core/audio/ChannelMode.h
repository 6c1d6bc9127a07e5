#pragma once

#include <cstdint>
#include <functional>

#include "core/text/Json.h"

namespace kn {

// Which master channels feed the matching: one numbered channel of a take
// (counted from 1; a number outside the take's channels counts as automatic),
// or every channel with sound except the LTC channel, level-normalised.
class ChannelMode {
public:
    enum class Kind { track, automatic };

    // A new mode is automatic.
    ChannelMode() = default;

    static ChannelMode track(int64_t number) { return ChannelMode(Kind::track, number); }
    static ChannelMode automatic() { return ChannelMode(Kind::automatic, 0); }

    Kind kind() const { return kind_; }
    bool isTrack() const { return kind_ == Kind::track; }
    // The channel number of a track mode; 0 when automatic.
    int64_t trackNumber() const { return number_; }

    friend bool operator==(const ChannelMode&, const ChannelMode&) = default;

private:
    ChannelMode(Kind kind, int64_t number) : kind_(kind), number_(number) {}

    Kind kind_ = Kind::automatic;
    int64_t number_ = 0;
};

// {"track": {"_0": 2}} or {"auto": {}}. Reading follows the rules of
// TimecodeSource with the known members "auto" and "track".
void to_json(Json& j, const ChannelMode& mode);
void from_json(const Json& j, ChannelMode& mode);

} // namespace kn

template <>
struct std::hash<kn::ChannelMode> {
    size_t operator()(const kn::ChannelMode& m) const noexcept
    {
        size_t h = std::hash<int>{}(static_cast<int>(m.kind()));
        return h ^ (std::hash<int64_t>{}(m.trackNumber()) + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2));
    }
};
