#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core/audio/WAVFile.h"
#include "core/matching/ClipResult.h"
#include "core/matching/StampSettings.h"
#include "core/timecode/FrameRate.h"
#include "session/sync/MixFolder.h"
#include "session/sync/Recording.h"
#include "session/sync/SessionResult.h"

namespace kn {

// The working values of one sync run, which its phases hand to each other in
// this order: the camera probe, the timeline rate and audio files, the
// recordings and the engine's analysis, then the placement. Each phase fills
// its block and only reads the blocks above it. Only the probe groups touch
// it from other threads, and only through storeProbeResult and
// storeRecordingProbeResult under resultsLock; everything else runs on the
// thread that called SessionSync::run.
struct SyncState {
    using Path = std::filesystem::path;

    // ---- Camera probe ----
    std::vector<Path> allClips;              // every camera's clips, cameras in order
    std::map<Path, ClipResult> probeResults; // by the result's id (the clip's URL)
    size_t probesDone = 0;                   // counts every result stored, also repeats
    std::mutex resultsLock;                  // guards probeResults, probesDone and recordingResults

    // ---- Timeline rate, audio files and clock ----
    FrameRate timelineRate{25, 1};
    std::optional<Path> masterWithoutTimecode;                 // marked as master audio, opens without timecode
    std::vector<std::shared_ptr<const WAVFile>> timecodeFiles; // readable files with a BWF time reference
    std::vector<Path> timecodeURLs;                            // their URLs, the clock files first
    std::vector<std::shared_ptr<const WAVFile>> otherAudio;    // files placed by waveform
    std::set<Path> clockFiles;                                 // the files that are the clock
    // The files of the run whose sound ends before their data chunk says, in
    // session order.
    std::vector<std::shared_ptr<const WAVFile>> cutShort;
    // The files of the run that do not open, with why, in session order.
    std::vector<SessionResult::UnreadableAudio> unreadable;

    // ---- Recordings, mixdowns and the analysis ----
    std::vector<Recording> recordings;         // otherAudio grouped into recordings
    std::vector<Path> recordingInputs;         // per recording the file that is matched (maybe a mixdown)
    Path mixFolder;                            // the run's folder of mixdowns; empty before it is made
    std::unique_ptr<MixFolder> mixFolderGuard; // removes it when run() ends, whichever way
    std::optional<size_t> soundReference;      // the recording that is the master audio when none has timecode
    StampSettings engineSettings;
    std::vector<Path> engineMasters;             // loaded into the engine as master audio
    std::vector<size_t> matchedRecordings;       // recordings matched like camera clips
    std::map<Path, ClipResult> recordingResults; // their probe results, by recordingInputs entry
    std::vector<ClipResult> analysisResults;     // camera clips, then matched recordings

    // ---- Placement: the masters lined up, camera time of day, audio ----
    std::map<Path, ClipResult> analysisByURL; // analysisResults by id, a later one replacing an earlier
    std::vector<double> segmentShifts;        // seconds added to a time by each segment's own timecode
    // The whole days (seconds) added to each segment's own timecode to put
    // it on the clock's night: a recorder's timecode starts again at midnight.
    // A sound reference's: the days that start it on the first day once the
    // cameras have given it their time of day.
    std::vector<double> segmentDays;
    std::vector<std::string> segmentNotes;    // how each segment was lined up
    std::optional<size_t> referenceSegment;   // the segment holding the first engine master
    // Segments whose offset against the others varied between checks. Kept
    // by segment index: two segments may carry the same display name.
    std::set<size_t> refineVaries;
    double clockShift = 0; // seconds from the master clock to the cameras' time of day
    // The timeline's labels drop frame numbers: a drop-frame rate whose clock
    // (or, without a timecode clock, most of the cameras) counts drop frame.
    bool dropFrame = false;

    // Where each file of a recording without timecode goes.
    struct RecordingPlacement {
        double start = 0; // timeline frames
        std::string method;
        std::string note;
    };
    std::map<Path, RecordingPlacement> recordingPlacements;
    std::vector<PlacedAudio> audio;                          // every audio item, in the order added
    std::vector<SessionResult::UnplacedAudio> unplacedAudio; // audio files that could not be placed

    // ---- Placement: clips, lanes and video tracks ----
    std::vector<PlacedClip> clips; // every clip with a result, camera by camera, placed or not
    // One camera's video tracks with its steadiness (frames), in camera order
    // until the steadiest-first sort.
    struct CameraTracks {
        size_t camera = 0;
        double steadiness = 0;
        std::vector<SessionResult::VideoTrack> tracks;
    };
    std::vector<CameraTracks> cameraOrder;
    std::vector<SessionResult::VideoTrack> videoTracks;
};

} // namespace kn
