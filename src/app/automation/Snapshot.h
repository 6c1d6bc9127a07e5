#pragma once

#include <filesystem>
#include <optional>
#include <vector>

#include <QString>

#include "session/model/ClockChoice.h"

namespace kn {

class AppModel;
class SessionModel;
struct SessionDescription;

// The automation harness: lets a script run the program unattended and
// collect pictures of its views. Off unless "DLM_SNAPSHOT" is set (to the
// folder of the pictures); the application calls run() once, when its window has been shown, with the
// two models, and the harness drives them through their ordinary operations.
//
// Session branch ("DLM_SESSION" names a session description): the session is
// emptied and filled from the description, the switches of "DLM_KESTRELON" and
// "DLM_CLOCK" are applied, and then, one timed step after another:
//   +1.5 s  "session-setup.png" (1400 × 900), "session-drop.png" of the paths in
//           "DLM_DROP" (1400 × 900), the sync starts;
//   +1.0 s  and every 0.5 s until the sync has ended: the timeline is saved to
//           "DLM_SESSION_OUT" (with its report beside it), then sent to
//           DaVinci Resolve without asking when "DLM_RESOLVE" is "1" and, once
//           that is over, the session log printed to standard output;
//   then    "session-result.png" (1400 × 1500), and the program quits.
// Stamp branch (no "DLM_SESSION"): the analysis of whatever the stamp
// workflow holds starts after 2 s; after 8 s "main.png" (1280 × 880) and
// "settings.png" (the sheet's own size) are written and the program quits.
//
// A script hears of every failure: each prints a line on standard error and
// the program ends with its code (the first one's when there are several):
//   kBadDescription      the description cannot be read or decoded, or names
//                        audio files or camera folders that do not exist
//                        (all of them are named); the program ends at once
//                        and no picture is made;
//   kNoPictureFolder     "DLM_SNAPSHOT" is set but empty (the pictures would go
//                        to the top of the file system); the program ends at once;
//   kPictureNotWritten   a picture could not be written (the folder is never
//                        made); the run goes on to its end;
//   kTimelineNotWritten  "DLM_SESSION_OUT" asked for the timeline and it was not
//                        written (the sync failed, or the file could not be);
// and a quit whose workers do not stop in time ends with QuitWatchdog's code.
// Nothing the harness changes is stored in the user's settings (the session
// model's persistence is off).
//
// Every step runs on the main thread; the models outlive the steps (a step
// scheduled on a model that is gone never runs).
namespace Snapshot {

inline constexpr int kBadDescription = 2;
inline constexpr int kNoPictureFolder = 3;
inline constexpr int kPictureNotWritten = 4;
inline constexpr int kTimelineNotWritten = 5;

// Off unless "DLM_SNAPSHOT" is set; with it set but empty, ends the program
// with kNoPictureFolder.
void run(AppModel& model, SessionModel& session);

// ---- The pieces, for tests ----

// The folder of the pictures: "DLM_SNAPSHOT" when it is set and not empty (an
// empty value would put the pictures at the top of the file system).
std::optional<QString> pictureFolder();

// Fills the emptied session from the description: audio files, then cameras,
// each entry's settings applied to the item it names by its path (as the
// intake writes paths; a camera by its folder), else, with a warning in the
// session log, to the item at the entry's place in the list.
void applyDescription(SessionModel& session, const SessionDescription& description);

// The clock a "DLM_CLOCK" value asks for in this session; none when the value
// is none of "oneHour", "zero", "camera:<name>", "audio:<name>", or names no
// camera or audio file. Exact comparisons.
std::optional<ClockChoice> clockFromText(const QString& value, const SessionModel& session);

// Where "DLM_SESSION_OUT" saves the timeline: the path, with ".otio" added
// when it does not end in it already, so the report written beside it (the
// same name ending in ".txt") never replaces the timeline itself.
std::filesystem::path timelinePath(const QString& value);

// The paths of a "DLM_DROP" value: split at every "|", empty pieces dropped.
std::vector<std::filesystem::path> dropPaths(const QString& value);

} // namespace Snapshot

} // namespace kn
