#include "core/media/LTCStart.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "core/audio/LTCDecoder.h"
#include "core/timecode/LabelClock.h"
#include "core/timecode/Timecode.h"

namespace kn {

namespace {

std::optional<CameraAudio::ChannelSound> tryRead(const std::filesystem::path& url,
                                                 const CameraAudio::Source& source, double start,
                                                 double duration)
{
    try {
        return CameraAudio::read(url, source, start, duration);
    } catch (...) {
        // A channel that cannot be read simply carries no LTC here.
        return std::nullopt;
    }
}

double medianOf(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

} // namespace

std::optional<CameraAudio::Source> findLTCSource(const std::filesystem::path& url, double d)
{
    std::vector<CameraAudio::Source> sources;
    try {
        sources = CameraAudio::sources(url);
    } catch (...) {
        return std::nullopt;
    }
    // Three seconds from the middle of a long clip, the last three of a
    // shorter one, the whole of a very short one (at least one second).
    const double start = std::max(0.0, std::min(d - 3, d / 2));
    const double length = std::min(std::max(d, 1.0), 3.0);
    for (const auto& source : sources) {
        const auto sound = tryRead(url, source, start, length);
        if (!sound)
            continue;
        const auto frames = LTCDecoder::decode(sound->samples, static_cast<int64_t>(sound->rate), 0);
        if (frames.size() > 19)
            return source;
    }
    return std::nullopt;
}

std::optional<LTCStart> readLTCStart(const std::filesystem::path& url, const CameraAudio::Source& source,
                                     double V, double d, const FrameRate& rate)
{
    const double fps = rate.fps();
    const auto N = static_cast<double>(rate.nominal());
    const double w = std::min(d, 4.0);
    std::vector<double> starts;
    if (d < 20) {
        starts.push_back(0);
    } else {
        for (int i = 0; i < 5; ++i)
            starts.push_back(i * (d - w) / 4);
    }

    std::vector<double> values;
    int64_t total = 0;
    int64_t dropped = 0;
    for (double start : starts) {
        const auto sound = tryRead(url, source, start, w);
        if (!sound)
            continue;
        const auto frames = LTCDecoder::decode(sound->samples, static_cast<int64_t>(sound->rate), 0);
        if (frames.size() < 10)
            continue;
        total += static_cast<int64_t>(frames.size());
        std::vector<double> implied;
        implied.reserve(frames.size());
        for (const auto& f : frames) {
            if (f.dropFlag)
                ++dropped;
            const double t = static_cast<double>(f.sample) / sound->rate + sound->start;
            const double label = static_cast<double>(f.h * 3600 + f.m * 60 + f.s) + static_cast<double>(f.f) / N;
            // The real frames elapsed since the video start are taken off the
            // label's own frame count: a drop-frame label skips numbers at
            // the turn of most minutes, so label time runs unevenly.
            const bool drop = f.dropFlag && rate.isDropFrameRate();
            const double startFrames = LabelClock{rate, drop}.frames(label) - (t - V) * fps;
            implied.push_back(Timecode::labelSeconds(rate, drop, startFrames));
        }
        values.push_back(medianOf(std::move(implied)));
    }
    if (values.empty())
        return std::nullopt;

    // A clip crossing midnight: bring every window onto the first one's day.
    const double reference = values.front();
    for (double& v : values) {
        if (v > reference + 43200)
            v -= 86400;
        else if (v < reference - 43200)
            v += 86400;
    }
    const auto [lo, hi] = std::minmax_element(values.begin(), values.end());
    LTCStart result;
    result.source = source;
    result.spread = N * (*hi - *lo);
    result.seconds = medianOf(values);
    result.dropFrame = dropped > total / 2 && rate.isDropFrameRate();
    result.frames = total;
    return result;
}

} // namespace kn
