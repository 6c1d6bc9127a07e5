#pragma once

#include <exception>

namespace kn {

// Whether a failure says that the process had no room left rather than that
// something is wrong with a file: memory that could not be had (a failed
// allocation, or a mapping the system refused: out of address space or past
// its limit of mappings per process), no descriptor left to open a file with,
// or no thread to be started. A file that failed this way is not damaged; a
// reader that would set it aside as unreadable stops instead, and the work
// that needs it fails as a whole.
bool isOutOfRoom(const std::exception& error);

} // namespace kn
