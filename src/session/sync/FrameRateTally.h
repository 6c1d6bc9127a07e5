#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/timecode/FrameRate.h"

namespace kn {

// How many clips run at each frame rate, the rates in the order first met.
// Two rates are one entry only when timescale and frame duration both agree.
class FrameRateTally {
public:
    void add(const FrameRate& rate);
    size_t size() const { return counts_.size(); }

    // The rate with the highest count; the first met wins a tie; none when empty.
    std::optional<FrameRate> mostCommon() const;
    // "25 fps × 12", one per rate, in tally order.
    std::vector<std::string> countTexts() const;

private:
    std::vector<std::pair<FrameRate, int>> counts_;
};

} // namespace kn
