#pragma once

#include <atomic>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core/matching/ClipResult.h"
#include "core/media/CameraAudio.h"
#include "session/sync/OffsetMeasure.h"
#include "session/sync/PlacedAudio.h"

namespace kn {

// The last step of a sync's placement when "Sample-accurate" is on: every
// placed audio item that is not itself the clock is measured against the
// clock's sound at 48 kHz, moved to the exact sample, given a tiny speed change
// where its recorder's clock drifts, and cut where its offset jumps.
//
// run() builds a new audio list and never fails: what it could not do ends up
// in an item's note or in the log. It runs on the caller's thread and measures
// one item at a time; each measurement fans out over the worker threads.
struct SampleAccuratePass {
    using Refine = std::function<std::optional<OffsetMeasure::Result>(
        const std::string& label, const OffsetMeasure::Reader& item, const OffsetMeasure::Reader& master, double d,
        double s0)>;

    std::set<std::filesystem::path> clockFiles;              // the files whose sound is the clock
    std::map<std::filesystem::path, ClipResult> clipResults; // camera clips by file: their picture start
    double fps = 25;                                         // timeline frames per second
    const std::atomic<bool>* cancelled = nullptr;            // polled between items
    std::function<void(const std::string&)> onLog = [](const std::string&) {};
    std::function<void(const std::string&, double)> onProgress = [](const std::string&, double) {};
    Refine refine = OffsetMeasure::refine;
    // The sound of camera files, one source from a start for a duration
    // (seconds); CameraAudio::read when empty.
    std::function<CameraAudio::ChannelSound(const std::filesystem::path& url, const CameraAudio::Source& source,
                                            double start, double duration)>
        readCameraSound;

    // The audio list (in timeline order) with every item refined where it could be.
    std::vector<PlacedAudio> run(const std::vector<PlacedAudio>& audio) const;

    // "Sample-accurate: +12.00 ms, clock +40.0 ppm (speed 99.99600%), 1 cut at
    //  quiet moments; loud moments within 1 ms: 3% → 98% (240 of 600 checks were loud)"
    static std::string message(const OffsetMeasure::Result& result);

    // The item moved, or cut into its pieces, by a result; the first piece
    // keeps the item's identity and carries the message.
    static std::vector<PlacedAudio> applied(const PlacedAudio& item, const OffsetMeasure::Result& result, double fps);

    // Appends a remark to an item's note after " · ".
    static void addRemark(PlacedAudio& item, const std::string& remark);
};

} // namespace kn
