#pragma once

#include <filesystem>
#include <string>

namespace kn {

// The file's extension without the dot, lower case ("" without one).
std::string lowerExtension(const std::filesystem::path& path);

} // namespace kn
