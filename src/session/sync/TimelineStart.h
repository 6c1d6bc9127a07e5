#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "core/text/Json.h"

namespace kn {

// Where the timeline starts: at the clock's time of day, or with its first
// item at 01:00:00:00 or at 00:00:00:00.
enum class TimelineStart { timecode, oneHour, zero };

inline constexpr std::array<TimelineStart, 3> kAllTimelineStarts = {TimelineStart::timecode, TimelineStart::oneHour,
                                                                    TimelineStart::zero};

// "timecode", "oneHour", "zero".
std::string_view rawValue(TimelineStart start);
// Exactly one of the raw values; nothing for any other text.
std::optional<TimelineStart> timelineStartFromRaw(std::string_view raw);
// "Timecode", "01:00:00:00", "00:00:00:00".
std::string_view label(TimelineStart start);

// Stored as its raw value; any other JSON is a StampError.
void to_json(Json& j, TimelineStart start);
void from_json(const Json& j, TimelineStart& start);

} // namespace kn
