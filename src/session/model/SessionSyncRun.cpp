#include "session/model/SessionSyncRun.h"

#include <utility>

#include "core/io/UnmapBatch.h"

namespace kn {

SessionResult SessionSyncRun::run()
{
    auto sync = std::make_unique<SessionSync>(std::move(setup_.settings), *setup_.masters,
                                              std::move(setup_.cameras), std::move(setup_.name));
    // The sync has its own copy: the model may write its list again.
    setup_.masters.reset();
    sync->kestrelon = setup_.kestrelon;
    sync->steadyFirst = setup_.steadyFirst;
    sync->timelineStart = setup_.timelineStart;
    sync->clockCamera = setup_.clockCamera;
    sync->clockAudio = std::move(setup_.clockAudio);
    if (setup_.onLog)
        sync->onLog = std::move(setup_.onLog);
    if (setup_.onWarning)
        sync->onWarning = std::move(setup_.onWarning);
    if (setup_.onProgress)
        sync->onProgress = std::move(setup_.onProgress);

    SessionSync* running = sync.get();
    {
        const std::lock_guard hold(lock_);
        if (cancelled_)
            running->cancel();
        sync_ = std::move(sync);
    }
    // The model keeps its last run until the next Sync. Holding every
    // recording mapped twice (the run's and its engine's), a run on a shoot
    // near the system's limit of mappings per process would leave the window
    // none to paint with, and one that stopped at the limit none at all: so
    // the recordings go as the run ends, whichever way, here on its own
    // thread and together.
    struct ReleaseAudio {
        SessionSync& sync;
        ~ReleaseAudio()
        {
            const UnmapBatch batch;
            sync.releaseAudio();
        }
    } const release{*running};
    return running->run();
}

void SessionSyncRun::cancel()
{
    const std::lock_guard hold(lock_);
    cancelled_ = true;
    if (sync_)
        sync_->cancel();
}

SessionSync* SessionSyncRun::sessionSync()
{
    const std::lock_guard hold(lock_);
    return sync_.get();
}

SyncFactory sessionSyncFactory()
{
    return [](SyncSetup setup) { return std::make_shared<SessionSyncRun>(std::move(setup)); };
}

} // namespace kn
