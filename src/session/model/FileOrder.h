#pragma once

#include <algorithm>
#include <filesystem>
#include <map>
#include <vector>

#include "core/text/NaturalOrder.h"

// The order in which the session lists files and folders: the file manager's
// (letters without regard to case, runs of digits by value). Sorting is
// stable, so names that compare equal keep the order in which they were found.
namespace kn {

inline bool naturalPathLess(const std::filesystem::path& a, const std::filesystem::path& b)
{
    return text::naturalLess(a.native(), b.native());
}

// By whole path.
inline void sortByPath(std::vector<std::filesystem::path>& paths)
{
    std::stable_sort(paths.begin(), paths.end(), naturalPathLess);
}

// By file name (the last path component).
inline void sortByName(std::vector<std::filesystem::path>& paths)
{
    std::stable_sort(paths.begin(), paths.end(), [](const auto& a, const auto& b) {
        return text::naturalLess(a.filename().native(), b.filename().native());
    });
}

// The entries of a map keyed by folder, in the folders' path order.
template <class Value>
std::vector<const typename std::map<std::filesystem::path, Value>::value_type*>
foldersInOrder(const std::map<std::filesystem::path, Value>& byFolder)
{
    std::vector<const typename std::map<std::filesystem::path, Value>::value_type*> out;
    out.reserve(byFolder.size());
    for (const auto& entry : byFolder)
        out.push_back(&entry);
    std::stable_sort(out.begin(), out.end(),
                     [](const auto* a, const auto* b) { return naturalPathLess(a->first, b->first); });
    return out;
}

} // namespace kn
