// The sync run object: its construction with the real seams, the owner's
// cancel, the engine's publication and the order of the phases.

#include "session/sync/SessionSync.h"

#include <stdexcept>
#include <utility>

#include "core/StampError.h"
#include "core/io/OutOfRoom.h"
#include "session/sync/SyncCancelled.h"
#include "session/sync/SyncTexts.h"

namespace kn {

namespace {

std::vector<SessionCamera> camerasWithClips(std::vector<SessionCamera> cameras)
{
    std::vector<SessionCamera> kept;
    for (auto& camera : cameras) {
        if (!camera.clips.empty())
            kept.push_back(std::move(camera));
    }
    return kept;
}

} // namespace

SessionSync::SessionSync(StampSettings s, std::vector<SessionMaster> m, std::vector<SessionCamera> c, std::string n)
    : settings(std::move(s)),
      masters(std::move(m)),
      cameras(camerasWithClips(std::move(c))),
      name(std::move(n)),
      onLog([](const std::string&) {}),
      onProgress([](const std::string&, double) {}),
      onClip([](const ClipResult&) {})
{
    seams.probeClips = [](const std::vector<Path>& urls, const std::optional<FrameRate>& rate,
                          const Engine::ClipCallback& sink, int n) { Engine::probeClips(urls, rate, sink, n); };
    seams.makeEngine = [](const StampSettings& engineSettings) { return Engine::init(engineSettings); };
    seams.analyse = [](Engine& engine, const std::vector<ClipResult>& clips) { return engine.run(clips); };
    seams.masterCheck = [](SessionSync& sync, size_t placed, size_t candidate) {
        return sync.refineMasterAgainstMaster(placed, candidate);
    };
    seams.cameraSound = CameraSoundReader::standard();
}

void SessionSync::log(const std::string& line) const
{
    if (onLog)
        onLog(line);
}

void SessionSync::warn(const std::string& line) const
{
    if (onWarning)
        onWarning(line);
    else
        log(line);
}

void SessionSync::progress(const std::string& step, double fraction) const
{
    if (onProgress)
        onProgress(step, fraction);
}

void SessionSync::clip(const ClipResult& result) const
{
    if (onClip)
        onClip(result);
}

void SessionSync::cancel()
{
    // Under the engine's lock, like the publication: a Cancel lands either
    // before it (and the publication copies the flag into the engine) or
    // after it (and reaches the published engine here), never in between.
    std::lock_guard lock(engineLock_);
    cancelled.store(true);
    if (engine_)
        engine_->cancelled.store(true);
}

std::shared_ptr<Engine> SessionSync::engine() const
{
    std::lock_guard lock(engineLock_);
    return engine_;
}

void SessionSync::publishEngine(const std::shared_ptr<Engine>& built)
{
    // Both steps under the lock that cancel() takes, so their order does not
    // matter: no Cancel can fall between them.
    std::lock_guard lock(engineLock_);
    engine_ = built;
    if (seams.whilePublishing)
        seams.whilePublishing();
    built->cancelled.store(cancelled.load());
}

SessionResult SessionSync::run()
{
    if (ran_.exchange(true))
        throw std::logic_error("A SessionSync runs once");
    // The mix folder goes with the run on every way out, also an unexpected
    // exception; the finish removes it earlier on success.
    struct ReleaseMixFolder {
        SyncState& state;
        ~ReleaseMixFolder() { state.mixFolderGuard.reset(); }
    } const release{state_};

    try {
        probeCameras();
        chooseTimelineRate();
        readAudioFiles();
        chooseClock();
        prepareRecordings();
        chooseEngineMasters();
        probeRecordings();
        analyse();

        placeEverything();
        addCameraSound();
        // The pass ends the placement, after the camera sound tracks.
        if (kestrelon && !cancelled.load()) {
            // Measured against the clock's sound: the clock files, or, when no
            // audio has timecode, the files of the sound reference.
            const auto clock = state_.soundReference ? recordingURLSet(state_.recordings[*state_.soundReference])
                                                     : state_.clockFiles;
            state_.audio = sampleAccurate(state_.audio, clock, state_.probeResults, state_.timelineRate.fps());
        }
        return finish();
    } catch (const std::exception& e) {
        // Memory, mappings, descriptors or threads ran out wherever the run
        // was: "std::bad_alloc" would tell the user nothing, and the cause
        // is the number of recordings open at once.
        if (isOutOfRoom(e))
            throw StampError(syncText::outOfRoomMessage(masters.size()));
        throw;
    }
}

void SessionSync::releaseAudio() noexcept
{
    // Every holder of an opened audio file: the files as sorted, the
    // recordings made of them, and the engine's master takes with its index.
    const auto drop = [](auto& list) {
        list.clear();
        list.shrink_to_fit();
    };
    drop(state_.timecodeFiles);
    drop(state_.otherAudio);
    drop(state_.cutShort);
    drop(state_.recordings);
    std::lock_guard lock(engineLock_);
    if (engine_) {
        drop(engine_->timeline.segments);
        drop(engine_->timeline.takes);
        engine_->index.reset();
    }
}

} // namespace kn
