/*
 * Builds one window of the clock by turning its start into a sample position within each file and
 * adding the overlapping part of every listed channel to a shared zeroed buffer.
 */
#include "session/sync/MasterReader.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace kn {

std::vector<float> MasterReader::readMasterWindow(double t, double d, double rate) const
{
    const double count = d * rate;
    if (!(count >= 1) || !std::isfinite(count) || !std::isfinite(t))
        return {};
    const auto n = static_cast<int64_t>(count);
    std::vector<float> out(static_cast<size_t>(n), 0.0f);
    for (const Entry& entry : entries) {
        const auto first = static_cast<int64_t>(std::llround((t - entry.start) * rate));
        const int64_t from = std::max<int64_t>(first, 0);
        const int64_t to = std::min<int64_t>(first + n, entry.file->frameCount());
        if (from >= to)
            continue;
        // For a file starting 1 s into a 48-kHz window, first is -48000, so mixing begins at
        // output sample 48000.
        for (int channel : entry.channels)
            entry.file->mixInto(channel, from, to - from, out.data() + (from - first), 1.0f);
    }
    return out;
}

} // namespace kn
