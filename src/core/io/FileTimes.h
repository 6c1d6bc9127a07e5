#pragma once

#include <chrono>
#include <filesystem>
#include <optional>

namespace kn::FileTimes {

using Clock = std::chrono::system_clock;

// The modification time, or none when the file cannot be examined.
std::optional<Clock::time_point> modification(const std::filesystem::path& path);

// The creation (birth) time where the file system keeps it, else the
// modification time; none when the file cannot be examined.
std::optional<Clock::time_point> creation(const std::filesystem::path& path);

// Sets the modification time back (access time is left alone). Returns false
// when the system refused.
bool setModification(const std::filesystem::path& path, Clock::time_point when);

} // namespace kn::FileTimes
