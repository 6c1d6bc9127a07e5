#pragma once

#include <filesystem>

#include <sys/stat.h>

namespace kn {

// Opens a file (O_RDONLY or O_RDWR in `access`) and refuses anything but a
// regular file. The open never blocks: a FIFO or a device named like a media
// file would otherwise hang it until some writer appears. Returns the
// descriptor (the caller closes it) and fills `status` when given. Throws
// std::system_error with the system's reason, or the StampError "<name> is not
// a regular file".
int openRegularFile(const std::filesystem::path& path, int access, struct stat* status = nullptr);

// The same refusal by name, for files a library opens itself (FFmpeg, the RED
// SDK). A name that cannot be examined passes: the library reports that itself.
void requireRegularFile(const std::filesystem::path& path);

} // namespace kn
