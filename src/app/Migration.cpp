#include "app/Migration.h"

#include <system_error>
#include <vector>

#include <QFileInfo>
#include <QSettings>
#include <QStringList>

#include "core/io/AppPaths.h"

namespace kn::Migration {

namespace fs = std::filesystem;

namespace {

// Anything at all, a dangling link included: nothing is ever put over it.
bool existsAt(const fs::path& path)
{
    std::error_code error;
    return fs::exists(fs::symlink_status(path, error));
}

// Copies one item with everything in it: links stay links, files keep their
// modification time, folders their permissions. Stops at the first failure and
// leaves what it copied so far for the caller to remove.
bool copyTree(const fs::path& from, const fs::path& to)
{
    std::error_code error;
    const fs::file_status status = fs::symlink_status(from, error);
    if (error)
        return false;
    switch (status.type()) {
    case fs::file_type::symlink:
        fs::copy_symlink(from, to, error);
        return !error;
    case fs::file_type::directory: {
        // Made writable first so a read-only old folder can still be filled;
        // its own permissions follow once everything is in.
        if (!fs::create_directory(to, error) || error)
            return false;
        for (fs::directory_iterator it(from, error), end; !error && it != end; it.increment(error))
            if (!copyTree(it->path(), to / it->path().filename()))
                return false;
        if (error)
            return false;
        fs::permissions(to, status.permissions(), error);
        return true;
    }
    case fs::file_type::regular: {
        if (!fs::copy_file(from, to, fs::copy_options::none, error) || error)
            return false;
        const auto modified = fs::last_write_time(from, error);
        if (!error)
            fs::last_write_time(to, modified, error);
        return true;
    }
    default:
        // Sockets, pipes and devices hold nothing to take over.
        return true;
    }
}

// Copies `from` to a hidden name beside `to` and renames it into place, so a
// failed or interrupted copy never leaves a half-written item under the real
// name (a truncated undo journal would be worse than none).
bool copyIntoPlace(const fs::path& from, const fs::path& to)
{
    const fs::path temporary = to.parent_path() / ("." + to.filename().native() + ".kn-migrating");
    std::error_code error;
    fs::remove_all(temporary, error); // left over from an interrupted launch
    if (copyTree(from, temporary) && !existsAt(to)) {
        fs::rename(temporary, to, error);
        if (!error)
            return true;
    }
    fs::remove_all(temporary, error);
    return false;
}

bool holdsAnyOf(const fs::path& folder, const std::set<std::string>& names)
{
    for (const std::string& name : names)
        if (existsAt(folder / name))
            return true;
    return false;
}

} // namespace

Places Places::standard()
{
    return Places{
        Migration::predecessorSettingsFile(),
        AppPaths::applicationSupportFolder(kPredecessorName),
        AppPaths::applicationSupportFolder(),
        AppPaths::logsFolder(kPredecessorName),
        AppPaths::logsFolder(),
    };
}

QString predecessorSettingsFile()
{
    // The file the predecessor's own default QSettings used; nothing is read here.
    return QSettings(QSettings::NativeFormat, QSettings::UserScope, kPredecessorName, kPredecessorName).fileName();
}

void migrateFromDallowmere()
{
    QSettings defaults;
    migrateFromDallowmere(defaults, Places::standard());
}

void migrateFromDallowmere(QSettings& defaults, const Places& places)
{
    const bool migratedBefore = defaults.value(kMigratedKey).toBool();
    migratePreferences(defaults, places.predecessorSettingsFile);
    // The predecessor's folder is looked at again at every launch while it is
    // still in use. Its undo journal is taken over once only: a user who later
    // removed ours must not get the predecessor's old records back, whose
    // Restore Originals would write stale bytes into camera files.
    std::set<std::string> neverTaken;
    if (migratedBefore)
        neverTaken.insert(kJournalName);
    migrateFolder(places.oldSupport, places.newSupport, neverTaken);
    migrateFolder(places.oldLogs, places.newLogs);
    defaults.setValue(kMigratedKey, true);
    defaults.sync();
}

void migratePreferences(QSettings& defaults, const QString& predecessorFile)
{
    if (defaults.value(kMigratedKey).toBool())
        return;
    const QFileInfo info(predecessorFile);
    if (!info.isFile() || !info.isReadable())
        return;
    const QSettings predecessor(predecessorFile, QSettings::IniFormat);
    if (predecessor.status() != QSettings::NoError)
        return;
    // contains() looks through every source of the settings (their fallbacks
    // too), so a key with a value anywhere keeps it.
    const QStringList keys = predecessor.allKeys();
    for (const QString& key : keys)
        if (!defaults.contains(key))
            defaults.setValue(key, predecessor.value(key));
}

void migrateFolder(const fs::path& oldFolder, const fs::path& newFolder, const std::set<std::string>& neverTaken)
{
    std::error_code error;
    if (!fs::is_directory(oldFolder, error))
        return;
    if (!existsAt(newFolder)) {
        fs::create_directories(newFolder.parent_path(), error);
        if (!holdsAnyOf(oldFolder, neverTaken)) {
            moveFolder(oldFolder, newFolder);
            return;
        }
        // The old folder keeps what may not be taken, so the rest is copied.
        if (!fs::create_directory(newFolder, error))
            return;
    }
    // The whole listing first: a folder that cannot be listed to its end is left alone.
    std::vector<fs::path> items;
    for (fs::directory_iterator it(oldFolder, error), end; !error && it != end; it.increment(error))
        items.push_back(it->path());
    if (error)
        return;
    for (const fs::path& item : items) {
        const fs::path name = item.filename();
        if (neverTaken.count(name.native()))
            continue;
        const fs::path destination = newFolder / name;
        if (!existsAt(destination))
            copyIntoPlace(item, destination);
    }
}

bool moveFolder(const fs::path& from, const fs::path& to)
{
    std::error_code error;
    fs::rename(from, to, error);
    if (!error)
        return true;
    // Another file system (the data home on its own mount): rename cannot cross it.
    if (error == std::errc::cross_device_link)
        return copyThenRemove(from, to);
    return false;
}

bool copyThenRemove(const fs::path& from, const fs::path& to)
{
    if (existsAt(to) || !copyIntoPlace(from, to))
        return false;
    std::error_code error;
    fs::remove_all(from, error);
    return true;
}

} // namespace kn::Migration
