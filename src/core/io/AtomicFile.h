#pragma once

#include <filesystem>
#include <string_view>

namespace kn {

// Writes the bytes to a new file beside `path` and renames it over `path`, so
// a reader sees either the old file or the whole new one, never a part. The
// new file gets the usual permissions (0666 less the umask). Throws
// std::system_error whose text names the file and the system's reason; the
// temporary file is removed then.
void writeFileAtomically(const std::filesystem::path& path, std::string_view bytes);

} // namespace kn
