// Running a sync from the model: what the run is given, the start lines, the
// run's lines and progress, and how it ends.

#include <fstream>
#include <memory>
#include <optional>
#include <thread>

#include <QScopeGuard>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include "SessionHarness.h"
#include "core/StampError.h"
#include "core/io/MappedFile.h"
#include "session/model/SessionSyncRun.h"
#include "session/sync/SyncCancelled.h"
#include "support/AddressSpaceLimit.h"
#include "support/Gate.h"
#include "support/Mappings.h"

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

// The list a run is given is the model's own, not a copy made on the
// window's thread: a copy of a hundred thousand files would hold the window
// when Sync is pressed.
TEST(SessionSyncRun, GivesTheRunTheModelsOwnListOfAudioFiles)
{
    SessionHarness h;
    setSyncableSession(h.model(), h.dir().path());
    const auto gate = std::make_shared<Gate>();
    FakeSyncs syncs(h.model(), [gate](FakeRun&) {
        gate->wait();
        return SessionResult{};
    });
    const auto letRunGo = qScopeGuard([gate] { gate->open(); });
    h.model().startSync();
    ASSERT_EQ(h.model().phase(), SessionModel::Phase::running);
    EXPECT_EQ(syncs.last().setup.masters.get(), &h.model().masters());
    gate->open();
    ASSERT_TRUE(waitForEnd(h.model()));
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

// A run that has read a recording: it lets go of its mapping when it goes,
// and notes where it went and whether the mapping was still in place right
// after (an unmapping batch was open on that thread). Ends at once when
// cancelled, else when the gate opens.
class RecordingRun : public SyncRun {
public:
    struct Seen {
        std::thread::id thread;
        bool keptForABatch = false;
    };
    RecordingRun(std::filesystem::path recording, std::shared_ptr<Gate> gate, std::shared_ptr<Seen> seen)
        : file_(std::make_unique<MappedFile>(recording)), gate_(std::move(gate)), seen_(std::move(seen))
    {
    }
    ~RecordingRun() override
    {
        const void* begin = file_->bytes().data();
        const size_t size = file_->size();
        file_.reset();
        seen_->thread = std::this_thread::get_id();
        seen_->keptForABatch = isMapped(begin, size);
    }
    SessionResult run() override
    {
        gate_->wait();
        if (cancelled_)
            throw SyncCancelled();
        return makeResult("Day 1", 2, 0);
    }
    void cancel() override
    {
        cancelled_ = true;
        gate_->open();
    }

private:
    std::unique_ptr<MappedFile> file_;
    std::shared_ptr<Gate> gate_;
    std::shared_ptr<Seen> seen_;
    std::atomic<bool> cancelled_{false};
};

// The model's end is the program's quit: the last run, which holds every
// recording it read, goes on a worker the model waits for, with its
// mappings in one batch, and not on the window's thread one by one; also
// when the quit cancels a run that is still under way.
TEST(SessionSyncRun, AModelGoneFreesItsLastRunOnAWorkerItWaitsFor)
{
    for (const bool running : {false, true}) {
        SCOPED_TRACE(running ? "the run still under way" : "the run ended, its result on show");
        SessionHarness h;
        setSyncableSession(h.model(), h.dir().path());
        const fs::path recording = h.dir() / "Sound" / "T1.wav";
        std::filesystem::create_directories(recording.parent_path());
        std::ofstream(recording, std::ios::binary) << std::string(5000, 'x');
        const auto gate = std::make_shared<Gate>();
        const auto seen = std::make_shared<RecordingRun::Seen>();
        h.model().setSyncFactory(
            [&](SyncSetup) { return std::make_shared<RecordingRun>(recording, gate, seen); });
        const auto letRunGo = qScopeGuard([gate] { gate->open(); });

        h.model().startSync();
        ASSERT_EQ(h.model().phase(), SessionModel::Phase::running);
        if (!running) {
            gate->open();
            ASSERT_TRUE(waitForEnd(h.model()));
            ASSERT_TRUE(h.model().result());
        }
        h.reset();
        EXPECT_NE(seen->thread, std::thread::id()) << "the run is gone once the model is";
        EXPECT_NE(seen->thread, std::this_thread::get_id()) << "not on the window's thread";
        EXPECT_TRUE(seen->keptForABatch) << "its mappings go together";
    }
}

// Two Syncs in a row and what their runs saw. The first run holds a
// recording and ends at once; its release waits at the gate, as a release of
// tens of thousands of recordings takes its time. The second notes, as it
// starts, whether the first had gone by then.
struct TwoRuns {
    Gate release;
    std::atomic<bool> releasing{false};
    std::atomic<bool> firstGone{false};
    bool keptForABatch = false; // the first run's mapping was still in place right after it let go
    std::thread::id firstGoneOn;
    std::thread::id secondRanOn;
    bool secondSawFirstGone = false;
};

class FirstOfTwoRuns : public SyncRun {
public:
    FirstOfTwoRuns(const std::filesystem::path& recording, std::shared_ptr<TwoRuns> seen)
        : file_(std::make_unique<MappedFile>(recording)), seen_(std::move(seen))
    {
    }
    ~FirstOfTwoRuns() override
    {
        seen_->releasing = true;
        seen_->release.wait();
        const void* begin = file_->bytes().data();
        const size_t size = file_->size();
        file_.reset();
        seen_->keptForABatch = isMapped(begin, size);
        seen_->firstGoneOn = std::this_thread::get_id();
        seen_->firstGone = true;
    }
    SessionResult run() override { return makeResult("Day 1", 2, 0); }
    void cancel() override {}

private:
    std::unique_ptr<MappedFile> file_;
    std::shared_ptr<TwoRuns> seen_;
};

class SecondOfTwoRuns : public SyncRun {
public:
    explicit SecondOfTwoRuns(std::shared_ptr<TwoRuns> seen) : seen_(std::move(seen)) {}
    SessionResult run() override
    {
        seen_->secondRanOn = std::this_thread::get_id();
        seen_->secondSawFirstGone = seen_->firstGone;
        return makeResult("Day 1", 2, 0);
    }
    void cancel() override {}

private:
    std::shared_ptr<TwoRuns> seen_;
};

// A finished run maps every recording it read, and the next run maps them
// all again: on a large shoot the two together would pass the system's limit
// of mappings per process and the new run's files would not open. So Sync
// Again lets go of the run before on the new run's own thread, in one batch,
// before the new run starts; however long that takes, the new run waits.
TEST(SessionSyncRun, SyncAgainLetsTheRunBeforeGoBeforeTheNewRunStarts)
{
    SessionHarness h;
    setSyncableSession(h.model(), h.dir().path());
    const fs::path recording = h.dir() / "Sound" / "T1.wav";
    std::filesystem::create_directories(recording.parent_path());
    std::ofstream(recording, std::ios::binary) << std::string(5000, 'x');
    const auto seen = std::make_shared<TwoRuns>();
    int made = 0;
    h.model().setSyncFactory([&](SyncSetup) -> std::shared_ptr<SyncRun> {
        if (made++ == 0)
            return std::make_shared<FirstOfTwoRuns>(recording, seen);
        return std::make_shared<SecondOfTwoRuns>(seen);
    });
    const auto letRunGo = qScopeGuard([seen] { seen->release.open(); });

    h.model().startSync();
    ASSERT_TRUE(waitForEnd(h.model()));
    h.model().startSync();
    ASSERT_TRUE(waitUntil([&] { return seen->releasing.load(); }));
    EXPECT_EQ(h.model().phase(), SessionModel::Phase::running);
    seen->release.open();
    ASSERT_TRUE(waitForEnd(h.model()));
    ASSERT_TRUE(waitUntil([&] { return seen->firstGone.load(); }));

    EXPECT_EQ(h.model().phase(), SessionModel::Phase::done);
    EXPECT_TRUE(seen->secondSawFirstGone) << "the run before was gone when the new run started";
    EXPECT_EQ(seen->firstGoneOn, seen->secondRanOn) << "let go of by the new run's own job";
    EXPECT_TRUE(seen->keptForABatch) << "its mappings go together";
    EXPECT_EQ(h.model().sync().use_count(), 1) << "the run's job let go of it before telling of its end";
}

// A session of real files whose third audio file, when `huge`, needs more
// address space than an AddressSpaceLimit of kRoom leaves: mapping it fails
// as a mapping fails past the system's limit of mappings per process.
constexpr uint64_t kRoom = 4ull << 30;

std::vector<fs::path> setRealSession(SessionModel& model, const fs::path& root, bool huge)
{
    std::vector<fs::path> files;
    std::vector<SessionMaster> masters;
    for (int i = 1; i <= (huge ? 3 : 2); ++i) {
        const fs::path file = root / "Sound" / ("T" + std::to_string(i) + ".WAV");
        writeTestWav(file, {.timeReference = (36000ull + static_cast<uint64_t>(i)) * 8000, .ixmlRate = "25"});
        files.push_back(file);
        SessionMaster master;
        master.url = file;
        master.name = "T" + std::to_string(i);
        masters.push_back(master);
    }
    if (huge)
        extendWavWithHole(files.back(), 16 * kRoom);
    model.setMasters(masters);
    SessionCamera camera;
    camera.name = "CamA";
    camera.folder = root / "CamA";
    camera.clips = {touch(root / "CamA" / "A001.mov")}; // no movie: its probe fails, as any clip's may
    model.setCameras({camera});
    model.setSyncFactory(sessionSyncFactory());
    return files;
}

// A sync on a shoot too large for the system to open at once stops with one
// sentence, in the message the status box shows and in the log, and names no
// file unreadable; ended either way, the real run has let go of every
// recording it opened by the time the window hears of its end, so that the
// window has room to paint it (the model keeps the run until the next Sync).
TEST(SessionSyncRun, TheRealRunLetsGoOfItsRecordingsAsItEndsAndSaysWhenItHadNoRoomForThem)
{
    for (const bool huge : {true, false}) {
        SCOPED_TRACE(huge ? "no room for the third file" : "room for all");
        SessionHarness h;
        const std::vector<fs::path> files = setRealSession(h.model(), h.dir().path(), huge);
        ASSERT_TRUE(waitUntil([&] { return h.model().masterInfo().size() == files.size(); }));
        std::vector<fs::path> mappedAtEnd;
        QObject::connect(&h.model(), &SessionModel::phaseChanged, &h.model(), [&] {
            if (h.model().phase() == SessionModel::Phase::running)
                return;
            for (const fs::path& file : files)
                if (isFileMapped(file))
                    mappedAtEnd.push_back(file.filename());
        });
        {
            std::optional<AddressSpaceLimit> limit;
            if (huge)
                limit.emplace(kRoom);
            h.model().startSync();
            ASSERT_TRUE(waitUntil([&] { return h.model().phase() != SessionModel::Phase::running; },
                                  std::chrono::minutes(2)));
        }
        EXPECT_TRUE(mappedAtEnd.empty()) << mappedAtEnd.front();
        EXPECT_EQ(h.model().sync().use_count(), 1) << "the model keeps the run";
        for (const QString& line : logTexts(h.model()))
            EXPECT_FALSE(line.contains("cannot be read") || line.contains("Can't read")) << line.toStdString();
        if (!huge) {
            EXPECT_EQ(h.model().phase(), SessionModel::Phase::done);
            continue;
        }
        const QString why = "The system could not open so many recordings at once (this session has 3 audio files)";
        EXPECT_EQ(h.model().phase(), SessionModel::Phase::failed);
        EXPECT_EQ(h.model().message(), why);
        EXPECT_EQ(leveledLog(h.model()).back(), "E: Sync stopped: " + why);
        ASSERT_FALSE(h.activityLines().empty());
        EXPECT_EQ(h.activityLines().back().text, "[Timeline] Sync stopped: " + why);
    }
}

// Where no thread can be had for the run (a process at the system's limit of
// mappings cannot map one more stack), the sync fails as a sync that stops
// does, with a sentence; a later Sync with room runs.
TEST(SessionSyncRun, ASyncThatGetsNoThreadStopsSayingSo)
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "a sanitizer's own allocations end the process where the system refuses a mapping";
#endif
    SessionHarness h;
    setSyncableSession(h.model(), h.dir().path());
    // The headers are read on a thread of their own: done before the limit.
    ASSERT_TRUE(waitUntil([&] { return h.model().masterInfo().size() == 1; }));
    FakeSyncs syncs(h.model(), [](FakeRun&) { return makeResult("Day 1", 2, 0); });
    {
        const ParkedThreads parked;
        const AddressSpaceLimit limit(1 << 20); // less than a thread's stack
        h.model().startSync();
    }
    EXPECT_EQ(h.model().phase(), SessionModel::Phase::failed);
    EXPECT_EQ(h.model().message(), "The system could not start a thread for the sync");
    EXPECT_EQ(leveledLog(h.model()).back(), "E: Sync stopped: The system could not start a thread for the sync");
    EXPECT_FALSE(h.model().result());

    h.model().startSync();
    ASSERT_TRUE(waitForEnd(h.model()));
    EXPECT_EQ(h.model().phase(), SessionModel::Phase::done);
}

} // namespace
} // namespace kn::test
