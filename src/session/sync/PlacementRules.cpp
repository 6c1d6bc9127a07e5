/*
 * Converts lengths to frames, scores how continuous a clip layout is and words the remarks. The
 * functions share no state and work on their arguments alone, so they can be called in any order.
 */
#include "session/sync/PlacementRules.h"

#include <algorithm>
#include <cmath>

namespace kn {

int64_t framesOf(double seconds, double fps)
{
    return static_cast<int64_t>(std::floor(fps * seconds + 0.01));
}

// Takes a copy of the clips because it sorts them. Squaring weights long runs: clips covering
// 0-100, 100-300 and 1000-1100 with a gap of 10 form runs of 300 and 100, giving (90000 + 10000) /
// 400 = 250, where the plain mean is 200.
double steadiness(std::vector<PlacedClip> clips, double gap)
{
    std::stable_sort(clips.begin(), clips.end(),
                     [](const PlacedClip& a, const PlacedClip& b) { return a.recordFrame < b.recordFrame; });
    if (clips.empty())
        return 0;
    std::vector<double> runs;
    // Unplaced clips sort first, as an empty optional compares less than a set one, and count as
    // starting at 0.
    double start = static_cast<double>(clips.front().recordFrame.value_or(0));
    double end = start + static_cast<double>(clips.front().timelineDuration);
    for (size_t i = 1; i < clips.size(); ++i) {
        const double s = static_cast<double>(clips[i].recordFrame.value_or(0));
        const double e = s + static_cast<double>(clips[i].timelineDuration);
        if (s - end <= gap) {
            // A clip may end inside the run it joins, so the run's end must not move back.
            end = std::max(end, e);
        } else {
            runs.push_back(end - start);
            start = s;
            end = e;
        }
    }
    runs.push_back(end - start);
    double sum = 0, squares = 0;
    for (double l : runs) {
        sum += l;
        squares += l * l;
    }
    return sum <= 0 ? 0 : squares / sum;
}

std::string durationText(double seconds)
{
    const long long s = std::llround(seconds);
    if (s < 60)
        return std::to_string(s) + " s";
    // Minutes are cut, not rounded: 119 s gives "1 min".
    if (s < 3600)
        return std::to_string(s / 60) + " min";
    return std::to_string(s / 3600) + " h " + std::to_string(s % 3600 / 60) + " min";
}

std::vector<CameraAudio::Source> withoutSource(const std::vector<CameraAudio::Source>& sources,
                                               const std::optional<CameraAudio::Source>& excluded)
{
    std::vector<CameraAudio::Source> kept;
    for (const auto& source : sources) {
        if (!excluded || !(source == *excluded))
            kept.push_back(source);
    }
    return kept;
}

std::string timecodeAudioLeftOutText(const CameraAudio::Source& source)
{
    return "Timecode audio on " + source.description() + " left out";
}

} // namespace kn
