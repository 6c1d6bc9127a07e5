#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

#include "core/text/Json.h"

// The menu route into DaVinci Resolve, for a Resolve that cannot be reached
// from outside: the program leaves the job in a hand-off folder of its own,
// the menu script (installed in Resolve's Scripts menu for this user only)
// carries it out from inside Resolve and leaves its answer beside it. Only
// files: both sides write atomically, so neither reads a half-written file.
namespace kn::ResolveBridge {

// The folders of the menu route for one user.
struct HandoffPlaces {
    std::filesystem::path handoffFolder;    // ~/.local/share/Kestrelon/Resolve
    std::filesystem::path menuScriptFolder; // ~/.local/share/DaVinciResolve/Fusion/Scripts/Utility

    // "Kestrelon - Bring In Synced Timeline.py" in the menu-script folder.
    std::filesystem::path menuScriptFile() const;
    // Resolve's own per-user folder: the menu-script folder without
    // "Fusion/Scripts/Utility". It exists once Resolve has run for this user.
    std::filesystem::path resolveFolder() const;

    // The places under a home folder, as the menu script computes its own.
    // Both are fixed below the home folder: Resolve starts the menu script
    // with an environment of its own, in which XDG_DATA_HOME may differ from
    // the program's or be missing, so neither side follows it.
    static HandoffPlaces forHome(const std::filesystem::path& home);
};

// The current user's places (under AppPaths::homeFolder()), computed on
// first use and kept.
const HandoffPlaces& userPlaces();
const std::filesystem::path& handoffFolder();
const std::filesystem::path& menuScriptFolder();

// Puts the menu script in place with the program's text, writing only when
// the file's text differs. False when Resolve's own folder does not exist
// (nothing is created then) or the folder or file cannot be written. Never throws.
bool installMenuScript(const HandoffPlaces& places = userPlaces());

// Leaves `job` as pretty-printed "job.json" in the hand-off folder (made when
// missing), after removing any "result.json" so that an earlier answer is
// never taken for this job's; then refreshes the menu script. Throws
// std::system_error (the folder) or StampError (the file, the JSON).
void postJob(const Json& job, const HandoffPlaces& places = userPlaces());

// Takes back the job postJob left, and the hand-off folder when nothing
// else is in it: for a job that no menu script will pick up. Never throws.
void withdrawJob(const HandoffPlaces& places = userPlaces());

// The answer in "result.json" when it is a JSON object whose "id" is the text
// `jobId`; nothing otherwise (missing, unreadable, not JSON, another job's).
// The file stays. Never throws.
std::optional<Json> readResult(std::string_view jobId, const HandoffPlaces& places = userPlaces());

} // namespace kn::ResolveBridge
