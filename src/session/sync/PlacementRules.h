#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/media/CameraAudio.h"
#include "session/sync/PlacedClip.h"

// The small rules of placing clips and building tracks, on plain values.
namespace kn {

// Frames of a stretch of `seconds` at `fps`: floor(fps x seconds + 0.01), so
// that 239.995 frames count as 240 and 239.98 as 239.
int64_t framesOf(double seconds, double fps);

// The length-weighted mean length (frames) of the runs of continuous
// coverage: clips whose start lies at most `gap` frames after the run's end
// join it. Uses each clip's timelineDuration. 0 without clips.
double steadiness(std::vector<PlacedClip> clips, double gap);

// "59 s", "1 min", "59 min", "1 h 2 min": the seconds rounded, halves away from zero.
std::string durationText(double seconds);

// The sources without the excluded one; all of them when none is excluded.
std::vector<CameraAudio::Source> withoutSource(const std::vector<CameraAudio::Source>& sources,
                                               const std::optional<CameraAudio::Source>& excluded);

// "Timecode audio on track 1 ch 2 left out".
std::string timecodeAudioLeftOutText(const CameraAudio::Source& source);

} // namespace kn
