#pragma once

#include "session/model/SyncRun.h"
#include "session/sync/SessionSync.h"

namespace kn {

// The real sync behind the model's SyncRun: a SessionSync set up from the
// model's setup. Cancelling sets the sync's flag and its engine's.
class SessionSyncRun : public SyncRun {
public:
    explicit SessionSyncRun(SyncSetup setup);

    SessionResult run() override { return sync_.run(); }
    void cancel() override { sync_.cancel(); }

    SessionSync& sessionSync() { return sync_; }

private:
    SessionSync sync_;
};

// The model's default factory.
SyncFactory sessionSyncFactory();

} // namespace kn
