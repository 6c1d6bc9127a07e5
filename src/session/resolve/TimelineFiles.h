#pragma once

#include <filesystem>
#include <optional>
#include <vector>

#include "session/sync/SessionCamera.h"
#include "session/sync/SessionMaster.h"
#include "session/sync/SessionResult.h"

// The two files a saved timeline consists of, and where saving starts.
// Pure apart from the files `writeTimelineFiles` writes; any thread.
namespace kn {

// The report beside a timeline file: the same name with its last extension
// replaced by "txt" ("Day 1 - synced.otio" -> "Day 1 - synced.txt"; a name
// without an extension gets ".txt").
std::filesystem::path timelineReportPath(const std::filesystem::path& timeline);

// Whether the timeline's own report would take the timeline's place: its name
// ends in ".txt", in any letter case, since camera drives (exFAT, FAT) and
// some other volumes do not tell "x.TXT" from "x.txt".
bool reportWouldReplaceTimeline(const std::filesystem::path& timeline);

// Whether the file starts as a report of timelineReport does (its name line,
// the "Timeline … fps, from …" line, a blank line and the audio heading):
// a report an earlier save left there, which saving again may replace.
// Reads at most the first few kilobytes of a regular file, never waiting for
// one; false for anything else (a FIFO, a device) and when it cannot be read.
bool holdsTimelineReport(const std::filesystem::path& file);

// Writes the timeline file and its report beside it as one pair, and gives the
// report's path. Both are written aside and flushed first; only then are they
// put in place, the report first and the timeline right after it, so that a
// new timeline file never stands beside an old report. A failure changes
// neither file: a failure while writing (a full disk, a folder in either
// file's place) before either is put in place, and a timeline that cannot be
// put in place after its report (no permission to replace it, a name too
// long) puts the old report back. Unfinished writes of an earlier save in the
// folder (the program was killed while saving) are removed first.
//
// Throws a StampError when the result cannot be written as a timeline (a name
// that is not UTF-8), or an AtomicWriteError whose replaced() is 1 when the
// new report stayed without its timeline: the file system could not exchange
// files (exFAT, some network shares), so the old report could not go back.
std::filesystem::path writeTimelineFiles(const SessionResult& result, const std::vector<SessionCamera>& cameras,
                                         const std::filesystem::path& timeline);

// The deepest folder that holds the whole shoot: the common leading folders
// of every audio file's folder and every camera folder (names compared with
// their accents composed alike, letter case counting, links not followed).
// None when there is nothing to go by or only the root "/" is common.
std::optional<std::filesystem::path> defaultSaveFolder(const std::vector<SessionMaster>& masters,
                                                       const std::vector<SessionCamera>& cameras);

} // namespace kn
