#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/matching/StampSettings.h"
#include "session/sync/SessionCamera.h"
#include "session/sync/SessionMaster.h"
#include "session/sync/SessionResult.h"
#include "session/sync/TimelineStart.h"

namespace kn {

// Everything one sync takes from the session model when it starts: copies,
// or a list the model never writes while it is held, so that edits made
// while it runs change nothing of the run.
struct SyncSetup {
    StampSettings settings;
    // All audio files, in their order: the model's own list, shared without
    // a copy (it may be long) and never written by the model while any copy
    // of this handle is held. Any thread may read it and let go of it.
    std::shared_ptr<const std::vector<SessionMaster>> masters;
    std::vector<SessionCamera> cameras;  // the cameras that have clips, in their order
    std::string name;                    // the timeline's name, never empty
    bool kestrelon = false;              // run the sample-accurate pass
    bool steadyFirst = true;
    TimelineStart timelineStart = TimelineStart::timecode;
    std::optional<int> clockCamera;                 // index into `cameras`
    std::optional<std::filesystem::path> clockAudio; // the audio file whose timecode is shown
    // Called from the run's threads, several at once.
    std::function<void(const std::string& line)> onLog;
    // The lines about a file the run leaves out for a fault of its own, shown as warnings.
    std::function<void(const std::string& line)> onWarning;
    std::function<void(const std::string& step, double fraction)> onProgress; // fraction 0 to 1
};

// One sync as the session model drives it. `run` is called once, on a worker
// thread of the model, and blocks until the result is made; `cancel` may be
// called from any thread at any time, also before `run` or after it ended,
// and never blocks.
class SyncRun {
public:
    virtual ~SyncRun() = default;
    // The result, or a StampError with the message for the user, or the
    // sync's cancellation error after `cancel`.
    virtual SessionResult run() = 0;
    // Asks the run and its matching engine to stop at their next check.
    virtual void cancel() = 0;
};

// Makes the run for a setup (without starting it). Tests give the model
// their own; the model's default makes the real session sync.
using SyncFactory = std::function<std::shared_ptr<SyncRun>(SyncSetup setup)>;

} // namespace kn
