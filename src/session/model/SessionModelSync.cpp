// Running a sync: the setup taken from the session, the run on a worker of
// the model, its log lines and throttled progress handed to the main thread,
// and the end of the run.

#include "session/model/SessionModel.h"

#include <algorithm>
#include <cstdio>
#include <numeric>
#include <utility>

#include "core/StampError.h"
#include "core/io/UnmapBatch.h"
#include "modelkit/DisplayText.h"
#include "modelkit/PostToMain.h"
#include "modelkit/SettingsStore.h"
#include "modelkit/Throttle.h"
#include "session/sync/SyncCancelled.h"


namespace kn {

namespace {

int64_t countClips(const std::vector<SessionCamera>& cameras)
{
    return std::accumulate(cameras.begin(), cameras.end(), int64_t(0),
                           [](int64_t n, const SessionCamera& c) { return n + static_cast<int64_t>(c.clips.size()); });
}

int64_t countPlaced(const SessionResult& result)
{
    return std::count_if(result.clips.begin(), result.clips.end(),
                         [](const PlacedClip& c) { return c.recordFrame.has_value(); });
}

// "%.0f", whatever the process locale.
QString wholeSeconds(double seconds)
{
    char text[64];
    std::snprintf(text, sizeof text, "%.0f", seconds);
    return QString::fromLatin1(text);
}

} // namespace

SyncSetup SessionModel::makeSyncSetup()
{
    SyncSetup setup;
    setup.settings = store_.settings();
    // Shared, not copied: a copy of a hundred thousand files would hold the
    // window when Sync is pressed. The run copies what it keeps on its own
    // thread.
    setup.masters = shareMasters();
    // Cameras without clips take no part, so the clock camera is counted
    // among the others only.
    std::copy_if(cameras_.begin(), cameras_.end(), std::back_inserter(setup.cameras),
                 [](const SessionCamera& c) { return !c.clips.empty(); });
    setup.name = name_.isEmpty() ? std::string("Synced timeline") : name_.toStdString();
    setup.kestrelon = kestrelon_;
    setup.steadyFirst = steadyFirst_;
    switch (clock_.kind) {
    case ClockChoice::Kind::master:
        break;
    case ClockChoice::Kind::oneHour:
        setup.timelineStart = TimelineStart::oneHour;
        break;
    case ClockChoice::Kind::zero:
        setup.timelineStart = TimelineStart::zero;
        break;
    case ClockChoice::Kind::camera: {
        const auto it = std::find_if(setup.cameras.begin(), setup.cameras.end(),
                                     [&](const SessionCamera& c) { return c.id == clock_.id; });
        if (it != setup.cameras.end())
            setup.clockCamera = static_cast<int>(it - setup.cameras.begin());
        break;
    }
    case ClockChoice::Kind::audio: {
        const auto it = std::find_if(masters().begin(), masters().end(),
                                     [&](const SessionMaster& m) { return m.id == clock_.id; });
        if (it != masters().end())
            setup.clockAudio = it->url;
        break;
    }
    }
    return setup;
}

void SessionModel::startSync()
{
    if (!canSync() || !syncFactory_)
        return;
    SyncSetup setup = makeSyncSetup();

    // The handlers hold the model weakly: lines and progress that arrive after
    // it has gone are dropped. Each update is one queued step, so the steps of
    // one thread are applied in the order they were issued.
    const MainThreadRef<SessionModel> self = mainThreadRef(this);
    setup.onLog = [self](const std::string& line) {
        postToMain(self, [text = displayText(line)](SessionModel& model) { model.appendLog(text); });
    };
    setup.onWarning = [self](const std::string& line) {
        postToMain(self, [text = displayText(line)](SessionModel& model) {
            model.appendLog(text, Issue::Severity::warning);
        });
    };
    auto throttle = std::make_shared<Throttle>();
    setup.onProgress = [self, throttle](const std::string& step, double fraction) {
        // Asked on every call; the last report (1.0) always gets through.
        if (!throttle->shouldFire() && fraction < 1)
            return;
        postToMain(self, [text = displayText(step), fraction](SessionModel& model) {
            model.setPhaseName(text);
            model.setProgress(fraction);
        });
    };

    std::shared_ptr<SyncRun> run = syncFactory_(std::move(setup));
    if (!run)
        return;
    // The run before is freed by the new run's job and the result on show on
    // a worker of its own (see releaseOnWorker).
    std::shared_ptr<SyncRun> last = std::exchange(sync_, run);

    setPhase(Phase::running);
    setProgress(0);
    setPhaseName(QStringLiteral("Starting"));
    std::optional<SessionResult> shown = std::move(result_); // leaves an empty result to drop
    setResult(std::nullopt);
    setSavedTo(std::nullopt);
    setResolveStatus(std::nullopt);
    setSaveFailure(QString());
    cancelResolveWait();
    setMessage(QString());
    startedAt_ = now();
    clearLog();

    if (kestrelon_)
        appendLog(QStringLiteral("Sample-accurate is on: every audio track is measured against the master audio "
                                 "every few seconds. This takes longer."));
    appendLog(QStringLiteral("Sync started: %1 audio file(s), %2 camera(s), %3 clip(s). Nothing is written to any "
                             "media file.")
                  .arg(masters().size())
                  .arg(cameras_.size())
                  .arg(countClips(cameras_)));

    releaseOnWorker(nullptr, std::move(shown));
    // Where no thread can be had, the run before goes here, with the job
    // that would have let go of it, as one batch all the same.
    const UnmapBatch batch;
    try {
        startSyncJob(run, std::move(last));
    } catch (const std::exception&) {
        // The system has no room for another thread (each needs a mapping
        // for its stack): the sync ends as a sync that stops, with a
        // sentence, instead of taking the program down.
        syncFailed(std::make_exception_ptr(StampError("The system could not start a thread for the sync")));
    }
}

void SessionModel::startSyncJob(std::shared_ptr<SyncRun> run, std::shared_ptr<SyncRun> last)
{
    const MainThreadRef<SessionModel> self = mainThreadRef(this);
    workers_.start([self, run = std::move(run), last = std::move(last)]() mutable {
        // The run before goes first, in one batch, with whatever it still
        // holds (the real sync let go of its recordings as it ended; a run
        // of another factory may not have): this run maps the shoot again,
        // and on a shoot of more than about 16,000 recordings both at once
        // would pass the system's limit of mappings per process, and this
        // run's files would not open. This job holds it alone by now: the
        // window handed it over, and its own job let go of it before telling
        // of its end.
        {
            const UnmapBatch batch;
            last.reset();
        }
        std::optional<SessionResult> result;
        std::exception_ptr error;
        try {
            result = run->run();
        } catch (...) {
            error = std::current_exception();
        }
        // Let go of before the end is told: once the window hears of it, a
        // Sync may start the next run, which must find the model the only
        // holder of this one. When the model went before this job ended,
        // this is the run's last holder: its recordings go here, together.
        {
            const UnmapBatch batch;
            run.reset();
        }
        if (result) {
            // Handed on, not copied: a result of many thousands of items takes
            // a while to copy, and the window waits for it.
            postToMain(self, [result = std::move(*result)](SessionModel& model) mutable {
                model.syncFinished(std::move(result));
            });
        } else {
            postToMain(self, [error](SessionModel& model) { model.syncFailed(error); });
        }
    });
}

void SessionModel::releaseOnWorker(std::shared_ptr<SyncRun> run, std::optional<SessionResult> result)
{
    if (!run && !result)
        return;
    // Where no thread can be had they go here, as one batch all the same: a
    // quit must not end in an exception.
    const UnmapBatch batch;
    try {
        workers_.start([run = std::move(run), result = std::move(result)]() mutable {
            const UnmapBatch batch;
            run.reset();
            result.reset();
        });
    } catch (...) {
    }
}

void SessionModel::cancelSync()
{
    // A run that has ended ignores it.
    if (sync_)
        sync_->cancel();
}

void SessionModel::syncFinished(SessionResult result)
{
    const double elapsed = std::chrono::duration<double>(now() - startedAt_).count();
    const int64_t placed = countPlaced(result);
    const int64_t all = static_cast<int64_t>(result.clips.size());
    const std::vector<std::string> issues = result.issues;
    setResult(std::move(result));
    setPhase(Phase::done);
    setProgress(1);
    appendLog(QStringLiteral("Sync finished in %1 s: %2 of %3 clips placed")
                  .arg(wholeSeconds(elapsed))
                  .arg(placed)
                  .arg(all),
              placed < all ? Issue::Severity::warning : Issue::Severity::info);
    for (const std::string& issue : issues)
        appendLog(displayText(issue), Issue::Severity::warning);
}

void SessionModel::syncFailed(const std::exception_ptr& error)
{
    setPhase(Phase::failed);
    QString message;
    try {
        std::rethrow_exception(error);
    } catch (const SyncCancelled&) {
        message = QStringLiteral("Cancelled");
    } catch (const std::exception& e) {
        message = displayText(e.what());
    } catch (...) {
        message = QStringLiteral("The sync stopped for an unknown reason");
    }
    setMessage(message);
    appendLog(QStringLiteral("Sync stopped: ") + message, Issue::Severity::error);
}

} // namespace kn
