/*
 * Cuts one window from a file by rounding its start to a sample, clipping its end to the file and
 * mixing the listed channels into a zeroed buffer.
 */
#include "session/sync/FileWindowReader.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace kn {

std::optional<std::vector<float>> FileWindowReader::readFileWindow(double t, double d, double rate) const
{
    const double count = d * rate;
    if (!std::isfinite(count) || !std::isfinite(t) || count < 0)
        return std::nullopt;
    const auto n = static_cast<int64_t>(count);
    const auto s = static_cast<int64_t>(std::llround(t * rate));
    const int64_t end = std::min<int64_t>(s + n, file->frameCount());
    // A request shorter than one sample also ends here, since n is 0.
    if (s < 0 || s >= end)
        return std::nullopt;
    std::vector<float> out(static_cast<size_t>(n), 0.0f);
    for (int channel : channels)
        file->mixInto(channel, s, end - s, out.data(), 1.0f);
    return out;
}

} // namespace kn
