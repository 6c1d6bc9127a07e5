// The session model with the real sync, on the generated session shoot: the
// intake of the whole shoot folder, the automatic master audio, the run's
// lines and end, saving its timeline, Cancel, and quitting during a run.

#include <fstream>
#include <regex>

#include <gtest/gtest.h>

#include "SessionHarness.h"
#include "core/text/Json.h"
#include "session/model/SessionSyncRun.h"
#include "support/ShootGenerator.h"

namespace kn::test {
namespace {

namespace fs = std::filesystem;

// A session of the whole standard shoot, linked to a stamp model.
void addShoot(SessionHarness& h)
{
    // add() has taken the files in when it returns; the tests read the lists or start a sync right
    // after.
    h.model().add({sharedSessionShoot().folder});
}

// Throws instead of asserting because gtest's fatal assertions need a void function. No sync and a
// sync of another type both end in the throw. The caller gets no ownership, so the reference is
// good only while the run exists.
SessionSyncRun& realRun(SessionModel& model)
{
    auto* run = dynamic_cast<SessionSyncRun*>(model.sync().get());
    if (!run)
        throw std::runtime_error("the model did not make the real sync");
    return *run;
}

TEST(SessionModelShoot, TakesTheShootFolderAndPicksTheTimecodeRecorder)
{
    SessionHarness h;
    addShoot(h);
    const SessionShoot& shoot = sharedSessionShoot();

    std::vector<std::string> files;
    // The folder is part of the label because two of the files are both called LAV_001.WAV. The
    // suffix also lets one comparison show that RecB alone is marked as master audio.
    for (const SessionMaster& m : h.model().masters())
        files.push_back(m.url.parent_path().filename().string() + "/" + m.url.filename().string() +
                        (m.isReference() ? " (master)" : ""));
    EXPECT_EQ(files, (std::vector<std::string>{"Lav/LAV_001.WAV", "Lav40/LAV_001.WAV", "RecA/T001.WAV",
                                               "RecB/T001.WAV (master)"}))
        << "one file each: the longer take wins";
    EXPECT_EQ(cameraNames(h.model()), (std::vector<QString>{"CamA", "CamB", "CamC"}));
    EXPECT_EQ(h.model().cameras().front().clips.size(), 4u);
    EXPECT_EQ(h.model().name(), QString::fromStdString(shoot.folder.filename().string()));
    // leveledLog() marks warnings and errors, so this also proves that the intake raised neither.
    EXPECT_EQ(leveledLog(h.model()), std::vector<QString>{"Added 4 audio file(s) and 3 camera folder(s)"});

    const auto& info = h.model().masterInfo();
    EXPECT_EQ(info.at(shoot.recorder("RecA").path), (MasterInfo{"10:00:00:00", "50.0 s", "6 ch"}));
    EXPECT_EQ(info.at(shoot.recorder("RecB").path).channels, "2 ch");
    EXPECT_EQ(info.at(shoot.recorder("Lav").path), (MasterInfo{"no timecode", "40.0 s", "mono"}));
    EXPECT_FALSE(h.model().referenceWithoutTimecode());
}

TEST(SessionModelShoot, RunsTheRealSyncAndSavesItsTimeline)
{
    SessionHarness h;
    addShoot(h);
    h.model().startSync();
    ASSERT_EQ(h.model().phase(), SessionModel::Phase::running);
    // Waits for the phase to leave running rather than to reach done, so a failed sync ends the
    // wait at once and the next line prints its message.
    ASSERT_TRUE(waitUntil([&] { return h.model().phase() != SessionModel::Phase::running; }, std::chrono::minutes(5)));
    ASSERT_EQ(h.model().phase(), SessionModel::Phase::done) << h.model().message().toStdString();

    EXPECT_EQ(h.model().progress(), 1.0);
    EXPECT_EQ(h.model().phaseName(), "Done");
    ASSERT_TRUE(h.model().result());
    EXPECT_EQ(h.model().result()->name, sharedSessionShoot().folder.filename().string());
    EXPECT_EQ(h.model().result()->rate, (FrameRate{25, 1}));

    const auto log = logTexts(h.model());
    ASSERT_GE(log.size(), 3u);
    EXPECT_EQ(log[0], "Sync started: 4 audio file(s), 3 camera(s), 8 clip(s). Nothing is written to any media file.");
    EXPECT_EQ(log[1], "8 camera clip(s) in 3 camera(s), timeline at 25 fps; LTC timecode audio found on 1 clip(s)")
        << "the run's own lines follow";
    // The number of lines between the opening and the summary is left open, so the summary is
    // searched by its start and its full form checked afterwards.
    const auto summary = std::find_if(log.begin(), log.end(),
                                      [](const QString& l) { return l.startsWith("Sync finished in "); });
    ASSERT_NE(summary, log.end());
    const std::regex summaryForm(R"(Sync finished in \d+ s: \d+ of \d+ clips placed)");
    EXPECT_TRUE(std::regex_match(summary->toStdString(), summaryForm))
        << summary->toStdString();
    ASSERT_FALSE(h.activityLines().empty());
    // Compared before writeTimeline(), as log is a copy taken earlier and saving may add lines.
    EXPECT_EQ(h.activityLines().back().text, QStringLiteral("[Timeline] ") + log.back());

    const fs::path target = h.dir() / "Out" / "shoot - synced.otio";
    fs::create_directories(target.parent_path());
    h.model().writeTimeline(*h.model().result(), target, false);
    ASSERT_EQ(h.model().savedTo(), target) << logTexts(h.model()).back().toStdString();
    std::ifstream file(target);
    const Json timeline = Json::parse(file);
    EXPECT_EQ(timeline.at("OTIO_SCHEMA"), "Timeline.1");
    EXPECT_TRUE(fs::is_regular_file(h.dir() / "Out" / "shoot - synced.txt"));
}

TEST(SessionModelShoot, CancelStopsTheRunAndItsEngine)
{
    SessionHarness h;
    addShoot(h);
    h.model().startSync();
    // Made on the run's own thread, once it starts.
    SessionSyncRun& run = realRun(h.model());
    // The pointer is null until the run's thread has made the object, so it is read through only
    // after the wait; the engine below follows the same pattern.
    ASSERT_TRUE(waitUntil([&] { return run.sessionSync() != nullptr; }, std::chrono::minutes(2)));
    SessionSync& sync = *run.sessionSync();
    // Once the engine works, Cancel reaches it too.
    ASSERT_TRUE(waitUntil([&] { return sync.engine() != nullptr; }, std::chrono::minutes(2)));
    h.model().cancelSync();
    // No wait stands between cancelSync() and these checks: both flags have to be set by the time
    // it returns. The end of the run comes later and is waited for separately.
    EXPECT_TRUE(sync.cancelled.load());
    EXPECT_TRUE(sync.engine()->cancelled.load());
    ASSERT_TRUE(waitUntil([&] { return h.model().phase() != SessionModel::Phase::running; }, std::chrono::minutes(2)));

    EXPECT_EQ(h.model().phase(), SessionModel::Phase::failed);
    EXPECT_EQ(h.model().message(), "Cancelled");
    EXPECT_EQ(leveledLog(h.model()).back(), "E: Sync stopped: Cancelled");
    EXPECT_FALSE(h.model().result());
}

TEST(SessionModelShoot, QuittingDuringARunStopsItAndWaits)
{
    SessionHarness h;
    addShoot(h);
    h.model().startSync();
    // Progress above zero shows that the run has begun its work, so quitting meets a busy thread.
    ASSERT_TRUE(waitUntil([&] { return h.model().progress() > 0; }, std::chrono::minutes(2)));
    const auto start = std::chrono::steady_clock::now();
    h.reset(); // cancels the run and joins its thread
    // The time includes the join, so a run that ignored the cancel and worked on for long would
    // exceed the bound. From here h.model() must not be called, since it dereferences the pointer
    // that reset() cleared.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30));
    runEventsFor(std::chrono::milliseconds(50)); // late lines and the end are dropped
}

} // namespace
} // namespace kn::test
