#include "core/io/UnmapBatch.h"

#include <algorithm>

#include <sys/mman.h>
#include <unistd.h>

namespace kn {

namespace {

thread_local UnmapBatch* openBatch = nullptr;

uintptr_t pageSize()
{
    static const uintptr_t size = [] {
        const long page = ::sysconf(_SC_PAGESIZE);
        return page > 0 ? static_cast<uintptr_t>(page) : uintptr_t(4096);
    }();
    return size;
}

} // namespace

UnmapBatch::UnmapBatch()
{
    if (openBatch)
        return;
    openBatch = this;
    owner_ = true;
}

UnmapBatch::~UnmapBatch()
{
    if (!owner_)
        return;
    openBatch = nullptr;
    // In address order, a run of ranges that touch one another is one span
    // of this batch's own pages: one call unmaps it whole.
    std::sort(ranges_.begin(), ranges_.end(), [](const Range& a, const Range& b) { return a.begin < b.begin; });
    for (size_t i = 0; i < ranges_.size();) {
        const uintptr_t begin = ranges_[i].begin;
        uintptr_t end = ranges_[i].end;
        for (++i; i < ranges_.size() && ranges_[i].begin == end; ++i)
            end = ranges_[i].end;
        ::munmap(reinterpret_cast<void*>(begin), end - begin);
    }
}

bool UnmapBatch::take(const void* begin, size_t size) noexcept
{
    UnmapBatch* batch = openBatch;
    if (!batch || !begin || size == 0)
        return false;
    // The system maps whole pages: the mapping ends at the end of its last.
    const uintptr_t page = pageSize();
    const auto from = reinterpret_cast<uintptr_t>(begin);
    const uintptr_t to = from + (size + page - 1) / page * page;
    try {
        batch->ranges_.push_back({from, to});
    } catch (...) {
        return false; // out of memory: unmapped at once, as without a batch
    }
    return true;
}

} // namespace kn
