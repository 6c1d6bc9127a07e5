#pragma once

#include <filesystem>
#include <string_view>

namespace kn {

// Replaces `target` with `bytes` so that a reader (another process, or the
// user after a crash or power cut) sees either the old file or the whole new
// one, never a part: the bytes go to a fresh file in the same folder, are
// flushed to the disk, and that file is renamed over the target; the folder
// is flushed too. The new file gets the usual permissions for new files
// (0666 less the umask). A link at `target` is replaced, not followed.
//
// Throws a StampError naming the file and the system's reason; the temporary
// file is removed and `target` is untouched then. Any thread.
void writeFileAtomically(const std::filesystem::path& target, std::string_view bytes);

} // namespace kn
