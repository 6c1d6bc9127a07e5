// Whole sync runs with and without "Sample-accurate" on a generated session
// shoot long enough for a drift: a clock recorder on BWF timecode, a lavalier
// recorder without timecode whose clock runs 40 ppm fast, and a camera. (The
// loud 40 per cent of a speech recording's windows must span 300 s for a
// drift to be tried: eight minutes of lavalier are safely enough.)

#include <algorithm>
#include <memory>
#include <mutex>

#include <gtest/gtest.h>

#include "core/io/FileUrl.h"
#include "session/sync/SessionSync.h"
#include "support/ShootGenerator.h"
#include "support/TempDir.h"

namespace kn {
namespace {

// Generates one 500 s shoot, syncs it with the pass off and on, and compares the two results with
// each other and with the known true times. The shoot is built on first use and shared by the
// whole program run, and the two standard runs are shared by the suite, because each is long.
// Further runs are made only where a test needs a cancellation or a clock without timecode. Each
// run keeps its log, progress and placed items in a SyncRun, which the tests search by file or by
// text.
constexpr double kDayStart = 36000; // 10:00:00 at program second 0
constexpr double kLavFrom = 8;      // program seconds the lavalier recorded
constexpr double kLavTo = 488;

// The returned reference stays valid until the program ends, since the holder is a function-local
// static. Its directory goes with it, so the generated files outlast every run that reads them.
const test::SessionShoot& longShoot()
{
    struct Holder {
        test::TempDir dir;
        // This initializer uses dir, so dir must stay declared above shoot; members are
        // initialized in declaration order.
        test::SessionShoot shoot = [this] {
            using T = test::RecorderTrack;
            test::SessionShootOptions o;
            o.programSeconds = 500;
            o.dayStart = kDayStart;
            test::SessionRecorderSpec clock;
            clock.name = "RecA";
            clock.from = 0;
            // The clock's 0 to 495 s enclose the lavalier's 8 to 488 s, so there is clock sound to
            // measure against along the whole lavalier.
            clock.to = 495;
            clock.tracks = {T::boom, T::lav};
            clock.trackNames = {"Boom", "Lav 1"};
            clock.timecodeError = 0;
            test::SessionRecorderSpec lav;
            lav.name = "Lav40";
            lav.fileName = "LAV_001.WAV";
            lav.from = kLavFrom;
            lav.to = kLavTo;
            lav.tracks = {T::lav};
            lav.driftPPM = 40;
            // The same room on a recorder without timecode, for a run in
            // which no audio has timecode.
            test::SessionRecorderSpec plain = clock;
            plain.name = "RecN";
            // An empty timecodeError means no timecode at all, whereas the 0 given to the clock
            // means timecode that is exactly right.
            plain.timecodeError.reset();
            o.recorders = {clock, lav, plain};
            o.clips = {{"CamA", "A001.mov", test::SessionClipKind::normal, FrameRate{25, 1}, 30, 20, 0.0},
                       {"CamA", "A002.mov", test::SessionClipKind::normal, FrameRate{25, 1}, 250, 20, 0.0}};
            return test::generateSessionShoot(dir.path() / "long", o);
        }();
    };
    static Holder holder;
    return holder.shoot;
}

// One sync with everything it reported. It is kept on the heap because the callbacks hold its
// address and its mutex cannot be moved.
struct SyncRun {
    std::unique_ptr<SessionSync> sync;
    SessionResult result;
    std::mutex mutex;
    std::vector<std::string> log;
    std::vector<std::pair<std::string, double>> progress;

    // Returns the first item of the file, as a reference into result.audio that lives as long as
    // the run. The path is normalized because the masters were handed over that way. A missing
    // item throws, so the test fails with the file's name.
    const PlacedAudio& item(const std::filesystem::path& url) const
    {
        auto it = std::find_if(result.audio.begin(), result.audio.end(),
                               [&](const PlacedAudio& a) { return a.url == normalPath(url); });
        if (it == result.audio.end())
            throw std::runtime_error("no item for " + url.string());
        return *it;
    }
    // Looks for the pass's name, case-sensitively, in the log, the progress texts and the items'
    // notes, so that a trace in one of them is enough.
    bool mentionsThePass() const
    {
        auto mentions = [](const std::string& text) { return text.find("Sample-accurate") != std::string::npos; };
        return std::any_of(log.begin(), log.end(), mentions) ||
               std::any_of(progress.begin(), progress.end(), [&](const auto& p) { return mentions(p.first); }) ||
               std::any_of(result.audio.begin(), result.audio.end(),
                           [&](const PlacedAudio& a) { return mentions(a.note); });
    }
};

enum class Cancel { never, whileLiningUp };

// Syncs the chosen clock, the lavalier and the camera; kestrelon is the switch for the pass. The
// callbacks are set before run() so that no early report is lost.
std::unique_ptr<SyncRun> runLongShoot(bool kestrelon, Cancel cancel = Cancel::never, const char* clockName = "RecA")
{
    const auto& shoot = longShoot();
    SessionMaster clock;
    clock.url = normalPath(shoot.recorder(clockName).path);
    clock.name = "T001";
    // Only a recorder with a time reference is named as the reference. For "RecN" the field keeps
    // its default and the sync has to choose for itself.
    if (shoot.recorder(clockName).timeReference)
        clock.reference = true;
    SessionMaster lav;
    lav.url = normalPath(shoot.recorder("Lav40").path);
    lav.name = "LAV_001";
    SessionCamera camera;
    camera.name = shoot.cameras.at(0).name;
    camera.folder = normalPath(shoot.cameras.at(0).folder);
    for (const auto& clip : shoot.cameras.at(0).clips)
        camera.clips.push_back(normalPath(clip));

    auto run = std::make_unique<SyncRun>();
    run->sync = std::make_unique<SessionSync>(StampSettings{}, std::vector{clock, lav}, std::vector{camera}, "Long");
    SessionSync& sync = *run->sync;
    sync.kestrelon = kestrelon;
    SyncRun* r = run.get();
    sync.onLog = [r](const std::string& line) {
        std::lock_guard lock(r->mutex);
        r->log.push_back(line);
    };
    // The lock ends before cancel() is called: the mutex is not recursive, so a report made from
    // inside cancel() would otherwise deadlock. The step is recognized by its exact text; if that
    // text changes, no cancellation happens and the cancelled-run test fails.
    sync.onProgress = [r, &sync, cancel](const std::string& text, double fraction) {
        {
            std::lock_guard lock(r->mutex);
            r->progress.emplace_back(text, fraction);
        }
        // Past the placement's own check: the run goes on and finishes.
        if (cancel == Cancel::whileLiningUp && text == "Lining up the master audio")
            sync.cancel();
    };
    run->result = sync.run();
    return run;
}

// Both runs use the same shoot and differ only in the switch, so a difference between their items
// comes from the pass. The raw pointers own the runs until the suite is torn down.
class SyncShoot : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        plain_ = runLongShoot(false).release();
        refined_ = runLongShoot(true).release();
    }
    static void TearDownTestSuite()
    {
        delete plain_;
        delete refined_;
    }
    static SyncRun* plain_;
    static SyncRun* refined_;
};

SyncRun* SyncShoot::plain_ = nullptr;
SyncRun* SyncShoot::refined_ = nullptr;

TEST_F(SyncShoot, TheDriftingLavalierGetsItsClockAndLandsOnItsTruePlace)
{
    const auto& shoot = longShoot();
    const PlacedAudio& before = plain_->item(shoot.recorder("Lav40").path);
    const PlacedAudio& lav = refined_->item(shoot.recorder("Lav40").path);
    ASSERT_TRUE(lav.speed) << lav.note;
    // Speed is a percentage and drift its inverse less one: 100 / 99.996 - 1 is about 40e-6. Over
    // the lavalier's 480 s that adds up to 19.2 ms, far above the tolerances below.
    const double drift = 100 / *lav.speed - 1;
    EXPECT_GE(drift, 39.5e-6);
    EXPECT_LE(drift, 40.5e-6);
    EXPECT_NE(lav.note.find(", clock +40.0 ppm (speed 99.99600%)"), std::string::npos) << lav.note;
    EXPECT_EQ(lav.piece, 0);
    ASSERT_TRUE(lav.content && lav.cutOut && lav.srcIn);
    const double fps = 25;
    // Where the lavalier's first and last sample truly lie, to a tenth of a millisecond.
    EXPECT_NEAR(*lav.content / fps, kDayStart + kLavFrom, 0.0001) << lav.note;
    EXPECT_NEAR(*lav.cutOut / fps, kDayStart + kLavTo, 0.0002) << lav.note;
    // The Part's formulas, from the place the sync gave it.
    EXPECT_EQ(lav.trueStart, *lav.content);
    EXPECT_EQ(*lav.srcIn, 0);
    // The item's length on the timeline is its media duration stretched by the drift. Both are in
    // frames, so fps cancels out, and the unrefined run supplies the duration.
    EXPECT_NEAR(*lav.cutOut, *lav.content + fps * (1 + drift) * before.mediaDuration / fps, 1e-6);
    EXPECT_EQ(lav.recordFrame, std::llround(lav.trueStart));
    EXPECT_EQ(lav.mediaDuration, before.mediaDuration);
    EXPECT_EQ(lav.method, before.method);
    EXPECT_EQ(lav.id.description().size(), 36u);

    // The log carries only the pass's part of the note, so whatever the placement wrote before it
    // is cut off for the comparison.
    const std::string logged = "LAV_001 (LAV_001.WAV): " + lav.note.substr(lav.note.find("Sample-accurate: "));
    EXPECT_NE(std::find(refined_->log.begin(), refined_->log.end(), logged), refined_->log.end()) << logged;
    const std::pair<std::string, double> step{"Sample-accurate 1 of 1: LAV_001.WAV", 0.95};
    EXPECT_NE(std::find(refined_->progress.begin(), refined_->progress.end(), step), refined_->progress.end());
    // The pass reports at 0.95, and the run still has to close with 1.0 after it.
    EXPECT_EQ(refined_->progress.back(), (std::pair<std::string, double>{"Done", 1.0}));
}

TEST_F(SyncShoot, TheClockRecorderIsLeftAsPlaced)
{
    const auto& url = longShoot().recorder("RecA").path;
    PlacedAudio clock = refined_->item(url);
    const PlacedAudio& before = plain_->item(url);
    EXPECT_EQ(clock.note.find("Sample-accurate"), std::string::npos) << clock.note;
    // The id differs from run to run, so it is copied over before the items are compared as a
    // whole; every other compared field must match.
    clock.id = before.id;
    EXPECT_EQ(clock, before);
    EXPECT_EQ(refined_->result.audio.size(), plain_->result.audio.size());
}

TEST_F(SyncShoot, WithTheSwitchOffOrACancelledRunThePassIsNotRun)
{
    EXPECT_FALSE(plain_->mentionsThePass());
    EXPECT_TRUE(refined_->mentionsThePass());
    // The cancellation comes after the placement has checked for it, so the run still ends with
    // "Done" and the same number of items, and only the pass is skipped.
    auto cancelled = runLongShoot(true, Cancel::whileLiningUp);
    EXPECT_FALSE(cancelled->mentionsThePass());
    EXPECT_EQ(cancelled->result.audio.size(), plain_->result.audio.size());
    EXPECT_EQ(cancelled->progress.back(), (std::pair<std::string, double>{"Done", 1.0}));
}

TEST_F(SyncShoot, WithoutTimecodeTheSoundReferenceIsTheClock)
{
    // Neither recorder has timecode: the longer one is the sound reference,
    // and the lavalier is measured against it.
    const auto& shoot = longShoot();
    // There is no absolute time to check against here, so the lavalier's place is tested as its
    // distance from the reference: 8 s, or 200 frames.
    auto run = runLongShoot(true, Cancel::never, "RecN");
    const PlacedAudio& reference = run->item(shoot.recorder("RecN").path);
    EXPECT_EQ(reference.method, "Sound reference (no timecode)");
    EXPECT_EQ(reference.note.find("Sample-accurate"), std::string::npos) << reference.note;
    const PlacedAudio& lav = run->item(shoot.recorder("Lav40").path);
    ASSERT_TRUE(lav.speed) << lav.note;
    EXPECT_NEAR(100 / *lav.speed - 1, 40e-6, 0.5e-6) << lav.note;
    ASSERT_TRUE(lav.content);
    // Its first sample lies 8 s after the reference's.
    EXPECT_NEAR((*lav.content - reference.trueStart) / 25, kLavFrom, 0.0001) << lav.note;
}

} // namespace
} // namespace kn
