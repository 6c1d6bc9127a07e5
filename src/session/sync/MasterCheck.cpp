/*
 * Plans sound checks over the stretch two segments share, then reduces the measured offsets to
 * one. Both rules in reduceChecks gather offsets around the same median, and the looser one is
 * tried only when the tight one lacks enough agreement.
 */
#include "session/sync/MasterCheck.h"

#include <algorithm>
#include <cmath>
#include <numeric>
#include <utility>

namespace kn {

int masterCheckCount(double span)
{
    // A span of 479 s gives 3 and 480 s gives 4. The minimum of 3 also keeps windowStart from
    // dividing by zero.
    const int k = static_cast<int>(span / 120);
    return k < 4 ? 3 : std::min(k, 30);
}

std::optional<MasterCheckPlan> planMasterChecks(double placedStart, double placedEnd, double candidateStart,
                                                double candidateEnd)
{
    MasterCheckPlan plan;
    plan.first = std::max(placedStart, candidateStart) + 1;
    plan.span = std::min(placedEnd, candidateEnd) - 1 - plan.first;
    // Written as a negation so that NaN is refused too. A span of 23 s puts three 20-s windows 1.5
    // s apart.
    if (!(plan.span > 22))
        return std::nullopt;
    plan.count = masterCheckCount(plan.span);
    return plan;
}

MasterCheckReduction reduceChecks(const std::vector<double>& offsets, const std::vector<double>& weights, int planned)
{
    const size_t m = offsets.size();
    if (m < 2)
        return {};
    std::vector<double> sorted = offsets;
    std::sort(sorted.begin(), sorted.end());
    // For an even count this is the upper of the two middle offsets, so it is always a measured
    // value.
    const double median = sorted[m / 2];

    // 1-ms rule: a clear majority lands on the same millisecond.
    std::vector<double> tight;
    for (double d : offsets) {
        if (std::fabs(d - median) <= 0.001)
            tight.push_back(d);
    }
    // Two checks must both agree; beyond that half suffices, rounded up: 2 of 4, 3 of 5.
    const size_t needTight = m <= 2 ? 2 : (m + 1) / 2;
    if (tight.size() >= needTight) {
        const double mean = std::accumulate(tight.begin(), tight.end(), 0.0) / static_cast<double>(tight.size());
        return {MasterCheck{mean, static_cast<int>(tight.size()), planned, 0}, false};
    }

    // 25-ms rule: people move between the microphones, so the offsets wander;
    // the clearest matches weigh most.
    if (m > 2) {
        std::vector<std::pair<double, double>> agreeing;
        for (size_t j = 0; j < m; ++j) {
            if (std::fabs(offsets[j] - median) <= 0.025)
                agreeing.emplace_back(offsets[j], j < weights.size() ? weights[j] : 0.0);
        }
        const size_t needLoose = m <= 4 ? 3 : (m + 1) / 2;
        if (agreeing.size() >= needLoose) {
            std::stable_sort(agreeing.begin(), agreeing.end(),
                             [](const auto& a, const auto& b) { return a.first < b.first; });
            double total = 0;
            for (const auto& [_, w] : agreeing)
                total += w;
            const double target = total / 2;
            double running = 0;
            double offset = agreeing[agreeing.size() / 2].first;
            // Weights 1, 1 and 4 in offset order give a target of 3; the running sum goes 1, 2, 6,
            // so the third offset is taken.
            for (const auto& [d, w] : agreeing) {
                running += w;
                if (running >= target) {
                    offset = d;
                    break;
                }
            }
            const size_t a = agreeing.size();
            const double spread = (agreeing[3 * a / 4].first - agreeing[a / 4].first) / 2;
            return {MasterCheck{offset, static_cast<int>(a), static_cast<int>(m), spread}, false};
        }
    }
    // Two usable checks that disagree return nothing without being called inconclusive.
    return {std::nullopt, m >= 3};
}

} // namespace kn
