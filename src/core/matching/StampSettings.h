#pragma once

#include <optional>
#include <string_view>

#include "core/audio/ChannelMode.h"
#include "core/audio/TimecodeSource.h"
#include "core/text/Json.h"

namespace kn {

// The user's matching and stamping settings; stored as JSON under the user
// defaults key "settings".
struct StampSettings {
    // What wins when a clip's own timecode and the waveform placement differ slightly.
    enum class SyncPreference { waveform, timecode };
    // Drop-frame choice of the proposed timecode.
    enum class DropFrameMode { followMaster, nonDrop, drop };

    double threshold = 0.6;        // lowest confidence counted as matched
    ChannelMode channelMode;       // which master channels feed the matching
    TimecodeSource source;         // start timecode where neither LTC nor embedded timecode applies
    DropFrameMode dropFrame = DropFrameMode::followMaster;
    bool useLTC = true;            // read LTC in the masters as timecode
    double windowSeconds = 30;     // one audio window of a clip; the index's template length
    double masterOffsetFrames = 0; // added to every proposed timecode
    SyncPreference prefer = SyncPreference::waveform;

    // Doubles compare as numbers: a not-a-number field is never equal.
    friend bool operator==(const StampSettings&, const StampSettings&) = default;

    // The texts the settings sheet offers, which are also the stored values.
    static std::string_view rawValue(SyncPreference preference);
    static std::string_view rawValue(DropFrameMode mode);
    // Exact text equality only.
    static std::optional<SyncPreference> syncPreference(std::string_view raw);
    static std::optional<DropFrameMode> dropFrameMode(std::string_view raw);
};

// All eight members, always, under the field names.
void to_json(Json& j, const StampSettings& settings);
// A missing or null member takes its default; a member that does not decode as
// its type makes the whole reading fail with a StampError; other members are ignored.
void from_json(const Json& j, StampSettings& settings);

} // namespace kn
