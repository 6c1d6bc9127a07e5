#pragma once

#include <optional>
#include <vector>

#include <QString>

#include "session/model/ClockChoice.h"

namespace kn {

class SessionModel;

// One entry of the "Timecode from" menu: a choice with its text, or a divider.
struct ClockItem {
    QString text;
    std::optional<ClockChoice> tag; // none: a divider, which cannot be chosen

    bool isDivider() const { return !tag; }
    friend bool operator==(const ClockItem&, const ClockItem&) = default;
};

// The menu as the session stands: "Master audio", a divider, "Audio: <name>"
// for each file to sync whose timecode is not known to be missing (a file
// still being read is listed), "Camera: <name>" for every camera, a divider,
// then "Start at 01:00:00:00" and "Start at 00:00:00:00". Master audio files
// never have an item of their own: "Master audio" stands for them.
std::vector<ClockItem> clockItems(const SessionModel& model);

} // namespace kn
