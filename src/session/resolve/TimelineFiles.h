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

// Writes the timeline file and then its report beside it, each atomically,
// and gives the report's path. Throws a StampError at the first failure; when
// the report fails, the new timeline file stays.
std::filesystem::path writeTimelineFiles(const SessionResult& result, const std::vector<SessionCamera>& cameras,
                                         const std::filesystem::path& timeline);

// The deepest folder that holds the whole shoot: the common leading folders
// of every audio file's folder and every camera folder (names compared with
// their accents composed alike, letter case counting, links not followed).
// None when there is nothing to go by or only the root "/" is common.
std::optional<std::filesystem::path> defaultSaveFolder(const std::vector<SessionMaster>& masters,
                                                       const std::vector<SessionCamera>& cameras);

} // namespace kn
