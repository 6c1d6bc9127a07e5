#pragma once

#include <memory>
#include <mutex>

#include "session/model/SyncRun.h"
#include "session/sync/SessionSync.h"

namespace kn {

// The real sync behind the model's SyncRun: a SessionSync set up from the
// model's setup. The SessionSync is made inside run(), on the run's thread,
// so that its copy of the audio files (a hundred thousand of them in a large
// shoot) is never made on the thread that starts the run. Cancelling sets
// the sync's flag and its engine's; a cancel before run() stops the run at
// its first check. When run() ends, returning or throwing, the sync has let
// go of every audio file it opened (SessionSync::releaseAudio).
class SessionSyncRun : public SyncRun {
public:
    explicit SessionSyncRun(SyncSetup setup) : setup_(std::move(setup)) {}

    SessionResult run() override;
    void cancel() override;

    // The run's sync once run() has made it (none before); it lives as long
    // as this object. Any thread.
    SessionSync* sessionSync();

private:
    SyncSetup setup_;
    std::mutex lock_;
    bool cancelled_ = false;             // guarded by lock_
    std::unique_ptr<SessionSync> sync_;  // guarded by lock_; made once, by run()
};

// The model's default factory.
SyncFactory sessionSyncFactory();

} // namespace kn
