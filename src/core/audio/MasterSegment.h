#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/Uuid.h"
#include "core/audio/LTCDecoder.h"
#include "core/audio/MasterTake.h"
#include "core/timecode/FrameRate.h"

namespace kn {

// One continuous stretch of master audio: a take, or several takes whose
// embedded timecode continues across their splits. The takes are shared with
// the timeline, so what the analysis fills in a take is seen through both.
class MasterSegment {
public:
    // Takes in recording order, at least one, all at one sample rate.
    explicit MasterSegment(std::vector<std::shared_ptr<MasterTake>> takes);

    const Uuid id;
    const std::vector<std::shared_ptr<MasterTake>> takes;
    // The segment frame at which each take begins.
    const std::vector<int64_t> takeStarts;
    // The rate of the first take's first file.
    const int64_t sampleRate;
    const int64_t frameCount;
    // Full-rate samples per analysis sample: 6 at 48 and 44.1 kHz, 12 at 96 kHz.
    const int64_t decimation;

    // Filled by the master audio analysis. audio[k] is the low-passed mono mix
    // at segment frame k x decimation (silence outside the takes).
    std::vector<float> audio;
    std::vector<LTCDecoder::Run> ltcRuns;
    std::optional<FrameRate> ltcRate;
    bool ltcDropFrame = false;

    // Seconds this segment's first take was created after the earliest
    // segment's (set by the timeline).
    double fallbackStart = 0;

    // The take's name, or "first … last" for stitched takes.
    std::string displayName() const;
    // Analysis samples per second.
    double analysisRate() const { return static_cast<double>(sampleRate) / static_cast<double>(decimation); }

    // Asked before each channel of each slice is mixed, from several threads
    // at once: true leaves the rest of the work undone (the result is then
    // incomplete, for the caller to drop).
    using CancelCheck = std::function<bool()>;

    // Adds the active channels of every take, with their gains, for segment
    // frames start .. start + count - 1 into buffer[0 .. count). start may be
    // negative; frames no take covers are left alone. False when `cancelled`
    // stopped it before the end.
    bool mixBlock(float* buffer, int64_t start, int64_t count, const CancelCheck& cancelled = {}) const;

    // Fills analysis[a .. a + count) (analysis holds the whole segment's
    // analysis samples): the low-pass filter centred on frame (a + k) x
    // decimation of the mix, with silence before the start and after the end.
    // False when `cancelled` stopped it before the end.
    bool decimatedBlock(float* analysis, int64_t a, int64_t count, const CancelCheck& cancelled = {}) const;
};

} // namespace kn
