#pragma once

#include <chrono>

#include <QString>

#include "core/Uuid.h"
#include "core/audio/Issue.h"

namespace kn {

// One line of a workflow's log as the log panes show it. A value; the stamp
// model and the session model each keep a list of them.
struct LogLine {
    Uuid id = Uuid::random();
    std::chrono::system_clock::time_point time;
    QString text; // one line: never holds a line break
    Issue::Severity level = Issue::Severity::info;

    friend bool operator==(const LogLine&, const LogLine&) = default;
};

} // namespace kn
