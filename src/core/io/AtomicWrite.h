#pragma once

#include <filesystem>
#include <string_view>

#include <sys/types.h>

namespace kn {

// Writes `bytes` to `target` so that a reader sees either the old file or the
// whole new one: a temporary file in the same folder, flushed, then renamed
// over the target. A link at `target` is replaced, never followed. The new
// file gets `mode` (not narrowed by the umask). Throws std::system_error with
// the system's reason and the path; a failure leaves the old file untouched
// and no temporary file behind.
void writeFileAtomically(const std::filesystem::path& target, std::string_view bytes, mode_t mode = 0644);

} // namespace kn
