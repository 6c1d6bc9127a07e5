#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/audio/ChannelMode.h"
#include "core/audio/Issue.h"
#include "core/audio/LTCFrame.h"
#include "core/audio/MasterSegment.h"
#include "core/audio/MasterTake.h"
#include "core/audio/TimecodeSource.h"
#include "core/timecode/FrameRate.h"

namespace kn {

// The master recordings of one job: the files grouped into takes in recording
// order, the takes stitched into continuous segments, everything the user
// should know about them as issues, and the job's choice of start timecode.
//
// One task at a time works on a timeline: load, setSource and loadAudio run
// one after the other; afterwards the reading operations (tcAt, rangeText,
// the names) may run on any number of threads at once.
class MasterTimeline {
public:
    using Clock = std::chrono::system_clock;

    // The timecode at a position of a segment.
    struct TCAt {
        double labelSeconds = 0; // may be negative or beyond a day; not wrapped
        FrameRate rate;
        bool dropFrame = false;
        // labelSeconds was read from a timecode (LTC or embedded), counted in
        // rate and dropFrame; otherwise they are a start plus real seconds.
        bool isTimecode = false;
        // "Manual start", "LTC track", "Embedded TC" or "Creation time".
        std::string source;
        // Only for an LTC timecode extrapolated far from any run.
        std::optional<std::string> warning;
    };

    std::vector<std::shared_ptr<MasterSegment>> segments; // recording order
    std::vector<Issue> issues;                            // in the order found
    std::vector<std::shared_ptr<MasterTake>> takes;       // recording order
    TimecodeSource source = TimecodeSource::automatic();
    bool useLTC = true;
    // Label seconds of the day at which the fallback timeline starts: the typed
    // start, or the clock time of the earliest recording.
    double fallbackBase = 0;

    // Load met a file it had no room to open (isOutOfRoom: out of memory,
    // mappings or descriptors). That file and the ones after it are left out
    // under one error issue; none of them is named unreadable, for none is
    // damaged.
    bool ranOutOfRoom = false;

    // Replaces issues, takes and segments with those of these files. Reads
    // only headers. Never fails: an unreadable file becomes an error issue,
    // and so does running out of room (see ranOutOfRoom).
    // With `channelsPerFile`, the takes list (and so read and match) only the
    // first that many channels of each file.
    void load(const std::vector<std::filesystem::path>& urls, std::optional<int64_t> channelsPerFile = std::nullopt);

    // Sets the start timecode choice; a typed start is read at `rate`.
    void setSource(const TimecodeSource& source, bool useLTC, const FrameRate& rate);
    void updateFallbackStarts();
    double totalSeconds() const;

    // Asked from worker threads, several at once, between small pieces of
    // work: true stops the work.
    using CancelCheck = MasterSegment::CancelCheck;

    // Reads the master sound once: finds each take's LTC channel and the
    // channels to mix, fills every segment's analysis audio, decodes the LTC
    // into runs and appends its findings to issues. Blocks (run it off the
    // task pool); progress gets fractions from worker threads, possibly at
    // once. Never fails. `cancelled` is asked before every channel looked
    // at, every piece of a channel mixed and every LTC chunk, so the reading
    // stops soon after it answers true however many channels or hours the
    // master holds; it then returns false, leaving the takes, the segments
    // and the issues as it found them (nothing shows part of a reading), and
    // a later call reads everything again. True when the reading ran to its
    // end.
    bool loadAudio(const ChannelMode& mode, const std::function<void(double)>& progress,
                   const CancelCheck& cancelled = {});

    // Sets the take's ltcChannel (when one is found) and activeChannels. A
    // `cancelled` that answers true leaves activeChannels incomplete, and the
    // result is false (loadAudio then puts the take back as it was).
    static bool findChannels(MasterTake& take, const ChannelMode& mode, const CancelCheck& cancelled = {});

    // The timecode at full-rate sample `position` of the segment (may carry a
    // fraction or lie outside it). fallbackRate serves when neither the files
    // nor the LTC state a rate.
    TCAt tcAt(const MasterSegment& segment, const FrameRate& fallbackRate, double position) const;

    // "10:00:00:00 – 10:12:31:07"
    std::string rangeText(const MasterSegment& segment) const;

    // The last step of loadAudio for one segment: from the LTC frames decoded
    // in it (any order, overlaps decoded twice), sets its LTC rate, drop-frame
    // flag and runs and appends the findings to issues. Sorts `frames`.
    void analyseLTC(MasterSegment& segment, std::vector<LTCFrame>& frames);

private:
    void stitch();
};

} // namespace kn
