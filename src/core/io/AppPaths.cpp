/*
 * Builds per-user folder paths from environment variables that are read again on each call. The
 * data, state and cache folders share one lookup, which falls back to a folder under the home
 * folder, and the per-application folders append a name to its result.
 */
#include "core/io/AppPaths.h"

#include <cstdlib>

#include <pwd.h>
#include <unistd.h>

namespace kn::AppPaths {

std::filesystem::path homeFolder()
{
    if (const char* home = std::getenv("HOME"); home && *home)
        return home;
    // getpwuid_r: other threads may look up users at the same time.
    struct passwd entry {};
    struct passwd* found = nullptr;
    char buffer[4096];
    // A user without an entry gives 0 with found still null, so both are tested. pw_dir points
    // into buffer, and returning it as a path copies the text out in time.
    if (::getpwuid_r(::getuid(), &entry, buffer, sizeof buffer, &found) == 0 && found && found->pw_dir)
        return found->pw_dir;
    return "/";
}

namespace {

// The XDG rules: a relative value is invalid and ignored.
std::filesystem::path xdgFolder(const char* variable, const char* fallbackUnderHome)
{
    if (const char* value = std::getenv(variable); value && *value) {
        std::filesystem::path p(value);
        if (p.is_absolute())
            return p;
    }
    return homeFolder() / fallbackUnderHome;
}

} // namespace

std::filesystem::path userDataFolder() { return xdgFolder("XDG_DATA_HOME", ".local/share"); }
std::filesystem::path userStateFolder() { return xdgFolder("XDG_STATE_HOME", ".local/state"); }
std::filesystem::path userCacheFolder() { return xdgFolder("XDG_CACHE_HOME", ".cache"); }

std::filesystem::path applicationSupportFolder(std::string_view name) { return userDataFolder() / name; }
std::filesystem::path logsFolder(std::string_view name) { return userStateFolder() / name; }

} // namespace kn::AppPaths
