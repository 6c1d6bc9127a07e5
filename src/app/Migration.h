#pragma once

#include <filesystem>
#include <set>
#include <string>

#include <QString>

class QSettings;

// Takes over what the predecessor, Dallowmere, left for the current user: its
// preference keys once, and its folders in the data and state homes at every
// launch. Runs on the main thread at start-up before either view model exists,
// so both read the taken-over keys when they are made. Reports nothing and
// never stops the launch: every failure is skipped, and nothing is deleted
// except an old folder that was moved (or copied across file systems) whole.
namespace kn::Migration {

inline constexpr const char* kMigratedKey = "migratedFromDallowmere";
inline constexpr const char* kPredecessorName = "Dallowmere";
inline constexpr const char* kJournalName = "UndoJournal.json";

// Where the predecessor's things and ours live.
struct Places {
    QString predecessorSettingsFile;    // the predecessor's QSettings file (INI)
    std::filesystem::path oldSupport;   // $XDG_DATA_HOME/Dallowmere
    std::filesystem::path newSupport;   // $XDG_DATA_HOME/Kestrelon: undo journal
    std::filesystem::path oldLogs;      // $XDG_STATE_HOME/Dallowmere
    std::filesystem::path newLogs;      // $XDG_STATE_HOME/Kestrelon: the activity log

    // The places of the current user, from the environment as it is now.
    static Places standard();
};

// The predecessor's QSettings file: $XDG_CONFIG_HOME/Dallowmere/Dallowmere.conf.
QString predecessorSettingsFile();

// The whole migration into the program's standard settings (a QSettings made
// with the application's organisation and name, so the entry point sets those
// first): the preference keys, the data folder, the logs folder, then the flag.
void migrateFromDallowmere();
void migrateFromDallowmere(QSettings& defaults, const Places& places);

// Copies every key of the predecessor's settings file that `defaults` has no
// value for (from any of its sources), value and type as read, unless the flag
// is already set. A missing, unreadable or malformed file copies nothing.
void migratePreferences(QSettings& defaults, const QString& predecessorFile);

// Moves `oldFolder` to `newFolder` when nothing is there yet (creating the
// parents; across file systems by copying, then removing the old folder), or
// copies into the existing new folder each top-level item whose name it
// lacks: folders are not merged, nothing is overwritten, the old folder stays.
// Items named in `neverTaken` are never moved or copied; when the old folder
// holds one and the new folder is missing, the new folder is made and filled
// by copying, so the old folder keeps it.
void migrateFolder(const std::filesystem::path& oldFolder, const std::filesystem::path& newFolder,
                   const std::set<std::string>& neverTaken = {});

// Renames `from` to `to` (nothing may exist at `to`); across file systems it
// copies everything (links as links, file times kept) to a temporary name
// beside `to`, renames that into place and removes `from`. True when `to`
// holds the folder afterwards; on failure `from` is untouched.
bool moveFolder(const std::filesystem::path& from, const std::filesystem::path& to);

// The cross-file-system path of moveFolder on its own.
bool copyThenRemove(const std::filesystem::path& from, const std::filesystem::path& to);

} // namespace kn::Migration
