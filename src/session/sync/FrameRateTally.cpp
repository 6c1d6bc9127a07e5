/*
 * Keeps the counts in a vector searched from the front, so new rates go to the end and both
 * queries follow that order.
 */
#include "session/sync/FrameRateTally.h"

namespace kn {

void FrameRateTally::add(const FrameRate& rate)
{
    for (auto& [known, count] : counts_) {
        if (known == rate) {
            ++count;
            return;
        }
    }
    counts_.emplace_back(rate, 1);
}

std::optional<FrameRate> FrameRateTally::mostCommon() const
{
    std::optional<FrameRate> best;
    int bestCount = 0;
    for (const auto& [rate, count] : counts_) {
        // The strict comparison keeps the earlier rate: counts 3, 5, 5 give the second entry.
        if (count > bestCount) {
            best = rate;
            bestCount = count;
        }
    }
    return best;
}

std::vector<std::string> FrameRateTally::countTexts() const
{
    std::vector<std::string> texts;
    for (const auto& [rate, count] : counts_)
        texts.push_back(rate.description() + " fps \u00d7 " + std::to_string(count));
    return texts;
}

} // namespace kn
