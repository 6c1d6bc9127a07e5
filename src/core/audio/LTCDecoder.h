#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "core/audio/LTCFrame.h"
#include "core/timecode/FrameRate.h"

// Linear timecode (SMPTE 12M LTC) carried as sound on one channel. Both
// operations are pure; callers decode several channels in parallel.
namespace kn::LTCDecoder {

// A stretch in which the timecode advances steadily with the audio. The
// timecode at a position p inside it is startFrames + slope * (p - startSample).
struct Run {
    int64_t startSample = 0; // first frame of the run
    int64_t endSample = 0;   // last frame of the run
    double startFrames = 0;  // real frame count at startSample, possibly fractional
    double slope = 0;        // frames per sample at the rate's nominal speed

    friend bool operator==(const Run&, const Run&) = default;
};

// A break in the timecode between two runs.
struct Jump {
    int64_t sample = 0;  // first frame after the jump
    std::string before; // Timecode description before the jump
    std::string after;  // Timecode description after it

    friend bool operator==(const Jump&, const Jump&) = default;
};

struct RunsResult {
    std::vector<Run> runs;
    std::vector<Jump> jumps;
};

// The LTC frames in a block of mono samples, in order of position, every
// position plus offset. Never fails: a block without readable LTC gives none.
// Accepts 22.5 to 31.25 frames per second (1800 to 2500 bits per second).
std::vector<LTCFrame> decode(std::span<const float> samples, int64_t sampleRate, int64_t offset = 0);

// Splits frames sorted by sample into straight runs at the nominal speed of
// rate. nominal is the label frames per second (frame numbers are clamped to
// nominal - 1); runs of fewer than three frames are dropped.
RunsResult runs(std::span<const LTCFrame> frames, int64_t nominal, bool dropFrame, const FrameRate& rate,
                int64_t sampleRate);

// A run from its points (sample, frame count): none for fewer than three
// points; else the least-squares intercept for the fixed slope.
std::optional<Run> closeRun(std::span<const std::pair<int64_t, int64_t>> points, double slope);

} // namespace kn::LTCDecoder
