// Running a sync from the model: what the run is given, the start lines, the
// run's lines and progress, and how it ends.

#include <QSignalSpy>

#include <gtest/gtest.h>

#include "SessionHarness.h"
#include "core/StampError.h"
#include "session/model/SessionSyncRun.h"
#include "session/sync/SyncCancelled.h"

namespace kn::test {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

bool waitForEnd(SessionModel& model)
{
    return waitUntil([&] { return model.phase() != SessionModel::Phase::running; });
}

TEST(SessionSyncRun, LogsTheStartAndTheSummaryAtTheRightLevel)
{
    struct Case {
        int placed;
        int unplaced;
        QString summary;
    };
    const std::vector<Case> cases = {
        {38, 2, "W: Sync finished in 13 s: 38 of 40 clips placed"},
        {40, 0, "Sync finished in 13 s: 40 of 40 clips placed"},
    };
    for (const Case& c : cases) {
        SessionHarness h;
        setSyncableSession(h.model(), h.dir().path());
        SessionCamera empty;
        empty.name = "Spare";
        empty.folder = h.dir() / "Spare";
        auto cameras = h.model().cameras();
        cameras.push_back(empty);
        h.model().setCameras(cameras);
        h.model().appendLog(QStringLiteral("from before"));
        h.model().setKestrelon(true);

        auto time = SessionModel::Clock::now();
        h.model().desktop().now = [&] { return time; };
        FakeSyncs syncs(h.model(), [&](FakeRun& run) {
            run.hold();
            SessionResult result = makeResult("Day 1", c.placed, c.unplaced);
            result.issues = {"CamA: two clips overlap", "T1.wav: no timecode"};
            return result;
        });
        h.model().startSync();
        EXPECT_EQ(h.model().phase(), SessionModel::Phase::running);
        EXPECT_EQ(h.model().phaseName(), "Starting");
        time += 12600ms;
        syncs.last().release();
        ASSERT_TRUE(waitForEnd(h.model()));

        EXPECT_EQ(h.model().phase(), SessionModel::Phase::done);
        EXPECT_EQ(h.model().progress(), 1.0);
        ASSERT_TRUE(h.model().result());
        EXPECT_EQ(h.model().result()->clips.size(), static_cast<size_t>(c.placed + c.unplaced));
        EXPECT_EQ(leveledLog(h.model()),
                  (std::vector<QString>{
                      "Sample-accurate is on: every audio track is measured against the master audio every few "
                      "seconds. This takes longer.",
                      "Sync started: 1 audio file(s), 2 camera(s), 2 clip(s). Nothing is written to any media file.",
                      c.summary, "W: CamA: two clips overlap", "W: T1.wav: no timecode"}));
        ASSERT_FALSE(h.activityLines().empty());
        EXPECT_EQ(h.activityLines().back().text, "[Timeline] T1.wav: no timecode");
        EXPECT_EQ(h.activityLines().back().level, Issue::Severity::warning);
    }
}

TEST(SessionSyncRun, GivesTheRunTheSessionAsItIs)
{
    SessionHarness h;
    // As the settings sheet of either workflow sets them.
    StampSettings settings = h.settings().settings();
    settings.threshold = 0.75;
    h.settings().setSettings(settings);
    setSyncableSession(h.model(), h.dir().path());
    h.model().setSteadyFirst(false);
    FakeSyncs syncs(h.model(), [](FakeRun&) { return SessionResult{}; });

    h.model().startSync();
    ASSERT_TRUE(waitForEnd(h.model()));
    const SyncSetup& setup = syncs.last().setup;
    EXPECT_EQ(setup.settings, settings);
    EXPECT_EQ(*setup.masters, h.model().masters());
    EXPECT_EQ(setup.cameras, h.model().cameras());
    EXPECT_EQ(setup.name, "Synced timeline") << "the name when the shoot has none";
    EXPECT_FALSE(setup.steadyFirst);
    EXPECT_FALSE(setup.kestrelon);

    h.model().setName(QStringLiteral("  "));
    h.model().startSync();
    ASSERT_TRUE(waitForEnd(h.model()));
    EXPECT_EQ(syncs.last().setup.name, "  ") << "blanks are a name";
}

TEST(SessionSyncRun, MapsTheClockOntoTheRun)
{
    SessionHarness h;
    setSyncableSession(h.model(), h.dir().path());
    // Cameras: one without clips first, so the run's list is one shorter.
    SessionCamera empty, second;
    empty.name = "Spare";
    empty.folder = h.dir() / "Spare";
    second.name = "CamB";
    second.folder = h.dir() / "CamB";
    second.clips = {h.dir() / "CamB" / "B1.mov"};
    h.model().setCameras({empty, h.model().cameras().front(), second});
    SessionMaster other;
    other.url = h.dir() / "Sound" / "Lav.wav";
    other.name = "Lav";
    auto masters = h.model().masters();
    masters.push_back(other);
    h.model().setMasters(masters);
    FakeSyncs syncs(h.model(), [](FakeRun&) { return SessionResult{}; });

    struct Case {
        const char* what;
        ClockChoice clock;
        TimelineStart start;
        std::optional<int> camera;
        std::optional<fs::path> audio;
    };
    const std::vector<Case> cases = {
        {"master", ClockChoice::master(), TimelineStart::timecode, {}, {}},
        {"one hour", ClockChoice::oneHour(), TimelineStart::oneHour, {}, {}},
        {"zero", ClockChoice::zero(), TimelineStart::zero, {}, {}},
        {"camera: its place among the cameras with clips", ClockChoice::camera(second.id), TimelineStart::timecode,
         1, {}},
        {"camera without clips: none", ClockChoice::camera(empty.id), TimelineStart::timecode, {}, {}},
        {"audio", ClockChoice::audio(other.id), TimelineStart::timecode, {}, other.url},
    };
    for (const Case& c : cases) {
        h.model().setClock(c.clock);
        h.model().startSync();
        ASSERT_TRUE(waitForEnd(h.model()));
        const SyncSetup& setup = syncs.last().setup;
        EXPECT_EQ(setup.timelineStart, c.start) << c.what;
        EXPECT_EQ(setup.clockCamera, c.camera) << c.what;
        EXPECT_EQ(setup.clockAudio, c.audio) << c.what;
        EXPECT_EQ(setup.cameras.size(), 2u);
    }
}

TEST(SessionSyncRun, ThinsProgressButAlwaysDeliversTheEnd)
{
    SessionHarness h;
    setSyncableSession(h.model(), h.dir().path());
    FakeSyncs syncs(h.model(), [](FakeRun& run) {
        run.setup.onLog("Probing 2 clips");
        run.setup.onProgress("Probing", 0.1);
        run.setup.onProgress("Matching", 0.5); // right after: dropped
        run.setup.onProgress("Done", 1.0);     // never dropped
        run.setup.onLog("Placed 2 clips");
        return makeResult("Day", 2, 0);
    });
    std::vector<QString> steps;
    QObject::connect(&h.model(), &SessionModel::phaseNameChanged, &h.model(),
                     [&] { steps.push_back(h.model().phaseName()); });

    h.model().startSync();
    ASSERT_TRUE(waitForEnd(h.model()));
    EXPECT_EQ(steps, (std::vector<QString>{"Starting", "Probing", "Done"}));
    EXPECT_EQ(h.model().phaseName(), "Done");
    EXPECT_EQ(h.model().progress(), 1.0);
    const auto log = logTexts(h.model());
    ASSERT_EQ(log.size(), 4u);
    EXPECT_EQ(log[1], "Probing 2 clips");
    EXPECT_EQ(log[2], "Placed 2 clips");
}

TEST(SessionSyncRun, StartsOnlyWhenItCan)
{
    SessionHarness h;
    setSyncableSession(h.model(), h.dir().path());
    FakeSyncs syncs(h.model(), [](FakeRun& run) {
        // Bounded: a run that nothing releases fails the test instead of
        // holding it until the test program's time-out.
        EXPECT_TRUE(run.hold(10s));
        return SessionResult{};
    });
    h.model().startSync();
    ASSERT_EQ(syncs.runs().size(), 1u);
    const auto log = logTexts(h.model());
    h.model().startSync(); // while running
    EXPECT_EQ(syncs.runs().size(), 1u);
    EXPECT_EQ(logTexts(h.model()), log);
    // Every run there is, so that a second one started by mistake ends too.
    for (const auto& run : syncs.runs())
        run->release();
    ASSERT_TRUE(waitForEnd(h.model()));
}

TEST(SessionSyncRun, AFailureEndsWithItsMessage)
{
    SessionHarness h;
    setSyncableSession(h.model(), h.dir().path());
    FakeSyncs syncs(h.model(), [](FakeRun& run) -> SessionResult {
        run.setup.onProgress("Reading audio", 0.3);
        throw StampError("Add at least one master audio file");
    });
    h.model().startSync();
    ASSERT_TRUE(waitForEnd(h.model()));
    EXPECT_EQ(h.model().phase(), SessionModel::Phase::failed);
    EXPECT_EQ(h.model().message(), "Add at least one master audio file");
    EXPECT_EQ(leveledLog(h.model()).back(), "E: Sync stopped: Add at least one master audio file");
    EXPECT_EQ(h.model().phaseName(), "Reading audio") << "left as the run last said";
    EXPECT_FALSE(h.model().result());
}

TEST(SessionSyncRun, CancelEndsTheRunAsCancelled)
{
    SessionHarness h;
    setSyncableSession(h.model(), h.dir().path());
    FakeSyncs syncs(h.model(), [](FakeRun& run) -> SessionResult {
        run.setup.onProgress("Matching", 0.4);
        if (!run.hold())
            throw SyncCancelled();
        return SessionResult{};
    });
    h.model().cancelSync(); // no run yet: nothing to stop
    h.model().startSync();
    ASSERT_TRUE(waitUntil([&] { return h.model().phaseName() == "Matching"; }));
    h.model().cancelSync();
    EXPECT_TRUE(syncs.last().cancelled);
    ASSERT_TRUE(waitForEnd(h.model()));
    EXPECT_EQ(h.model().phase(), SessionModel::Phase::failed);
    EXPECT_EQ(h.model().message(), "Cancelled");
    EXPECT_EQ(leveledLog(h.model()).back(), "E: Sync stopped: Cancelled");
    EXPECT_EQ(h.model().progress(), 0.4) << "left where the run was";

    h.model().cancelSync(); // the ended run ignores it
    EXPECT_EQ(h.model().phase(), SessionModel::Phase::failed);
}

TEST(SessionSyncRun, SyncAgainDropsTheResultOnShowAtOnceAndSaysSo)
{
    SessionHarness h;
    setSyncableSession(h.model(), h.dir().path());
    FakeSyncs syncs(h.model(), [](FakeRun& run) {
        run.hold();
        return makeResult("Day 1", 2, 0);
    });
    h.model().startSync();
    syncs.last().release();
    ASSERT_TRUE(waitForEnd(h.model()));
    ASSERT_TRUE(h.model().result());
    const uint64_t version = h.model().resultVersion();
    QSignalSpy resultChanged(&h.model(), &SessionModel::resultChanged);

    h.model().startSync();
    EXPECT_EQ(h.model().phase(), SessionModel::Phase::running);
    EXPECT_FALSE(h.model().result());
    EXPECT_EQ(resultChanged.count(), 1);
    EXPECT_NE(h.model().resultVersion(), version);
    syncs.last().release();
    ASSERT_TRUE(waitForEnd(h.model()));
    ASSERT_TRUE(h.model().result());
    EXPECT_EQ(h.model().result()->name, "Day 1");
}

TEST(SessionSyncRun, TheRealRunMakesItsSyncOnItsOwnThreadAndACancelBeforeReachesIt)
{
    SessionHarness h;
    SessionMaster master;
    master.url = h.dir() / "Sound" / "T1.wav";
    master.name = "T1";
    SessionCamera camera;
    camera.name = "CamA";
    camera.folder = h.dir() / "CamA";
    camera.clips = {camera.folder / "A001.mov"};
    SyncSetup setup;
    setup.masters = std::make_shared<const std::vector<SessionMaster>>(std::vector<SessionMaster>{master});
    setup.cameras = {camera};
    setup.name = "Day 1";
    SessionSyncRun run(std::move(setup));
    EXPECT_EQ(run.sessionSync(), nullptr) << "made by run(), on the run's thread";

    run.cancel();
    EXPECT_ANY_THROW(run.run());
    ASSERT_NE(run.sessionSync(), nullptr);
    EXPECT_TRUE(run.sessionSync()->cancelled.load());
    EXPECT_EQ(run.sessionSync()->masters, std::vector<SessionMaster>{master});
    EXPECT_EQ(run.sessionSync()->name, "Day 1");
}

TEST(SessionSyncRun, AModelGoneDuringARunStopsItAndWaits)
{
    SessionHarness h;
    setSyncableSession(h.model(), h.dir().path());
    std::atomic<bool> sawCancel{false};
    FakeSyncs syncs(h.model(), [&](FakeRun& run) -> SessionResult {
        run.setup.onLog("working");
        if (!run.hold())
            sawCancel = true;
        run.setup.onLog("after the end");
        throw SyncCancelled();
    });
    h.model().startSync();
    h.reset(); // cancels, waits for the run; its late lines are dropped
    EXPECT_TRUE(sawCancel);
    runEventsFor(50ms);
}

} // namespace
} // namespace kn::test
