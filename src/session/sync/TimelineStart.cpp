/*
 * Turns a timeline start into its stored text and its shown text, and reads the stored text back.
 * Reading compares against rawValue() for the listed values, so writing and reading share one
 * spelling of each.
 */
#include "session/sync/TimelineStart.h"

#include "core/StampError.h"

namespace kn {

std::string_view rawValue(TimelineStart start)
{
    switch (start) {
    case TimelineStart::timecode:
        return "timecode";
    case TimelineStart::oneHour:
        return "oneHour";
    case TimelineStart::zero:
        return "zero";
    }
    // Reached only by a number cast to the enum that matches none of its values; it counts as
    // timecode.
    return "timecode";
}

std::optional<TimelineStart> timelineStartFromRaw(std::string_view raw)
{
    for (TimelineStart start : kAllTimelineStarts) {
        if (rawValue(start) == raw)
            return start;
    }
    return std::nullopt;
}

std::string_view label(TimelineStart start)
{
    switch (start) {
    case TimelineStart::timecode:
        return "Timecode";
    case TimelineStart::oneHour:
        return "01:00:00:00";
    case TimelineStart::zero:
        return "00:00:00:00";
    }
    return "Timecode";
}

void to_json(Json& j, TimelineStart start)
{
    j = std::string(rawValue(start));
}

void from_json(const Json& j, TimelineStart& start)
{
    if (j.is_string()) {
        if (auto read = timelineStartFromRaw(j.get_ref<const std::string&>())) {
            start = *read;
            return;
        }
    }
    // An unknown string ends here just as a non-string does, and start keeps its old value.
    throw StampError("A stored timeline start is not one of \"timecode\", \"oneHour\" or \"zero\".");
}

} // namespace kn
