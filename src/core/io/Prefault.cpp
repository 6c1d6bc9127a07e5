/*
 * Asks the kernel to make a large buffer's pages resident ahead of its first write, in pieces
 * shared out through TBB. It is best effort: the madvise results are ignored, and the buffer stays
 * usable either way.
 */
#include "core/io/Prefault.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>

#include <tbb/parallel_for.h>

namespace kn {

void prefaultForWrite(void* data, size_t bytes)
{
    // Small buffers fault in quickly enough and may share pages with others.
    constexpr size_t minimum = size_t(4) << 20;
    if (!data || bytes < minimum)
        return;
    const uintptr_t page = static_cast<uintptr_t>(::sysconf(_SC_PAGESIZE));
    // The start rounds up and the end rounds down, so only pages wholly inside the buffer are
    // touched; with 4096-byte pages, a start of 5000 becomes 8192.
    const uintptr_t begin = (reinterpret_cast<uintptr_t>(data) + page - 1) & ~(page - 1);
    const uintptr_t end = (reinterpret_cast<uintptr_t>(data) + bytes) & ~(page - 1);
    if (end <= begin)
        return;
#ifdef MADV_HUGEPAGE
    ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
#endif
#ifdef MADV_POPULATE_WRITE
    constexpr uintptr_t piece = uintptr_t(2) << 20;
    const size_t pieces = static_cast<size_t>((end - begin + piece - 1) / piece);
    tbb::parallel_for(size_t(0), pieces, [&](size_t i) {
        const uintptr_t from = begin + i * piece;
        const uintptr_t to = std::min(end, from + piece);
        ::madvise(reinterpret_cast<void*>(from), to - from, MADV_POPULATE_WRITE);
    });
#endif
}

} // namespace kn
