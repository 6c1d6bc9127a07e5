#pragma once

namespace kn {

// The outcome of checking one master segment's own timecode against a
// segment already lined up, by sound.
struct MasterCheck {
    // Seconds to add to a moment's time by the candidate's own timecode to get
    // its time by the placed segment's timecode.
    double offset = 0;
    int agreeing = 0; // checks that agree with the offset
    int checks = 0;   // of how many (planned ones, or usable ones for a spread result)
    double spread = 0; // seconds: half the inter-quartile range of the agreeing offsets; 0 for a tight result

    friend bool operator==(const MasterCheck&, const MasterCheck&) = default;
};

} // namespace kn
