#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace kn {

// Lets go of many file mappings at once. While a batch is open on a thread,
// every MappedFile that thread lets go of ends its watch at once but leaves
// its pages mapped; the batch unmaps them all when it ends, each run of
// mappings that lie side by side in memory in one call. Mappings made one
// after another mostly do, so a finished sync's tens of thousands of
// recordings go in a handful of calls instead of one call each: every call
// makes the system flush the address translations of every processor the
// program has run on, which costs up to a few hundred microseconds on a
// virtual machine, and the calls one by one held a quit for many seconds.
//
// Made and ended on one thread; other threads' releases are not its own. A
// batch opened inside another on the same thread adds to the outer one. Until
// the batch ends, the pages of what it holds stay in memory; nothing else can
// be mapped at their place, so only its own mappings are ever unmapped.
class UnmapBatch {
public:
    UnmapBatch();
    ~UnmapBatch();
    UnmapBatch(const UnmapBatch&) = delete;
    UnmapBatch& operator=(const UnmapBatch&) = delete;

    // For MappedFile: the mapping of `size` bytes at `begin` (as mmap gave
    // it) is the open batch's to unmap. False, and nothing taken, when no
    // batch is open on this thread or it could not take one more; the caller
    // unmaps it then. Never throws.
    static bool take(const void* begin, size_t size) noexcept;

private:
    struct Range {
        uintptr_t begin = 0;
        uintptr_t end = 0; // past the last whole page
    };
    std::vector<Range> ranges_;
    bool owner_ = false; // the thread's outermost batch, which unmaps
};

} // namespace kn
