#pragma once

#include <cstddef>
#include <vector>

#include <sys/mman.h>
#include <unistd.h>

namespace kn::test {

// Whether every page of [begin, begin + size) is mapped in this process now.
// `begin` lies on a page boundary, as the system gives mappings. Asks the
// system only; the pages are not touched, so an unmapped range never faults.
inline bool isMapped(const void* begin, size_t size)
{
    const auto page = static_cast<size_t>(::sysconf(_SC_PAGESIZE));
    std::vector<unsigned char> resident((size + page - 1) / page);
    return ::mincore(const_cast<void*>(begin), size, resident.data()) == 0;
}

} // namespace kn::test
