#include "session/sync/OffsetMeasure.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace kn::OffsetMeasure {

namespace {

constexpr double kCluster = 0.002;    // seconds: offsets this close count as one
constexpr double kSame = 0.0015;      // seconds: runs and pieces this close are one
constexpr double kJump = 0.002;       // seconds: a group this far from its run may start a new one
constexpr double kAgree = 0.001;      // seconds: a window this close to its offset agrees
constexpr double kDriftSpan = 300;    // seconds of loud windows a drift needs
constexpr double kPairSpan = 60;      // seconds between two windows of a slope
constexpr double kMostDrift = 0.0002; // 200 ppm: beyond any recorder's clock
constexpr double kGroupSpan = 60;     // seconds a group covers before the next opens
constexpr size_t kGroupSize = 6;      // windows a group holds at least
constexpr size_t kGroupCluster = 4;   // windows a group's offset needs

// The loud windows: the measured ones at or above the loudness at 60 per cent.
std::vector<Window> loudWindows(const std::vector<Window>& windows)
{
    std::vector<double> levels;
    levels.reserve(windows.size());
    for (const Window& w : windows)
        levels.push_back(w.loudness);
    std::sort(levels.begin(), levels.end());
    const double threshold = levels[static_cast<size_t>(double(levels.size()) * 0.6)];
    std::vector<Window> loud;
    for (const Window& w : windows)
        if (w.loudness >= threshold)
            loud.push_back(w);
    return loud;
}

// The median slope between each loud window and a thinned set of later ones,
// taken as drift only when it is plausible for a clock and correcting it
// gathers clearly more windows into one 2-ms cluster.
double findDrift(const std::vector<Window>& loud, double d)
{
    const size_t L = loud.size();
    if (loud.back().time - loud.front().time < kDriftSpan)
        return 0;
    const size_t gap = L / 4;
    const size_t stride = std::max<size_t>(L, 16) / 16;
    std::vector<double> slopes;
    for (size_t k = 0; k < L; ++k) {
        for (size_t j = k + gap; j < L; j += stride) {
            const double span = loud[j].time - loud[k].time;
            if (span > kPairSpan)
                slopes.push_back((loud[j].offset - loud[k].offset) / span);
        }
    }
    const double M = median(std::move(slopes));
    if (!(std::fabs(M) < kMostDrift && std::fabs(d * M) > 0.0005))
        return 0;
    std::vector<double> corrected, plain;
    for (const Window& w : loud) {
        corrected.push_back(w.offset - w.time * M);
        plain.push_back(w.offset);
    }
    const double c1 = double(largestCluster(std::move(corrected), kCluster).first);
    const double c0 = double(largestCluster(std::move(plain), kCluster).first);
    return c0 * 1.2 <= c1 ? M : 0;
}

// Consecutive loud windows, a new group once one holds 6 or more and spans 60 s.
struct Group {
    size_t first = 0; // index into the loud windows
    size_t end = 0;   // one past the last
    std::optional<double> offset;
};

std::vector<Group> groupWindows(const std::vector<Window>& loud)
{
    std::vector<Group> groups;
    for (size_t i = 0; i < loud.size(); ++i) {
        if (groups.empty()) {
            groups.push_back({i, i + 1, std::nullopt});
            continue;
        }
        Group& last = groups.back();
        if (last.end - last.first >= kGroupSize && loud[i].time - loud[last.first].time >= kGroupSpan)
            groups.push_back({i, i + 1, std::nullopt});
        else
            last.end = i + 1;
    }
    return groups;
}

// The 2-ms cluster of the windows' residuals about the item's offset.
std::pair<size_t, double> clusterOf(const std::vector<double>& residuals, size_t first, size_t end, double offset)
{
    std::vector<double> values;
    for (size_t i = first; i < end; ++i)
        values.push_back(residuals[i] - offset);
    return largestCluster(std::move(values), kCluster);
}

// Groups whose offset agree, in time order; a group starts a new run only when
// it jumps 2 ms or more from the run and the group after it confirms the jump.
struct Run {
    size_t firstGroup = 0;
    size_t endGroup = 0;
    double offset = 0;
};

std::vector<Run> runsOf(const std::vector<Group>& groups)
{
    std::vector<Run> runs{{0, 1, groups[0].offset.value_or(0)}};
    for (size_t g = 1; g < groups.size(); ++g) {
        const auto& here = groups[g].offset;
        const bool jumps = here && std::fabs(*here - runs.back().offset) >= kJump && g + 1 < groups.size() &&
                           groups[g + 1].offset && std::fabs(*groups[g + 1].offset - *here) < kSame;
        if (jumps)
            runs.push_back({g, g + 1, *here});
        else
            runs.back().endGroup = g + 1;
    }
    return runs;
}

} // namespace

double median(std::vector<double> values)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

std::pair<size_t, double> largestCluster(std::vector<double> values, double tolerance)
{
    if (values.empty())
        return {0, 0};
    std::sort(values.begin(), values.end());
    size_t bestFirst = 0, bestEnd = 1;
    for (size_t i = 0, j = 0; j < values.size(); ++j) {
        while (values[j] - values[i] > tolerance)
            ++i;
        if (j + 1 - i > bestEnd - bestFirst) {
            bestFirst = i;
            bestEnd = j + 1;
        }
    }
    return {bestEnd - bestFirst, median(std::vector<double>(values.begin() + std::ptrdiff_t(bestFirst),
                                                            values.begin() + std::ptrdiff_t(bestEnd)))};
}

double quietestPoint(const Reader& item, double a, double b)
{
    const auto samples = item(a, std::max(b - a, 0.1));
    if (!samples || samples->size() <= 2000)
        return (a + b) / 2;
    constexpr size_t frame = 960, hop = 480; // 20 ms at a hop of 10 ms
    size_t quietest = 0;
    double lowest = INFINITY;
    for (size_t at = 0; at + frame <= samples->size(); at += hop) {
        double sum = 0;
        for (size_t i = at; i < at + frame; ++i)
            sum += double((*samples)[i]) * (*samples)[i];
        if (sum / frame < lowest) {
            lowest = sum / frame;
            quietest = at;
        }
    }
    return a + double(quietest + hop) / kRate;
}

std::optional<Result> analyse(const std::vector<Window>& windows, double d, const Reader& item)
{
    if (windows.empty())
        return std::nullopt;
    const std::vector<Window> loud = loudWindows(windows);
    const size_t L = loud.size();
    if (L <= 5)
        return std::nullopt;

    Result result;
    result.windows = static_cast<int>(windows.size());
    result.loud = static_cast<int>(L);
    result.drift = findDrift(loud, d);

    std::vector<double> r;
    r.reserve(L);
    for (const Window& w : loud)
        r.push_back(w.offset - w.time * result.drift);
    const auto [count, centre] = largestCluster(r, kCluster);
    const bool enough = L < 25 ? count > 4 : count >= L / 5;
    if (!enough)
        return std::nullopt;
    result.offset = centre;

    std::vector<Group> groups = groupWindows(loud);
    for (Group& g : groups) {
        const auto [members, offset] = clusterOf(r, g.first, g.end, result.offset);
        if (members >= kGroupCluster)
            g.offset = offset;
    }
    const std::vector<Run> runs = runsOf(groups);

    std::vector<Piece> pieces;
    if (runs.size() >= 2) {
        for (size_t k = 0; k < runs.size(); ++k) {
            const Run& run = runs[k];
            const size_t first = groups[run.firstGroup].first;
            const size_t end = groups[run.endGroup - 1].end;
            const double offset = clusterOf(r, first, end, result.offset).second;
            if (!pieces.empty() && std::fabs(offset - pieces.back().offset) < kSame)
                continue;
            double cut = 0;
            if (k > 0) {
                const double before = loud[groups[run.firstGroup - 1].end - 1].time;
                cut = quietestPoint(item, before, loud[first].time);
            }
            if (!pieces.empty())
                pieces.back().to = cut;
            pieces.push_back({cut, d, offset});
        }
    }
    if (pieces.size() < 2)
        pieces = {Piece{0, d, 0}};
    result.pieces = pieces;

    size_t before = 0, after = 0;
    for (size_t i = 0; i < L; ++i) {
        if (std::fabs(loud[i].offset) < kAgree)
            ++before;
        const Piece* p = &pieces.front();
        for (const Piece& piece : pieces)
            if (piece.from <= loud[i].time && loud[i].time < piece.to) {
                p = &piece;
                break;
            }
        if (std::fabs(r[i] - result.offset - p->offset) < kAgree)
            ++after;
    }
    result.agreeBefore = double(before) / double(L);
    result.agreeAfter = double(after) / double(L);
    return result;
}

} // namespace kn::OffsetMeasure
