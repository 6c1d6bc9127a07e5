#include "session/model/SessionSyncRun.h"

#include <utility>

namespace kn {

SessionSyncRun::SessionSyncRun(SyncSetup setup)
    : sync_(std::move(setup.settings), std::move(setup.masters), std::move(setup.cameras), std::move(setup.name))
{
    sync_.kestrelon = setup.kestrelon;
    sync_.steadyFirst = setup.steadyFirst;
    sync_.timelineStart = setup.timelineStart;
    sync_.clockCamera = setup.clockCamera;
    sync_.clockAudio = std::move(setup.clockAudio);
    if (setup.onLog)
        sync_.onLog = std::move(setup.onLog);
    if (setup.onProgress)
        sync_.onProgress = std::move(setup.onProgress);
}

SyncFactory sessionSyncFactory()
{
    return [](SyncSetup setup) { return std::make_shared<SessionSyncRun>(std::move(setup)); };
}

} // namespace kn
