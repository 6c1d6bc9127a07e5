#pragma once

#include <cstddef>
#include <filesystem>
#include <fstream>
#include <string>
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

// Whether this process has any part of the file mapped now, by the system's
// list of its mappings.
inline bool isFileMapped(const std::filesystem::path& file)
{
    const std::string name = std::filesystem::canonical(file).string();
    std::ifstream maps("/proc/self/maps");
    std::string line;
    while (std::getline(maps, line)) {
        if (line.size() > name.size() && line.compare(line.size() - name.size(), name.size(), name) == 0 &&
            line[line.size() - name.size() - 1] == ' ')
            return true;
    }
    return false;
}

} // namespace kn::test
