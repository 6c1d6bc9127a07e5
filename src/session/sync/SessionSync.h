#pragma once

#include <atomic>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "core/audio/MasterSegment.h"
#include "core/matching/ClipResult.h"
#include "core/matching/Engine.h"
#include "core/matching/StampSettings.h"
#include "session/sync/CameraSoundReader.h"
#include "session/sync/MasterCheck.h"
#include "session/sync/PlacedAudio.h"
#include "session/sync/SessionCamera.h"
#include "session/sync/SessionMaster.h"
#include "session/sync/SessionResult.h"
#include "session/sync/SyncState.h"
#include "session/sync/TimelineStart.h"

namespace kn {

// One synchronisation run over the audio files and camera folders of a shoot:
// probes every clip, chooses the timeline rate and the clock, has the
// matching engine analyse clips and recordings, places everything on one
// timeline and returns the SessionResult.
//
// Threads: the owner builds the object, sets its switches and callbacks and
// calls run() once, on a thread of its own; run() blocks until the result is
// made. The callbacks are called from that thread and from worker threads
// (probes, the engine's workers), several at once and in any interleaving,
// so they must be safe for that. While run() works the owner may only call
// cancel() (from any thread). After run() has returned the object is spent.
//
// Failures: run() throws a StampError with one sentence for the user ("Add at
// least one master audio file", ...), passes on the mixdown writer's error
// unchanged, and throws SyncCancelled when it was cancelled. Files that cannot
// be used are no failure: they are logged and left out, and the result names
// the audio files that cannot be read. Running out of room (memory, mappings,
// descriptors or threads: too many recordings open at once) is no fault of
// any file: the run stops with the StampError of outOfRoomMessage.
class SessionSync {
public:
    using Path = std::filesystem::path;
    using LogCallback = std::function<void(const std::string& line)>;
    using ProgressCallback = std::function<void(const std::string& step, double fraction)>;
    using ClipCallback = std::function<void(const ClipResult&)>;

    // What the run calls to reach camera files, the engine and the master
    // check. Tests replace members to inject results; the defaults are the
    // real ones.
    struct Seams {
        // Probes files into fresh rows, at most max(4, n) at once; the sink
        // gets each row from a worker thread (Engine::probeClips).
        std::function<void(const std::vector<Path>& urls, const std::optional<FrameRate>& rate,
                           const Engine::ClipCallback& sink, int n)>
            probeClips;
        // Builds the run's engine from its settings.
        std::function<std::shared_ptr<Engine>(const StampSettings&)> makeEngine;
        // The engine's analysis of the rows, one result per row in order (Engine::run).
        std::function<std::vector<ClipResult>(Engine&, const std::vector<ClipResult>&)> analyse;
        // Checks a candidate master segment against a placed one by sound
        // (indices into the engine's segments); may note the candidate as
        // inconclusive in the run's refineVaries.
        std::function<std::optional<MasterCheck>(SessionSync&, size_t placed, size_t candidate)> masterCheck;
        // The sound of camera files after the analysis.
        CameraSoundReader cameraSound;
        // Called while the engine is published, between its two steps, with
        // the engine's lock held; nothing by default. Lets a test cancel from
        // another thread at the one moment an unguarded publication would
        // lose the Cancel.
        std::function<void()> whilePublishing;
    };

    // Cameras without clips take no part: `cameras` holds the others, in
    // order, and a camera's index in it is its index everywhere in the run.
    SessionSync(StampSettings settings, std::vector<SessionMaster> masters, std::vector<SessionCamera> cameras,
                std::string name);
    SessionSync(const SessionSync&) = delete;
    SessionSync& operator=(const SessionSync&) = delete;

    const StampSettings settings;
    const std::vector<SessionMaster> masters;
    const std::vector<SessionCamera> cameras;
    const std::string name;

    bool kestrelon = false; // run the sample-accurate pass
    TimelineStart timelineStart = TimelineStart::timecode;
    bool steadyFirst = true;            // steadiest camera on the lowest video track
    std::optional<int> clockCamera;     // index into cameras: its time of day is shown
    std::optional<Path> clockAudio;     // this audio file's time of day is shown
    std::atomic<bool> cancelled{false}; // polled, never waited on
    LogCallback onLog;
    // Receives the log lines that tell of a file the run had to leave out for
    // a fault of the file's own ("T9.WAV: cannot be read, left out"), which
    // the log shows as warnings; while empty, they go to onLog.
    LogCallback onWarning;
    ProgressCallback onProgress;
    ClipCallback onClip;
    Seams seams;

    // The whole run. Call once.
    SessionResult run();

    // Lets go of every audio file the run opened: its own and those of its
    // engine's master audio, with the engine's index. For an owner that
    // keeps the object after run() has ended (to answer a late Cancel);
    // the working values are spent then, and the flags, the inputs and the
    // engine object stay. Call on the thread that ran run(), after it.
    void releaseAudio() noexcept;

    // Stops the run: sets `cancelled`, and the engine's flag when the engine
    // exists, under the lock of the engine's publication. Callable from any
    // thread.
    void cancel();

    // The run's engine once it is built (empty before), for its owner.
    std::shared_ptr<Engine> engine() const;

    // The working values, open for the owner's tests and the later passes.
    SyncState& state() { return state_; }
    const SyncState& state() const { return state_; }

    // ---- The phases, in the order run() calls them ----

    // Camera probe: fails without audio files or clips, else probes every clip.
    void probeCameras();
    // The probe sink: stores the row and its count as one step, then reports.
    void storeProbeResult(const ClipResult& result);

    // The most common clip rate (25 fps without one), with the first log line.
    void chooseTimelineRate();
    // Opens the audio files and sorts them into timecode files and audio
    // placed by waveform.
    void readAudioFiles();
    // The clock files, and the timecode files reordered clock first.
    void chooseClock();

    // Groups the audio placed by waveform into recordings and writes the
    // mixdowns into the mix folder (made here).
    void prepareRecordings();
    // The engine's master audio: the timecode files, or a sound reference.
    void chooseEngineMasters();
    // Probes the recordings matched like clips.
    void probeRecordings();
    void storeRecordingProbeResult(const ClipResult& result);
    // Builds and publishes the engine, loads its masters, logs their issues
    // and runs the analysis into analysisResults.
    void analyse();

    // ---- Placement: one uninterrupted stretch after the analysis ----

    // Throws SyncCancelled when the run was cancelled; otherwise lines up the
    // masters, places the audio and the clips and builds the video tracks.
    void placeEverything();
    // Every master segment gets a shift and a note: the clock segments stay,
    // the others are confirmed by sound against segments already settled.
    void lineUpMasters();
    // The check of the candidate segment against the placed one (indices into
    // segments()); notes an inconclusive candidate in refineVaries.
    std::optional<MasterCheck> refineMasterAgainstMaster(size_t placed, size_t candidate);
    // The master segments of the run's engine (none before the engine exists).
    const std::vector<std::shared_ptr<MasterSegment>>& segments() const;
    // The segment a result was matched in: by its identity, else by name.
    std::optional<size_t> segmentOf(const ClipResult& result) const;

    // Real seconds on the clock of a timecode label, by the way it counts
    // (drop frame or not, at its own rate), without any whole days. A label
    // without a clock (a typed or creation-time start) reads as the
    // timeline's labels do. Timeline frames are these seconds times fps.
    double realSeconds(double labelSeconds, const std::optional<LabelClock>& clock) const;
    // Real seconds in one day of such labels.
    double daySeconds(const std::optional<LabelClock>& clock) const;
    // The timeline's labels drop frame numbers (state().dropFrame), decided
    // from the clock's timecode, else from the cameras'.
    void decideDropFrame();

    // A clip's or recording's start on the clock from its waveform match, in
    // real seconds since the first midnight of the shoot (past a day after
    // it); none unless confidently matched.
    std::optional<double> matchedStart(const ClipResult& result) const;
    // With a sound reference: the clock shift on which most cameras agree,
    // and the whole days that start the sound reference on the first day.
    void cameraTimeOfDay();
    // (c - t) of every clip with a sound start and camera time (LTC, or also
    // the clock unless ltcOnly), c on t's day, largest group ascending.
    std::vector<double> cameraTimecodeAgreement(bool ltcOnly, const std::vector<Path>& clips,
                                                const std::map<Path, ClipResult>& table) const;
    // What a camera's own clock is worth; logs its lines.
    struct CameraVerdict {
        bool realTimecode = false;
        bool steadyClock = false;
        bool assumedJamSynced = false;
        bool clockTrusted = false;
        friend bool operator==(const CameraVerdict&, const CameraVerdict&) = default;
    };
    CameraVerdict cameraVerdict(size_t camera);

    // Recordings without timecode: by their match, or the sound reference by its file time.
    void placeAudio();
    // Every audio file's items, the clock files first.
    void buildMasterTracks();

    // Every camera clip becomes a PlacedClip: by its sound, by its own
    // timecode (LTC or a trusted clock), or not at all.
    void placeClips();
    // Per camera: lanes of clips that overlap by at most 10 frames (the
    // earlier one trimmed), track names, steadiness.
    void trimOverlaps();
    // Cameras steadiest first (when steadyFirst), the video tracks, the final clip list.
    void orderVideoTracks();
    // The span (real seconds, first and last) of everything already on the
    // clock: the audio items from start to end, and every matched start. A
    // time placed by timecode alone takes the day that puts it inside, or
    // nearest to it: camera timecode starts again at midnight, the clock
    // runs on. Empty (first after last) when nothing is on the clock yet.
    std::pair<double, double> clockSpan() const;

    // The own sound of cameras that ask for it, one item per kept source group.
    void addCameraSound();

    // The timeline's start and shift, start and end frames, the left-out
    // lists, "Done", the mix folder removed.
    SessionResult finish();

    // The sample-accurate pass over the audio list: clockFiles are the files
    // whose sound is the clock, clipResults the camera clips' probe results,
    // fps the timeline's frames per second. Returns the new list.
    std::vector<PlacedAudio> sampleAccurate(const std::vector<PlacedAudio>& audio, const std::set<Path>& clockFiles,
                                            const std::map<Path, ClipResult>& clipResults, double fps);

    // The analysis result of a clip, else its probe result.
    std::optional<ClipResult> clipResult(const Path& url) const;

private:
    void log(const std::string& line) const;
    void warn(const std::string& line) const;
    void progress(const std::string& step, double fraction) const;
    void clip(const ClipResult& result) const;
    void publishEngine(const std::shared_ptr<Engine>& engine);
    std::shared_ptr<Engine> buildEngine();
    std::optional<size_t> segmentAt(const Path& url) const;
    // Real seconds of the day at the sound reference's first sample, by its
    // file time (0 without one).
    double soundReferenceSeconds() const;

    SyncState state_;
    mutable std::mutex engineLock_; // guards engine_ between the run and the owner's cancel
    std::shared_ptr<Engine> engine_;
    std::atomic<bool> ran_{false};
};

} // namespace kn
