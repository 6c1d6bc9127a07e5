#pragma once

#include <optional>
#include <vector>

namespace kn {

// The outcome of checking one master segment's own timecode against a
// segment already lined up, by sound.
struct MasterCheck {
    // Seconds to add to a moment's time by the candidate's own timecode to get
    // its time by the placed segment's timecode.
    double offset = 0;
    int agreeing = 0;  // checks that agree with the offset
    int checks = 0;    // of how many (planned ones, or usable ones for a spread result)
    double spread = 0; // seconds: half the inter-quartile range of the agreeing offsets; 0 for a tight result

    friend bool operator==(const MasterCheck&, const MasterCheck&) = default;
};

// Where the 20-s check windows of two segments lie, in seconds of the day by
// their own timecodes: from 1 s after the later start to 1 s before the
// earlier end.
struct MasterCheckPlan {
    double first = 0; // start of the first window
    double span = 0;  // the shared stretch less 1 s at each end
    int count = 0;    // windows

    // Start of window j: the first at `first`, the last ending at first + span.
    double windowStart(int j) const { return first + j * (span - 20) / (count - 1); }
};

// 3 checks below 8 minutes of span, then one per whole 2 minutes, at most 30.
int masterCheckCount(double span);

// The windows of two segments given their starts and ends; none when they
// share 24 s or less.
std::optional<MasterCheckPlan> planMasterChecks(double placedStart, double placedEnd, double candidateStart,
                                                double candidateEnd);

// The usable checks reduced to one offset: the 1-ms rule (the mean of the
// offsets within 1 ms of the median, when enough agree; `checks` = the planned
// count), else the 25-ms rule (the weighted median of those within 25 ms,
// with a spread), else nothing. `inconclusive` is set when three or more
// checks were usable and neither rule held. Offsets and weights (the checks'
// peak-to-sidelobe ratios) come in check order.
struct MasterCheckReduction {
    std::optional<MasterCheck> check;
    bool inconclusive = false;

    friend bool operator==(const MasterCheckReduction&, const MasterCheckReduction&) = default;
};
MasterCheckReduction reduceChecks(const std::vector<double>& offsets, const std::vector<double>& weights, int planned);

} // namespace kn
