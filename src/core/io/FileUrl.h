#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

// The one form every kept file location takes, so that two records naming the
// same file compare equal as text.
namespace kn {

// Absolute and lexically normal, without a trailing separator: "/x/CamA/",
// "/x/./CamA" and "/x/B/../CamA" are all "/x/CamA". A relative path is taken
// against the current folder. Links are not resolved and nothing is read.
std::filesystem::path normalPath(const std::filesystem::path& path);

// "file:///x/Cam%20A/A001.mov": the normal path with every byte other than
// letters, digits, "-._~" and "/" percent-encoded (so names that are not valid
// UTF-8 survive a round trip).
std::string fileUrl(const std::filesystem::path& path);

// The path of a "file://" URL with an empty host or "localhost" (in any
// case), normalised; nothing for any other text, a bad escape or an encoded
// zero byte.
std::optional<std::filesystem::path> pathFromFileUrl(std::string_view url);

} // namespace kn
