#pragma once

#include <filesystem>
#include <string>

namespace kn {

// Both files that leave for DaVinci Resolve (the timeline and the job) are
// JSON, which holds names only as UTF-8, and Resolve's scripting takes paths
// as text: a file whose name, or a folder's name on its path, is not UTF-8
// (a Latin-1 "Größe.WAV" from an old card) cannot be named in them without
// naming some other file. Pure; any thread.

// Whether every name on the path is valid UTF-8.
bool hasUtf8Names(const std::filesystem::path& path);

// Which name on the path is not UTF-8, and what follows from it, shown with
// U+FFFD for each bad part; the folder comes last, as the longest and least
// telling part: with "which a timeline file cannot hold",
// "“Gr\uFFFD\uFFFDe.WAV” has a name that is not valid UTF-8, which a timeline file
// cannot hold (in /shoot/Sound)", or "“T1.WAV” lies in a folder whose name is
// not valid UTF-8, which a timeline file cannot hold (in /shoot/T\uFFFDn)".
std::string nonUtf8NameText(const std::filesystem::path& path, const std::string& consequence);

} // namespace kn
