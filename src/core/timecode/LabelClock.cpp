#include "core/timecode/LabelClock.h"

#include <cmath>

#include "core/timecode/Timecode.h"

namespace kn {

double LabelClock::frames(double labelSeconds) const
{
    const int64_t nominal = rate.nominal();
    const double n = static_cast<double>(nominal);
    const bool counts = dropFrame && rate.isDropFrameRate();
    if (!counts || !std::isfinite(labelSeconds))
        return labelSeconds * n;
    // Labels wrap at midnight; whole days before or after count a day of frames each.
    const double days = std::floor(labelSeconds / 86400);
    const double x = (labelSeconds - days * 86400) * n; // label frames into the day
    // Every minute but the tenth skips 2 label numbers at 30, 4 at 60.
    const double skipped = nominal == 60 ? 4 : 2;
    const double minutes = std::floor(x / (n * 60));
    return days * static_cast<double>(Timecode::framesPerDay(rate, true)) + x -
           skipped * (minutes - std::floor(minutes / 10));
}

double LabelClock::seconds(double labelSeconds) const
{
    // An unusable rate has no real time; its labels are taken as they read.
    const double fps = rate.fps();
    return fps > 0 ? frames(labelSeconds) / fps : labelSeconds;
}

double LabelClock::daySeconds() const
{
    const double fps = rate.fps();
    return fps > 0 ? static_cast<double>(Timecode::framesPerDay(rate, dropFrame)) / fps : 86400;
}

} // namespace kn
