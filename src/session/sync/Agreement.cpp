/*
 * Groups numbers that lie close together, picks a middle one, and finds the segment that holds a
 * file. segmentsByURL builds the map that referenceSegmentIndex looks into. URLs are compared as
 * written, without asking the file system, so two spellings of one file may not match.
 */
#include "session/sync/Agreement.h"

#include <algorithm>
#include <cmath>

namespace kn {

// Each value in turn is the centre that gathers its neighbours, so n values take n times n
// comparisons. With factor 1, {0, 2, 4, 9} gives {0, 2, 4} around 2, although 0 and 4 lie more
// than 2.5 apart.
std::vector<double> largestAgreeingCluster(const std::vector<double>& values, double factor)
{
    std::vector<double> best;
    for (double b : values) {
        std::vector<double> group;
        for (double v : values) {
            if (std::fabs(v - b) * factor <= 2.5)
                group.push_back(v);
        }
        // The strict comparison keeps the earlier group on a tie.
        if (group.size() > best.size())
            best = std::move(group);
    }
    std::sort(best.begin(), best.end());
    return best;
}

// Sorts its own copy, so the caller's order stays. {1, 2, 5, 9} gives 5.
double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

std::optional<std::pair<size_t, size_t>> segmentAndTake(const std::filesystem::path& url,
                                                        const std::vector<std::shared_ptr<MasterSegment>>& segments)
{
    for (size_t s = 0; s < segments.size(); ++s) {
        const auto& takes = segments[s]->takes;
        for (size_t t = 0; t < takes.size(); ++t) {
            for (const auto& file : takes[t]->files()) {
                if (file->url() == url)
                    return std::pair{s, t};
            }
        }
    }
    return std::nullopt;
}

std::map<std::filesystem::path, size_t> segmentsByURL(const std::vector<std::shared_ptr<MasterSegment>>& segments)
{
    std::map<std::filesystem::path, size_t> found;
    for (size_t s = 0; s < segments.size(); ++s) {
        for (const auto& take : segments[s]->takes) {
            for (const auto& file : take->files())
                found.emplace(file->url(), s); // the first segment holding it stays
        }
    }
    return found;
}

std::optional<size_t> referenceSegmentIndex(const std::filesystem::path& url,
                                            const std::set<std::filesystem::path>& clockFiles,
                                            const std::vector<std::filesystem::path>& files,
                                            const std::map<std::filesystem::path, size_t>& segmentByURL)
{
    // The empty test must come before front(), which is undefined on an empty list.
    if (clockFiles.count(url) || (!files.empty() && files.front() == url)) {
        if (auto found = segmentByURL.find(url); found != segmentByURL.end())
            return found->second;
    }
    return std::nullopt;
}

} // namespace kn
