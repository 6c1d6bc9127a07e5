#pragma once

#include <QColor>
#include <QString>

#include "core/audio/Issue.h"
#include "core/matching/ClipResult.h"

namespace kn {

// The one text and the one colour of a clip's status, and the colour of a
// finding's or log line's severity, shared by every view.
//
//   Waiting (tertiary text), Analyzing (amber), Ready (green), Low confidence and
//   No match (orange), Error (red), Stamped (blue), Restored (secondary text).
QString statusText(ClipResult::Status status);
const QColor& statusColor(ClipResult::Status status);

// info: secondary text, warning: orange, error: red.
const QColor& severityColor(Issue::Severity severity);

} // namespace kn
