#pragma once

#include <cstddef>
#include <functional>

#include "core/timecode/FrameRate.h"

namespace kn {

// How a timecode label counts time: the rate of the frames it numbers and
// whether it skips frame numbers (drop frame). With it, label seconds turn
// back into the real frames and seconds since the label's midnight that the
// device writing the label counted: 10:00:00;00 at 29.97 drop frame is real
// frame 1078920, 35999.964 s; 10:00:00:00 at 29.97 non-drop is frame
// 1080000, 36036 s. A plain value; any thread.
struct LabelClock {
    FrameRate rate;
    bool dropFrame = false; // a request, as for Timecode: counts only at a drop-frame rate

    // Real frames at `rate` for label seconds, the fraction kept: the inverse
    // of Timecode::labelSeconds. Label seconds before 0 or beyond one day
    // count whole days of labels.
    double frames(double labelSeconds) const;
    // The same as real seconds: frames / fps.
    double seconds(double labelSeconds) const;
    // Real seconds in one day of labels: 86400 at 25 fps, 86399.9136 at 29.97
    // drop frame, 86486.4 at 29.97 non-drop or 23.976.
    double daySeconds() const;

    friend bool operator==(const LabelClock&, const LabelClock&) = default;
};

} // namespace kn

template <>
struct std::hash<kn::LabelClock> {
    size_t operator()(const kn::LabelClock& c) const noexcept
    {
        size_t h = std::hash<kn::FrameRate>{}(c.rate);
        return h ^ (std::hash<bool>{}(c.dropFrame) + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2));
    }
};
