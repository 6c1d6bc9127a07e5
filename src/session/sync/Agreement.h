#pragma once

#include <cstddef>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <utility>
#include <vector>

#include "core/audio/MasterSegment.h"

// How the placement finds what several clips agree on, and which master
// segment holds a file.
namespace kn {

// The largest group of values within 2.5 / factor of one of them (with factor
// N, 2.5 frames), walking the values in list order: the first of equal-sized
// groups wins. Ascending; empty for no values.
std::vector<double> largestAgreeingCluster(const std::vector<double>& values, double factor);

// The element at index count / 2 of the sorted values: the upper middle for
// an even count, never an average. The list must not be empty.
double median(std::vector<double> values);

// (segment, take) of the first take holding a file with this URL.
std::optional<std::pair<size_t, size_t>> segmentAndTake(const std::filesystem::path& url,
                                                        const std::vector<std::shared_ptr<MasterSegment>>& segments);

// The segment of every file of the segments, as segmentAndTake finds it: a
// sync of thousands of files looks each up in this once instead of
// searching every segment for each.
std::map<std::filesystem::path, size_t> segmentsByURL(const std::vector<std::shared_ptr<MasterSegment>>& segments);

// The segment of a file that stays on its own timecode: one of the clock
// files, or the first of `files` (never when that list is empty); none for a
// file in no segment of segmentsByURL.
std::optional<size_t> referenceSegmentIndex(const std::filesystem::path& url,
                                            const std::set<std::filesystem::path>& clockFiles,
                                            const std::vector<std::filesystem::path>& files,
                                            const std::map<std::filesystem::path, size_t>& segmentByURL);

} // namespace kn
