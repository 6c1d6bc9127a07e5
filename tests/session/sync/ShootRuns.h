#pragma once

// Sync runs on the generated session shoots, each made once per test program.

#include <functional>
#include <memory>

#include "session/sync/SessionSync.h"
#include "support/ShootGenerator.h"
#include "support/TempDir.h"
#include "SessionInputs.h"
#include "SyncRecorder.h"

namespace kn::test {

struct ShootRun {
    std::unique_ptr<SessionSync> sync;
    SyncRecorder recorder;
    SessionResult result;

    const ClipResult& analysed(const std::filesystem::path& url) const
    {
        for (const auto& row : sync->state().analysisResults)
            if (row.id == url)
                return row;
        throw std::runtime_error("no result for " + url.string());
    }
    const PlacedAudio& audio(const std::filesystem::path& url, size_t nth = 0) const
    {
        for (const auto& item : result.audio)
            if (item.url == url && nth-- == 0)
                return item;
        throw std::runtime_error("no audio item for " + url.string());
    }
};

// A run of these masters and cameras; `setUp` may set the run's switches.
inline std::unique_ptr<ShootRun> runShoot(std::vector<SessionMaster> masters, std::vector<SessionCamera> cameras,
                                          const std::string& name, const std::function<void(SessionSync&)>& setUp = {})
{
    auto run = std::make_unique<ShootRun>();
    run->sync = std::make_unique<SessionSync>(StampSettings{}, std::move(masters), std::move(cameras), name);
    run->recorder.attach(*run->sync);
    if (setUp)
        setUp(*run->sync);
    run->result = run->sync->run();
    return run;
}

// The standard shoot's session: both recorders (RecA marked as master audio)
// and both lavaliers, every camera.
inline const ShootRun& fullRun()
{
    static const std::unique_ptr<ShootRun> run = [] {
        const auto& shoot = sharedSessionShoot();
        return runShoot(sessionMasters(shoot, {"RecA", "RecB", "Lav", "Lav40"}, {"RecA"}), sessionCameras(shoot),
                        "Shoot");
    }();
    return *run;
}

// The standard shoot recorded from 23:59:45 on, across midnight (RecA
// without its LTC channel).
inline const SessionShoot& midnightShoot()
{
    struct Holder {
        TempDir dir;
        SessionShoot shoot = [this] {
            SessionShootOptions o = SessionShootOptions::standard();
            o.dayStart = 86385;
            o.recorders[0].tracks = {RecorderTrack::boom, RecorderTrack::lav, RecorderTrack::lav, RecorderTrack::silent,
                                     RecorderTrack::silent};
            o.recorders[0].trackNames = {"Boom", "Lav 1", "Lav 2", "", ""};
            return generateSessionShoot(dir.path() / "midnight", o);
        }();
    };
    static Holder holder;
    return holder.shoot;
}

// Recorders that started at 00:00:00:00 and a camera that rolled 4 s before
// them: RecA/T001.WAV from 00:00:00:00 for 35 s (Boom, Lav); CamE/E001.mov from
// 23:59:56 for 14 s, CamE/E002.mov from 00:00:15 for 10 s, no timecode.
inline const SessionShoot& earlyCameraShoot()
{
    struct Holder {
        TempDir dir;
        SessionShoot shoot = [this] {
            SessionShootOptions o = SessionShootOptions::standard();
            o.programSeconds = 42;
            o.dayStart = -5;
            SessionRecorderSpec a = o.recorders[0];
            a.from = 5;
            a.to = 40;
            a.tracks = {RecorderTrack::boom, RecorderTrack::lav};
            a.trackNames = {"Boom", "Lav"};
            o.recorders = {a};
            o.clips = {
                {"CamE", "E001.mov", SessionClipKind::normal, FrameRate{25, 1}, 1, 14, std::nullopt},
                {"CamE", "E002.mov", SessionClipKind::normal, FrameRate{25, 1}, 20, 10, std::nullopt},
            };
            return generateSessionShoot(dir.path() / "early", o);
        }();
    };
    static Holder holder;
    return holder.shoot;
}

} // namespace kn::test
