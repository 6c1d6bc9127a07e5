#pragma once

#include <filesystem>
#include <string_view>

// Where the program keeps its files for the current user.
namespace kn::AppPaths {

// $HOME, or the user's home folder from the password database when it is
// unset or empty.
std::filesystem::path homeFolder();

// $XDG_DATA_HOME, or ~/.local/share when it is unset or not absolute.
std::filesystem::path userDataFolder();
// $XDG_STATE_HOME, or ~/.local/state when it is unset or not absolute.
std::filesystem::path userStateFolder();
// $XDG_CACHE_HOME, or ~/.cache when it is unset or not absolute.
std::filesystem::path userCacheFolder();

// The application-support folder of an application: userDataFolder()/name.
// Nothing is created.
std::filesystem::path applicationSupportFolder(std::string_view name = "Kestrelon");
// The logs folder of an application: userStateFolder()/name. Nothing is created.
std::filesystem::path logsFolder(std::string_view name = "Kestrelon");

} // namespace kn::AppPaths
