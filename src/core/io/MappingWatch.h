#pragma once

#include <cstddef>

namespace kn {

// Keeps a read of a file mapping from killing the process when the file is
// shortened under it (a recording copied again from the card, a network share
// that went away). The kernel answers a read past the file's new end with
// SIGBUS; while a range is watched, a process-wide handler puts a page of zeros
// in place of the lost page, marks the range as faulted and lets the read go
// on. The owner asks faulted() after each read and refuses what it read.
//
// A SIGBUS anywhere else goes to the handler that was there before (by
// default: the process ends as it would have). Watches may start, end and be
// asked from any thread; the handler only reads atomics and calls mmap.
class MappingWatch {
public:
    // Watches [begin, begin + size). The range must stay mapped until the
    // watch ends.
    MappingWatch(const void* begin, size_t size);
    ~MappingWatch();
    MappingWatch(const MappingWatch&) = delete;
    MappingWatch& operator=(const MappingWatch&) = delete;

    // Has a read of the range met a lost page since the watch began?
    bool faulted() const;

    // One watched range; defined beside the handler, which keeps the table of them.
    struct Slot;

private:
    Slot* slot_ = nullptr;
};

} // namespace kn
