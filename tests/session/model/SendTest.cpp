// Sending the timeline to DaVinci Resolve from the model: saving first, the
// confirmation, the import and its report, the failures, and the menu route
// with its wait. Resolve is the fake scripting module, reached through the
// driver that stands in for python3.

#include <cerrno>
#include <condition_variable>
#include <csignal>
#include <mutex>
#include <thread>

#include <QSignalSpy>

#include <gtest/gtest.h>

#include "FakeResolve.h"
#include "SessionHarness.h"
#include "session/resolve/ResolveFailure.h"
#include "support/Process.h"

namespace kn::test {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using ResolveBridge::AudioCheck;
using ResolveBridge::Outcome;
using ResolveBridge::VideoCheck;

const QString kAsking = QStringLiteral("Asking DaVinci Resolve which project is open…");
const QString kMenuLine = QStringLiteral("Resolve can't be reached from outside (normal for the free DaVinci Resolve). "
                                         "Ready for Resolve's Workspace → Scripts → Kestrelon - Bring In Synced "
                                         "Timeline.");
// The confirmation is this text, then a note on the frame rate if there is one, then kConfirmTail.
const QString kConfirmHead = QStringLiteral(
    "It is added to the project that is open in DaVinci Resolve as a new timeline, “Day 1 - synced”. Its clips go "
    "into a new bin of the same name, with a bin per camera and one for the audio. Nothing already in the project is "
    "changed.");
const QString kConfirmTail =
    QStringLiteral("\n\nWant it somewhere else? Open that project in Resolve first, then send again.");

// Three placed clips and one the sync left out on camera CamA, and one master
// file half a frame past 10:00:00:00.
SessionResult sendResult(FrameRate rate)
{
    SessionResult result = makeResult("Day 1", 3, 1);
    // The frame numbers below do not follow the rate. 900000 is 10:00:00:00 at 25 fps but
    // 10:25:00:00 at 24, so tests that check positions use 25.
    result.rate = rate;
    PlacedAudio master;
    master.trackName = "T1";
    master.url = "/shoot/Sound/T1.wav";
    master.channels = {0};
    master.mediaStart = 0;
    master.mediaDuration = 1000;
    // Half a frame later than recordFrame, which the log shows as "+0.50 fr" when the import lands
    // exactly.
    master.trueStart = 900000.5;
    master.recordFrame = 900000;
    master.bin = "Master Audio";
    result.audio.push_back(master);
    return result;
}

// A session with a finished sync, the fake Resolve as python3, the menu
// route's folders under a home of its own (with Resolve's folder there), a
// save panel that saves into "Out" and alerts that answer as told.
class Sending : public ::testing::Test {
protected:
    void SetUp() override
    {
        setSyncableSession(model(), h.dir().path());
        // Reads the fixture's result when a sync runs, so a test can change result and call sync
        // again to get a new one into the model.
        syncs = std::make_unique<FakeSyncs>(model(), [this](FakeRun&) { return result; });
        home = h.dir() / "home";
        places = ResolveBridge::HandoffPlaces::forHome(home);
        // Stands for a Resolve that has been opened once by this user. Without this folder the
        // menu route ends with "was not found" instead of posting a job.
        fs::create_directories(places.resolveFolder());
        fs::create_directories(h.dir() / "Out");
        model().resolveRoute().run = fake.options();
        model().resolveRoute().places = places;
        // Short, so the waits of 150 to 300 ms in the tests below span several polls.
        model().resolveRoute().pollInterval = 50ms;
        model().desktop().savePanel = [this](const QString&, const std::optional<fs::path>&, const QString&) {
            ++panels;
            return saveAnswer;
        };
        model().desktop().alert = [this](const SessionModel::Alert& alert) {
            // Recorded before duringAlert runs, so a test that acts from inside the alert already
            // finds it in the list.
            alerts.push_back(alert);
            if (duringAlert)
                duringAlert();
            return alertAnswer;
        };
        // Comes last, so the fake route and the desktop answers are in place before there is a
        // result to send.
        sync();
    }

    SessionModel& model() { return h.model(); }

    void sync()
    {
        model().startSync();
        // A failure here returns from sync alone and its caller goes on. When the caller is SetUp,
        // GoogleTest then skips the test body.
        ASSERT_TRUE(waitUntil([&] { return model().phase() == SessionModel::Phase::done; }));
    }

    // Sends and waits until the direct part has ended.
    void send(bool confirm)
    {
        // The scenario is written out before the start, because the fake runs as another process
        // and cannot see the test's object.
        fake.writeScenario();
        model().sendToResolve(confirm);
        // Covers the direct part alone. On the menu route sending ends here while
        // waitingForResolve stays true.
        EXPECT_TRUE(waitUntil([&] { return !model().sending(); }, 60s));
    }

    // The log lines written since `from` lines.
    std::vector<QString> logSince(size_t from)
    {
        const std::vector<QString> all = leveledLog(model());
        // The min keeps the start inside the vector should the log be shorter than from, and the
        // result is then empty.
        return {all.begin() + static_cast<std::ptrdiff_t>(std::min(from, all.size())), all.end()};
    }

    Json postedJob() { return Json::parse(readAll(places.handoffFolder / "job.json")); }

    // Runs the installed menu script as Resolve would, then lets the wait see its answer.
    bool answerFromMenu()
    {
        // The script is put there by the hand-off, so a send that took the menu route has to come
        // first.
        fake.runMenu(places.menuScriptFile(), home);
        // False means the model was still waiting after ten seconds.
        return waitUntil([&] { return !model().waitingForResolve(); }, 10s);
    }

    SessionHarness h;
    FakeResolve fake;
    // At 25 fps the master file sits on 10:00:00:00 and a half frame, as the expected log lines
    // say.
    SessionResult result = sendResult({25, 1});
    std::unique_ptr<FakeSyncs> syncs;
    fs::path home;
    ResolveBridge::HandoffPlaces places;
    // Uses h in its initialiser, so it has to be declared after it.
    std::optional<fs::path> saveAnswer = h.dir() / "Out" / "Day 1 - synced.otio";
    // Counts save panels, which tells a send that had to save first from one that used the earlier
    // file.
    int panels = 0;
    std::vector<SessionModel::Alert> alerts;
    // Index into the alert's buttons: 0 is "Add to Resolve", or "OK" on the menu route, and 1 is
    // "Cancel".
    int alertAnswer = 0;
    std::function<void()> duringAlert;
};

TEST_F(Sending, SavesANeverSavedResultFirstThenImportsAndReports)
{
    QSignalSpy sending(&model(), &SessionModel::sendingChanged);
    const size_t before = model().log().size();
    send(true);

    EXPECT_EQ(panels, 1);
    ASSERT_EQ(model().savedTo(), saveAnswer);
    const auto imports = fake.callsOf("ImportTimelineFromFile");
    ASSERT_EQ(imports.size(), 1u);
    // The file handed over is the user's saved one, not a temporary copy.
    EXPECT_EQ(imports[0].at("args").at(0), saveAnswer->string()) << "the saved file is what Resolve imports";

    ASSERT_EQ(alerts.size(), 1u);
    EXPECT_EQ(alerts[0].message, "Add the timeline to “Shoot”?");
    EXPECT_EQ(alerts[0].buttons, (std::vector<QString>{"Add to Resolve", "Cancel"}));

    const QString summary = "In Resolve: “Day 1 - synced” — 3 clips and 1 master tracks checked, all exactly in "
                            "place, sorted in bin “Day 1 - synced”.";
    // The order is part of the check: the save comes before Resolve is asked, the project is known
    // before the import begins, and the summary comes last because it is also the status text.
    EXPECT_EQ(logSince(before), (std::vector<QString>{
                                    "Timeline saved: " + QString::fromStdString(saveAnswer->string())
                                        + " (+ report Day 1 - synced.txt)",
                                    kAsking,
                                    "Importing into “Shoot”…",
                                    "A1 T1.wav: exact start 10:00:00:00 +0.50 fr",
                                    "V1 CamA: 3 of 3 clip(s), all in place",
                                    "Bin “Day 1 - synced”: 4 clips sorted into 2 bins",
                                    summary,
                                }));
    EXPECT_EQ(model().resolveStatus(), (SessionModel::ResolveStatus{summary, true}));
    EXPECT_FALSE(model().sending());
    EXPECT_FALSE(model().waitingForResolve());
    ASSERT_EQ(sending.count(), 2) << "on for the send, off at its end";

    // Saved now: the next send goes straight to Resolve, as a second timeline.
    fake.scenario["timelines"] = {"Day 1 - synced"};
    send(true);
    EXPECT_EQ(panels, 1);
    // The 34 characters reach just to the clip count, enough to see the new name and that three
    // clips were checked.
    EXPECT_EQ(model().resolveStatus()->text.left(34), "In Resolve: “Day 1 - synced 2” — 3");
}

TEST_F(Sending, EndsBeforeResolveWhenTheSaveIsCancelledOrFails)
{
    struct Case {
        std::optional<fs::path> answer;
        std::vector<QString> lines;
    };
    // The folder Gone is not made, so the save fails and the send has no file to go on with.
    const fs::path missing = h.dir() / "Gone" / "Day 1 - synced.otio";
    const std::vector<Case> cases = {
        {std::nullopt, {}},
        {missing, {"E: Could not save the timeline: "}},
    };
    for (const Case& c : cases) {
        saveAnswer = c.answer;
        QSignalSpy sending(&model(), &SessionModel::sendingChanged);
        QSignalSpy status(&model(), &SessionModel::resolveStatusChanged);
        const size_t before = model().log().size();
        // Called directly because no send is expected to start. The events run afterwards give a
        // wrongly started one time to show itself.
        model().sendToResolve(true);
        runEventsFor(100ms);
        const std::vector<QString> lines = logSince(before);
        // Has to hold before the loop, which indexes both lists by the same number.
        ASSERT_EQ(lines.size(), c.lines.size());
        for (size_t i = 0; i < lines.size(); ++i)
            EXPECT_TRUE(lines[i].startsWith(c.lines[i])) << lines[i].toStdString();
        EXPECT_EQ(sending.count(), 0);
        EXPECT_EQ(status.count(), 0);
        EXPECT_FALSE(model().savedTo().has_value());
        EXPECT_TRUE(fake.launch().is_null()) << "python3 was never started";
        EXPECT_TRUE(alerts.empty());
        // A failed save is told where the window says what sending is up to.
        EXPECT_EQ(model().saveFailure().isEmpty(), lines.empty());
        if (!lines.empty()) {
            EXPECT_EQ("E: " + model().saveFailure(), lines.back());
        }
    }
    EXPECT_EQ(panels, 2);
}

TEST_F(Sending, ATimelineSavedWhereResolveCannotBeToldOfItIsNotSentAndSaysWhy)
{
    // A Latin-1 folder: the job names the timeline to Resolve as UTF-8 text.
    const fs::path folder = h.dir() / ("Gr\xF6\xDF" "e");
    fs::create_directories(folder);
    saveAnswer = folder / "Day 1 - synced.otio";
    QSignalSpy sending(&model(), &SessionModel::sendingChanged);
    send(true);
    // The save itself works, because a timeline holds the names of its media and not of the folder
    // it is saved in. What fails is the step after it.
    ASSERT_EQ(model().savedTo(), saveAnswer) << "the timeline itself names no such file";
    const QString why = "\u201CDay 1 - synced.otio\u201D lies in a folder whose name is not valid UTF-8, which "
                        "DaVinci Resolve cannot be told of (in "
                        + QString::fromStdString(h.dir().path().string())
                        + "/Gr\uFFFD\uFFFDe). Save it elsewhere with Save Timeline\u2026, then send again.";
    // The message goes to the status although sending was not turned on, so the window has a
    // reason to show for a send that did not start.
    EXPECT_EQ(model().resolveStatus(), (SessionModel::ResolveStatus{why, false}));
    EXPECT_EQ(leveledLog(model()).back(), "E: Resolve: " + why);
    EXPECT_EQ(sending.count(), 0);
    EXPECT_TRUE(fake.launch().is_null()) << "python3 was never started";
    EXPECT_TRUE(alerts.empty());

    // Saved elsewhere, it goes.
    saveAnswer = h.dir() / "Out" / "Day 1 - synced.otio";
    model().saveTimeline(false);
    // Saving elsewhere moves savedTo, and the next send takes the file from there without another
    // panel.
    ASSERT_EQ(model().savedTo(), saveAnswer);
    send(true);
    ASSERT_TRUE(model().resolveStatus());
    EXPECT_TRUE(model().resolveStatus()->ok) << model().resolveStatus()->text.toStdString();
}

TEST_F(Sending, AFailedSaveIsToldUntilASendStartsOrItsOutcomeArrives)
{
    const auto failSave = [this] {
        // Treats the saved timeline as a folder, so it fails only once that file exists. The first
        // send below has to come before it.
        saveAnswer = h.dir() / "Out" / "Day 1 - synced.otio" / "inside a file.otio";
        model().saveTimeline(false);
        return !model().saveFailure().isEmpty();
    };
    send(false); // saved, and the outcome told
    ASSERT_TRUE(model().resolveStatus());
    ASSERT_TRUE(failSave());
    fake.scenario["noResolve"] = true;
    // The failed save left savedTo in place, so this send uses the earlier file and does not ask
    // for the unusable saveAnswer.
    send(false);
    EXPECT_TRUE(model().saveFailure().isEmpty()) << "a send started";
    ASSERT_TRUE(model().waitingForResolve());
    // While the menu script inside Resolve is awaited, a save fails again;
    // the script's answer is newer.
    ASSERT_TRUE(failSave());
    // The direct route had to fail, but the menu script runs inside Resolve and must find it, so
    // the knob goes before the script runs.
    fake.scenario.erase("noResolve");
    ASSERT_TRUE(answerFromMenu());
    ASSERT_TRUE(model().resolveStatus());
    EXPECT_TRUE(model().saveFailure().isEmpty()) << "the send's outcome arrived";
}

TEST_F(Sending, DoesNothingWithoutAResultOrWhileASendIsUnderWay)
{
    // A second send from inside the confirmation, while the first is on.
    duringAlert = [this] {
        EXPECT_TRUE(model().sending());
        // Must return without effect. A second send that did start would show below as more log
        // lines, another alert or another import.
        model().sendToResolve(false);
    };
    const size_t first = model().log().size();
    send(true);
    // Seven is one line each for the save, asking, importing, the audio track, the video track,
    // the bins and the summary.
    EXPECT_EQ(logSince(first).size(), 7u) << "the save, one send and its report";
    EXPECT_EQ(alerts.size(), 1u);
    EXPECT_EQ(fake.callsOf("ImportTimelineFromFile").size(), 1u);

    duringAlert = nullptr;
    model().setSteadyFirst(true); // an edit drops the result
    ASSERT_FALSE(model().result().has_value());
    const size_t before = model().log().size();
    QSignalSpy sending(&model(), &SessionModel::sendingChanged);
    model().sendToResolve(true);
    runEventsFor(50ms);
    EXPECT_EQ(model().log().size(), before);
    EXPECT_EQ(sending.count(), 0);
    // Still the one panel of the first send: without a result the model does not even ask where to
    // save.
    EXPECT_EQ(panels, 1);
}

TEST_F(Sending, ConfirmationNamesTheProjectAndNotesAnotherFrameRate)
{
    struct Case {
        const char* projectFps;
        std::vector<std::string> timelines;
        FrameRate rate;
        QString note;
    };
    const QString otherRate = "\n\nNote: this project runs at 24 fps and the timeline is 25 fps. For a new shoot, "
                              "create a new empty project in Resolve first.";
    // The note appears when the project's rate reads as a number more than 0.01 away: 29.97
    // against 30 differs by 0.03, while 23.976 against 24000/1001 differs by far less. Text that
    // is not a plain number, such as " 24" or "24 fps", gives no note. A project without timelines
    // takes over the timeline's rate, so its note says that instead, whatever its own rate is. The
    // project's rate is shown as it came, hence "24.000".
    const std::vector<Case> cases = {
        {"25", {"Edit"}, {25, 1}, ""},
        {"23.976", {"Edit"}, {24000, 1001}, ""}, // within 0.01 of 23.976023…
        {"24", {"Edit", "Rough"}, {25, 1}, otherRate},
        {"24.000", {"Edit"}, {25, 1}, "\n\nNote: this project runs at 24.000 fps and the timeline is 25 fps. For a "
                                      "new shoot, create a new empty project in Resolve first."},
        {"29.97", {"Edit"}, {30, 1}, "\n\nNote: this project runs at 29.97 fps and the timeline is 30 fps. For a "
                                     "new shoot, create a new empty project in Resolve first."},
        {"", {"Edit"}, {25, 1}, ""},
        {" 24", {"Edit"}, {25, 1}, ""},
        {"24 fps", {"Edit"}, {25, 1}, ""},
        {"24", {}, {25, 1}, "\n\nThe project has no timelines yet, so its frame rate is set to the timeline's (25 "
                            "fps)."},
        {"", {}, {24000, 1001}, "\n\nThe project has no timelines yet, so its frame rate is set to the timeline's "
                                "(23.976 fps)."},
    };
    // Cancelling ends each case before the import, so the cases differ in nothing but the question
    // asked.
    alertAnswer = 1; // "Cancel"
    for (const Case& c : cases) {
        SCOPED_TRACE(c.projectFps);
        result = sendResult(c.rate);
        // The new result has not been saved, so the send saves it again before it asks.
        sync(); // a new result, not saved yet
        fake.scenario["projectName"] = "Feature";
        fake.scenario["timelineFrameRate"] = c.projectFps;
        fake.scenario["timelines"] = c.timelines;
        alerts.clear();
        fake.clearCalls();
        QSignalSpy status(&model(), &SessionModel::resolveStatusChanged);
        send(true);

        ASSERT_EQ(alerts.size(), 1u);
        EXPECT_EQ(alerts[0].message, "Add the timeline to “Feature”?");
        EXPECT_EQ(alerts[0].informative, kConfirmHead + c.note + kConfirmTail);
        EXPECT_EQ(alerts[0].buttons, (std::vector<QString>{"Add to Resolve", "Cancel"}));
        EXPECT_EQ(leveledLog(model()).back(), "Sending to Resolve cancelled");
        // The line before the last. The vector is a temporary, but it lives until the comparison
        // is done.
        EXPECT_EQ(leveledLog(model()).end()[-2], kAsking);
        EXPECT_FALSE(model().resolveStatus().has_value());
        // The user's own cancel is logged but is no outcome, so the status stays empty and is not
        // signalled.
        EXPECT_EQ(status.count(), 0);
        EXPECT_TRUE(fake.callsOf("ImportTimelineFromFile").empty()) << "nothing was imported";
        EXPECT_FALSE(model().sending());
    }
}

TEST_F(Sending, AnUnsyncedFileWhoseNameIsNotUtf8IsLeftOutWithAWarningAndTheRestIsImported)
{
    result.clips.back().url = "/shoot/CamA/A4\xff.mov"; // the clip the sync left out
    // The changed clip reaches the model by way of a new result, as the fixture's result is read
    // when a sync runs.
    sync();
    const size_t before = model().log().size();
    send(true);
    ASSERT_EQ(alerts.size(), 1u) << "the user was asked";
    const std::vector<QString> lines = logSince(before);
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ(lines[1], "W: Not brought into Resolve, as its name is not valid UTF-8: /shoot/CamA/A4\uFFFD.mov");
    EXPECT_EQ(lines[2], kAsking);
    EXPECT_EQ(fake.callsOf("ImportTimelineFromFile").size(), 1u) << "the import ran";
    ASSERT_TRUE(model().resolveStatus().has_value());
    EXPECT_TRUE(model().resolveStatus()->ok) << model().resolveStatus()->text.toStdString();
    // ImportMedia is for files that are not in the timeline. The one left-out clip was dropped for
    // its name, so there was nothing to call it for.
    EXPECT_TRUE(fake.callsOf("ImportMedia").empty()) << "nothing else was left to import";
}

TEST_F(Sending, WithoutConfirmationShowsNoAlert)
{
    alertAnswer = 1; // would refuse, were it asked
    const size_t before = model().log().size();
    send(false);
    EXPECT_TRUE(alerts.empty());
    const std::vector<QString> lines = logSince(before);
    // Guards the indexes used just below.
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ(lines[1], kAsking);
    EXPECT_EQ(lines[2], "Importing into “Shoot”…");
    EXPECT_TRUE(model().resolveStatus()->ok);
}

TEST_F(Sending, ReportsItemsResolveDidNotPutInPlace)
{
    // Resolve puts audio on whole frames: the master file misses by half a frame.
    fake.scenario["snapWholeFrames"] = true;
    // Makes A2.mov land one frame late, at 900251 instead of 900250, while the other clips stay in
    // place.
    fake.scenario["landing"] = {{"A2.mov", 1}};
    const size_t before = model().log().size();
    send(false);
    const std::vector<QString> lines = logSince(before);
    // The seven lines of a send that goes well, plus the hint about frame boundaries.
    ASSERT_EQ(lines.size(), 8u);
    // Skips the lines for the save, asking and importing, which do not depend on where the items
    // land.
    EXPECT_EQ(std::vector<QString>(lines.begin() + 3, lines.end()),
              (std::vector<QString>{
                  "E: A1 T1.wav: NOT where it should be (wanted 10:00:00:00 +0.50 fr, is 10:00:00:00)",
                  "E: V1 CamA: 3 of 3 clip(s) — A2.mov at 900251, expected 900250",
                  "Bin “Day 1 - synced”: 4 clips sorted into 2 bins",
                  "E: In Resolve as “Day 1 - synced”, but some items are not where they should be. See the log.",
                  "W: If a master track sits on a whole frame: in Resolve, turn off “Align audio edits to frame "
                  "boundaries” (Preferences → User → Editing), delete the timeline and send again.",
              }));
    EXPECT_EQ(model().resolveStatus(),
              (SessionModel::ResolveStatus{
                  "In Resolve as “Day 1 - synced”, but some items are not where they should be. See the log.",
                  false}));
}

TEST(SessionSendReport, WritesEveryLineAt25Fps)
{
    SessionHarness h;
    SessionResult result = makeResult("Day 1", 1, 0);
    Outcome o;
    o.timeline = "Day 1 - synced";
    // In order: track, file, wanted frame, frame found, in place or not, and a note. At 25 fps
    // 90000 is 01:00:00:00, and 91000 is 40 seconds later. T2 is 0.0004 of a frame off, too little
    // to be shown. A found frame of -1 reads "missing". For an item in place the line shows the
    // frame found, so T4 has "+0.25 fr".
    o.audio = {
        {1, "T1.WAV", 90000, 90000.5, false, ""},
        {2, "T2.WAV", 90000, 90000.0004, true, ""},
        {3, "T3.WAV", 90010.37, -1, false, "start not trimmed"},
        {4, "T4.WAV", 91000, 91000.25, true, "ends where the file's sound ends"},
    };
    // In order: track, camera, clips expected, clips found, and those out of place. B is an error
    // by its count alone, 2 of 3, although nothing is listed. C has the right count and is an
    // error for its two listed clips.
    o.video = {
        {1, "A", 3, 3, {}},
        {2, "B", 3, 2, {}},
        {3, "C", 2, 2, {"C1.MOV at 90401, expected 90400", "C2.MOV at missing, expected 91000"}},
    };
    o.bin = "Day 1 - synced";
    // With a bin name set, this note becomes a plain line after the bin's name. Without one it is
    // logged as a warning.
    o.binNote = "7 clips sorted into 4 bins";
    h.model().reportResolveOutcome(o, result);
    const QString notInPlace =
        "In Resolve as “Day 1 - synced”, but some items are not where they should be. See the log.";
    EXPECT_EQ(leveledLog(h.model()),
              (std::vector<QString>{
                  "E: A1 T1.WAV: NOT where it should be (wanted 01:00:00:00, is 01:00:00:00 +0.50 fr)",
                  "A2 T2.WAV: exact start 01:00:00:00",
                  "E: A3 T3.WAV: NOT where it should be (wanted 01:00:00:10 +0.37 fr, is missing) — Sample-accurate: "
                  "start not trimmed",
                  "A4 T4.WAV: exact start 01:00:40:00 +0.25 fr — Sample-accurate: ends where the file's sound ends",
                  "V1 A: 3 of 3 clip(s), all in place",
                  "E: V2 B: 2 of 3 clip(s), all in place",
                  "E: V3 C: 2 of 2 clip(s) — C1.MOV at 90401, expected 90400; C2.MOV at missing, expected 91000",
                  "Bin “Day 1 - synced”: 7 clips sorted into 4 bins",
                  "E: " + notInPlace,
                  "W: If a master track sits on a whole frame: in Resolve, turn off “Align audio edits to frame "
                  "boundaries” (Preferences → User → Editing), delete the timeline and send again.",
              }));
    EXPECT_EQ(h.model().resolveStatus(), (SessionModel::ResolveStatus{notInPlace, false}));

    // Only the video is off: no hint about frame boundaries.
    SessionHarness h2;
    // It has no audio entries and no bin note, so no lines for them are expected either.
    Outcome videoOff;
    videoOff.timeline = "T";
    videoOff.video = {{1, "A", 5, 4, {}}};
    h2.model().reportResolveOutcome(videoOff, result);
    EXPECT_EQ(leveledLog(h2.model()),
              (std::vector<QString>{
                  "E: V1 A: 4 of 5 clip(s), all in place",
                  "E: In Resolve as “T”, but some items are not where they should be. See the log.",
              }));
}

TEST(SessionSendReport, SummarisesAnImportWithEverythingInPlace)
{
    struct Case {
        Outcome outcome;
        std::vector<QString> lines;
    };
    Outcome full;
    full.timeline = "Day 1 - synced";
    full.bin = "Day 1 - synced";
    full.video = {{1, "A", 4, 4, {}}, {2, "B", 6, 6, {}}};
    full.audio = {{1, "M1.WAV", 0, 0, true, ""}, {2, "M2.WAV", 0, 0, true, ""}, {3, "M3.WAV", 0, 0, true, ""}};
    // Same checks as full, but an empty bin name turns the note into a warning and takes "sorted
    // in bin" off the summary. The import still counts as ok, since sorting does not move a clip
    // on the timeline.
    Outcome noBin = full;
    noBin.bin = "";
    noBin.binNote = "Bins could not be made: cannot add bin A";
    // Nothing was checked, so nothing is out of place, and the outcome is ok with counts of 0.
    Outcome empty;
    empty.timeline = "?";
    const std::vector<Case> cases = {
        {full,
         {"A1 M1.WAV: exact start 00:00:00:00", "A2 M2.WAV: exact start 00:00:00:00",
          "A3 M3.WAV: exact start 00:00:00:00", "V1 A: 4 of 4 clip(s), all in place",
          "V2 B: 6 of 6 clip(s), all in place",
          "In Resolve: “Day 1 - synced” — 10 clips and 3 master tracks checked, all exactly in place, sorted in bin "
          "“Day 1 - synced”."}},
        {noBin,
         {"A1 M1.WAV: exact start 00:00:00:00", "A2 M2.WAV: exact start 00:00:00:00",
          "A3 M3.WAV: exact start 00:00:00:00", "V1 A: 4 of 4 clip(s), all in place",
          "V2 B: 6 of 6 clip(s), all in place", "W: Bins could not be made: cannot add bin A",
          "In Resolve: “Day 1 - synced” — 10 clips and 3 master tracks checked, all exactly in place."}},
        {empty, {"In Resolve: “?” — 0 clips and 0 master tracks checked, all exactly in place."}},
    };
    for (const Case& c : cases) {
        // A new harness per case, so the log holds just the lines of that case.
        SessionHarness h;
        h.model().reportResolveOutcome(c.outcome, makeResult("Day 1", 1, 0));
        EXPECT_EQ(leveledLog(h.model()), c.lines);
        ASSERT_TRUE(h.model().resolveStatus().has_value());
        EXPECT_EQ(h.model().resolveStatus()->text, c.lines.back());
        EXPECT_TRUE(h.model().resolveStatus()->ok);
    }
}

// The position is rounded before it is split into frame and fraction, so 90024.999 goes up to
// 90025 and reads 01:00:01:00 rather than showing a fraction of a whole frame. 2160025 frames at
// 25 fps are a day and one second, which wraps to 00:00:01:00. Below zero, not finite or too large
// for a 64-bit integer reads "missing". On a drop-frame timeline an hour has 107892 frames, so
// 1078920.5 is half a frame past 10:00:00;00.
TEST(SessionSendReport, TimecodeTextOfACheckedPosition)
{
    struct Case {
        double frame;
        FrameRate rate;
        QString text;
    };
    const double nan = std::nan("");
    const std::vector<Case> cases = {
        {90000, {25, 1}, "01:00:00:00"},
        {90000.5, {25, 1}, "01:00:00:00 +0.50 fr"},
        {90000.0004, {25, 1}, "01:00:00:00"},
        {90000.0006, {25, 1}, "01:00:00:00"},
        {90024.999, {25, 1}, "01:00:01:00"}, // rounds to the next frame, as the report shows it
        {0, {25, 1}, "00:00:00:00"},
        {0.37, {25, 1}, "00:00:00:00 +0.37 fr"},
        {25.0 * 86400 + 25, {25, 1}, "00:00:01:00"}, // a day wraps
        {86400, {24000, 1001}, "01:00:00:00"},       // counted at the nominal 24
        {-1, {25, 1}, "missing"},
        {-0.25, {25, 1}, "missing"},
        {nan, {25, 1}, "missing"},
        {INFINITY, {25, 1}, "missing"},
        {1e19, {25, 1}, "missing"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(SessionModel::checkTimecodeText(c.frame, c.rate), c.text) << c.frame;
    // On a drop-frame timeline, its labels.
    EXPECT_EQ(SessionModel::checkTimecodeText(1078920.5, {30000, 1001}, true), "10:00:00;00 +0.50 fr");
    // A missing position has no label, so the drop-frame choice makes no difference to it.
    EXPECT_EQ(SessionModel::checkTimecodeText(-1, {30000, 1001}, true), "missing");
}

TEST_F(Sending, ReportsEveryOtherFailureAndStaysOnTheDirectRoute)
{
    struct Case {
        const char* what;
        std::function<void()> arrange;
        QString description;
    };
    const auto failure = [](ResolveBridge::Failure f) { return QString::fromStdString(f.errorDescription()); };
    // A copy of the working options, because two of the cases change them and the next case has to
    // start from these.
    const ResolveBridge::RunOptions fakeOptions = model().resolveRoute().run;
    const std::vector<Case> cases = {
        {"no project", [&] { fake.scenario["noProject"] = true; }, failure(ResolveBridge::Failure::noProject())},
        {"import refused", [&] { fake.scenario["importTimelineFails"] = true; },
         failure(ResolveBridge::Failure::importFailed("Shoot"))},
        {"no python3", [&] { model().resolveRoute().run.pythonCandidates = {h.dir() / "no-python3"}; },
         failure(ResolveBridge::Failure::noPython())},
        {"script output", [&] { fake.scenario["emit"] = Json::array({Json::array({"err", "Traceback: boom\n"})}); },
         "Resolve scripting stopped: Traceback: boom"},
        {"run folder", [&] { model().resolveRoute().run.temporaryFolder = h.dir() / "no" / "tmp"; },
         QString::fromStdString((h.dir() / "no" / "tmp").string())},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Takes out what an earlier case may have set, so the failure seen is that of the current
        // case alone.
        fake.scenario.erase("noProject");
        fake.scenario.erase("importTimelineFails");
        fake.scenario.erase("emit");
        model().resolveRoute().run = fakeOptions;
        // Comes after both resets, which would otherwise undo it.
        c.arrange();
        const size_t before = model().log().size();
        send(false);
        const std::vector<QString> lines = logSince(before);
        ASSERT_FALSE(lines.empty());
        // Compares the beginning only, since the case with the missing run folder goes on with
        // more text after the path.
        EXPECT_TRUE(lines.back().startsWith("E: Resolve: " + c.description)) << lines.back().toStdString();
        ASSERT_TRUE(model().resolveStatus().has_value());
        EXPECT_EQ("E: Resolve: " + model().resolveStatus()->text, lines.back());
        EXPECT_FALSE(model().resolveStatus()->ok);
        EXPECT_FALSE(model().sending());
        EXPECT_FALSE(model().waitingForResolve());
        // These failures say something about Resolve or python3 that the menu would not help with,
        // so no job may be left waiting.
        EXPECT_FALSE(fs::exists(places.handoffFolder / "job.json")) << "no hand-off";
    }
}

TEST_F(Sending, TakesTheMenuRouteWhenResolveCannotBeReachedFromOutside)
{
    struct Case {
        const char* knob;
        Json value;
        bool confirm;
    };
    // Two ways of not reaching Resolve: the module finds no running program, or the module itself
    // cannot be imported. The first is sent with confirmation and the second without, so both
    // forms of the route are covered.
    for (const Case& c : {Case{"noResolve", true, true}, Case{"noModule", "import", false}}) {
        SCOPED_TRACE(c.knob);
        alerts.clear();
        fake.scenario[c.knob] = c.value;
        const size_t before = model().log().size();
        // Counts both changes of the round, on when the job is posted and off when the answer is
        // read.
        QSignalSpy waiting(&model(), &SessionModel::waitingForResolveChanged);
        send(c.confirm);

        // The job is posted and the menu script installed; the program waits.
        const Json job = postedJob();
        EXPECT_EQ(job.at("otio"), saveAnswer->string());
        EXPECT_EQ(job.at("name"), "Day 1");
        EXPECT_TRUE(fs::exists(places.menuScriptFile()));
        // Logged without an error mark, as needing the menu is a normal course and not a failure.
        EXPECT_EQ(logSince(before).back(), kMenuLine);
        EXPECT_TRUE(model().waitingForResolve());
        EXPECT_FALSE(model().sending());
        // In the second round the status still held the first round's summary, so a new send has
        // to clear it.
        EXPECT_FALSE(model().resolveStatus().has_value());
        if (c.confirm) {
            ASSERT_EQ(alerts.size(), 1u);
            EXPECT_EQ(alerts[0].message, "Bring the timeline in from DaVinci Resolve");
            EXPECT_EQ(alerts[0].informative,
                      "The timeline is ready. Finish in DaVinci Resolve:\n\n"
                      "1. Open the project the timeline should go into.\n"
                      "2. Choose Workspace → Scripts → Kestrelon - Bring In Synced Timeline.\n\n"
                      "It is added as a new timeline, “Day 1 - synced”, with its own bins, the audio on its exact "
                      "start and every clip checked. Nothing already in the project is changed. Kestrelon shows the "
                      "result here.\n\n"
                      "Not in the Scripts menu? Quit and reopen DaVinci Resolve once: it reads the menu when it "
                      "starts.\n\n"
                      "Why this step? The free DaVinci Resolve does not let other apps control it. With DaVinci "
                      "Resolve Studio, set Preferences → System → General → “External scripting using” to Local, and "
                      "Send to DaVinci Resolve does it all in one step.");
            EXPECT_EQ(alerts[0].buttons, std::vector<QString>{"OK"});
        } else {
            EXPECT_TRUE(alerts.empty());
        }
        // About three polls without an answer, which must leave the wait as it is.
        runEventsFor(150ms);
        EXPECT_TRUE(model().waitingForResolve()) << "no answer yet";

        // The user runs the menu entry inside Resolve.
        fake.scenario.erase(c.knob);
        // The script imports inside Resolve and writes its answer, which the next poll picks up.
        ASSERT_TRUE(answerFromMenu());
        const QString summary = "In Resolve: “Day 1 - synced” — 3 clips and 1 master tracks checked, all exactly in "
                                "place, sorted in bin “Day 1 - synced”.";
        EXPECT_EQ(model().resolveStatus(), (SessionModel::ResolveStatus{summary, true}));
        EXPECT_EQ(leveledLog(model()).back(), summary);
        // The report is four lines long here, audio, video, bins and summary, so the fourth from
        // the end is its first.
        EXPECT_EQ(leveledLog(model()).end()[-4], "A1 T1.wav: exact start 10:00:00:00 +0.50 fr");
        EXPECT_FALSE(model().waitingForResolve());
        EXPECT_EQ(waiting.count(), 2);
    }
}

TEST_F(Sending, ReportsAnErrorTheMenuScriptAnswers)
{
    fake.scenario["noResolve"] = true;
    send(false);
    ASSERT_TRUE(model().waitingForResolve());
    fake.scenario.erase("noResolve");
    // The script now reaches Resolve but finds no open project, so its answer carries an error
    // instead of checked items.
    fake.scenario["noProject"] = true;
    ASSERT_TRUE(answerFromMenu());
    const QString text = QString::fromStdString(ResolveBridge::Failure::noProject().errorDescription());
    EXPECT_EQ(model().resolveStatus(), (SessionModel::ResolveStatus{text, false}));
    // The log puts "Resolve: " before the text and the status does not, the same split as for a
    // failure on the direct route.
    EXPECT_EQ(leveledLog(model()).back(), "E: Resolve: " + text);
}

TEST_F(Sending, ReportsAHandOffThatCannotBeMade)
{
    fake.scenario["noResolve"] = true;

    // Resolve never ran for this user: no menu script will take the job, so
    // none is left behind (a Resolve installed later would import it unasked).
    fs::remove_all(places.resolveFolder());
    send(false);
    const QString notFound = "DaVinci Resolve was not found on this computer. Install it and open it once, then "
                             "send again. Or use Save Timeline… and in Resolve choose File → Import → Timeline.";
    // The text is logged without the "Resolve: " prefix that the other failures have, because
    // Resolve said nothing here.
    EXPECT_EQ(leveledLog(model()).back(), "E: " + notFound);
    EXPECT_EQ(model().resolveStatus(), (SessionModel::ResolveStatus{notFound, false}));
    EXPECT_FALSE(fs::exists(places.handoffFolder / "job.json"));
    // Not even an empty folder may stay, so the hand-off leaves no trace in the user's home.
    EXPECT_FALSE(fs::exists(places.handoffFolder));
    EXPECT_FALSE(fs::exists(places.menuScriptFolder));
    EXPECT_FALSE(model().waitingForResolve());
    EXPECT_FALSE(model().sending());

    // The hand-off folder cannot be made: a file is in the way.
    fs::remove_all(places.handoffFolder);
    // A plain file under the folder's name makes creating the folder fail, whoever runs the test,
    // where permissions would not stop root.
    writeAll(places.handoffFolder, "not a folder");
    send(false);
    const QString line = leveledLog(model()).back();
    EXPECT_TRUE(line.startsWith("E: Could not prepare the timeline for Resolve: ")) << line.toStdString();
    EXPECT_EQ("E: " + model().resolveStatus()->text, line);
    EXPECT_FALSE(model().resolveStatus()->ok);
    EXPECT_FALSE(model().waitingForResolve());
    EXPECT_FALSE(model().sending());
}

TEST_F(Sending, AnEditEndsTheWaitAndItsAnswerIsNeverRead)
{
    fake.scenario["noResolve"] = true;
    send(false);
    ASSERT_TRUE(model().waitingForResolve());
    // Kept from the first job, because the second send overwrites job.json.
    const std::string oldId = postedJob().at("id").get<std::string>();

    // A new send ends the old wait and posts a job of its own.
    send(false);
    ASSERT_TRUE(model().waitingForResolve());
    const std::string newId = postedJob().at("id").get<std::string>();
    EXPECT_NE(newId, oldId);
    // Looks like a finished answer in every way but the id, and the id is what ties an answer to
    // its job.
    writeAll(places.handoffFolder / "result.json", Json{{"id", oldId}, {"project", "Shoot"}}.dump());
    // Several polls, so the answer has surely been looked at and turned down before the check.
    runEventsFor(200ms);
    EXPECT_TRUE(model().waitingForResolve()) << "an answer to the old job is not this one's";
    EXPECT_FALSE(model().resolveStatus().has_value());

    model().setSteadyFirst(false);
    EXPECT_FALSE(model().waitingForResolve());
    // Taken after the edit, so just what comes later counts.
    const size_t before = model().log().size();
    fake.scenario.erase("noResolve");
    fake.runMenu(places.menuScriptFile(), home);
    // Shows that a matching answer is on disk. Otherwise the silence checked below might mean no
    // more than that the script had failed.
    ASSERT_TRUE(ResolveBridge::readResult(newId, places).has_value()) << "the answer is there";
    runEventsFor(300ms);
    EXPECT_EQ(model().log().size(), before) << "and nobody reads it";
    EXPECT_FALSE(model().resolveStatus().has_value());
    EXPECT_FALSE(model().waitingForResolve());
}

TEST_F(Sending, StopsWaitingAtTheDeadlineWithoutAWord)
{
    // Four hours by the model's clock.
    auto time = SessionModel::Clock::now();
    // Set before the send, so the deadline is reckoned from this clock. The lambda refers to the
    // local variable, and adding to it moves the model's time on.
    model().desktop().now = [&] { return time; };
    fake.scenario["noResolve"] = true;
    send(false);
    ASSERT_TRUE(model().waitingForResolve());
    const size_t before = model().log().size();
    // One second short of four hours, which are 14400 seconds, so the wait must still be on.
    time += 14399s;
    runEventsFor(150ms);
    EXPECT_TRUE(model().waitingForResolve());
    // Brings the time to the limit exactly, and reaching it is enough to end the wait.
    time += 1s;
    EXPECT_TRUE(waitUntil([&] { return !model().waitingForResolve(); }, 5s));
    EXPECT_EQ(model().log().size(), before);
    EXPECT_FALSE(model().resolveStatus().has_value());

    // A shorter limit, by the real clock.
    model().desktop().now = [] { return SessionModel::Clock::now(); };
    model().resolveRoute().waitLimit = 300ms;
    send(false);
    ASSERT_TRUE(model().waitingForResolve());
    const auto start = std::chrono::steady_clock::now();
    EXPECT_TRUE(waitUntil([&] { return !model().waitingForResolve(); }, 10s));
    // Measured from after send returned, when the wait had already begun, so the bound is somewhat
    // below the 300 ms limit.
    EXPECT_GE(std::chrono::steady_clock::now() - start, 200ms);
    EXPECT_FALSE(model().resolveStatus().has_value());
}

// The id of the python3 of the send under way, once it has started.
pid_t launchedPython(const FakeResolve& fake)
{
    pid_t pid = 0;
    // The result is not looked at: if python3 has not started within 30 seconds the function
    // returns 0, and the caller has to check for that.
    waitUntil(
        [&] {
            try {
                // The launch file may be read while it is half written, and parsing then throws.
                // The catch turns that into another try.
                const Json launch = fake.launch();
                pid = launch.is_object() ? launch.at("pid").get<pid_t>() : 0;
            } catch (const std::exception&) {
                pid = 0; // still being written
            }
            return pid > 0;
        },
        30s);
    return pid;
}

bool gone(pid_t pid)
{
    // Signal 0 sends nothing and just asks whether the process exists. One that has ended but was
    // not reaped still exists, so ESRCH means killed and reaped, while another error does not
    // count.
    return waitUntil([&] { return ::kill(pid, 0) != 0 && errno == ESRCH; }, 10s);
}

TEST_F(Sending, CancelEndsASendThatHangsAtOnceAndANewOneCanStart)
{
    fake.scenario["hang"] = true;
    // Something python3 started holds its output open for a minute.
    fake.scenario["detach"] = 60;
    fake.scenario["detached"] = (h.dir() / "detached").string();
    fake.writeScenario();
    // Not through send, which would wait for the end of a send that does not end.
    model().sendToResolve(false);
    ASSERT_TRUE(model().sending());
    const pid_t python = launchedPython(fake);
    // To kill, a pid of 0 means the test's own process group, so it must not reach the calls
    // below.
    ASSERT_GT(python, 0);
    const size_t before = model().log().size();

    QSignalSpy sending(&model(), &SessionModel::sendingChanged);
    model().cancelSend();
    // Checked before any events run, so cancelSend has to turn sending off itself and not leave it
    // to the process's end.
    EXPECT_FALSE(model().sending());
    EXPECT_EQ(sending.count(), 1);
    EXPECT_EQ(logSince(before), std::vector<QString>{"Sending to Resolve cancelled"});
    EXPECT_TRUE(gone(python)) << "python3 was killed";
    // Time for the killed process's late output or end to arrive, which must add no line and no
    // status.
    runEventsFor(300ms);
    EXPECT_EQ(logSince(before).size(), 1u) << "nothing more of the cancelled send";
    EXPECT_FALSE(model().resolveStatus().has_value());
    EXPECT_FALSE(model().waitingForResolve());
    EXPECT_TRUE(waitUntil([&] { return fs::is_empty(fake.temporaryFolder()); }, 10s)) << "its run folder is gone";
    // The detached process is not ended by the cancel, so the test does that itself. An empty file
    // means it did not get as far as writing its id.
    if (const std::string held = readAll(h.dir() / "detached"); !held.empty())
        ::kill(std::stoi(held), SIGKILL);

    // Cancelling with nothing under way does nothing.
    model().cancelSend();
    // Still the one line of the first cancel.
    EXPECT_EQ(logSince(before).size(), 1u);

    fake.scenario.erase("hang");
    fake.scenario.erase("detach");
    send(false);
    ASSERT_TRUE(model().resolveStatus().has_value());
    EXPECT_TRUE(model().resolveStatus()->ok) << model().resolveStatus()->text.toStdString();
}

TEST_F(Sending, AProbeResolveDoesNotAnswerEndsInOneLine)
{
    // A python3 that starts at once (so it has told its id before the limit,
    // however busy the machine) and never answers.
    const fs::path stuck = h.dir() / "stuck";
    // The shell writes its own id, then exec turns it into sleep under that same id, so ending the
    // written id ends the sleep as well.
    writeAll(stuck, "#!/bin/sh\necho $$ > \"" + (h.dir() / "stuck.pid").string() + "\"\nexec sleep 60\n");
    fs::permissions(stuck, fs::perms::owner_all);
    model().resolveRoute().run.pythonCandidates = {stuck};
    // Long enough for the script to write its id, and short for the test. The message repeats the
    // number as "2 s".
    model().resolveRoute().run.probeTimeLimit = 2s;
    const size_t before = model().log().size();
    send(true);
    const QString text = "DaVinci Resolve did not answer within 2 s. If a window is open in Resolve, close it, then "
                         "send again.";
    const std::vector<QString> lines = logSince(before);
    // The save, the question to Resolve and one error. A killed process must not add an error of
    // its own.
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_TRUE(lines[0].startsWith("Timeline saved: ")) << lines[0].toStdString();
    EXPECT_EQ(lines[1], kAsking);
    EXPECT_EQ(lines[2], "E: Resolve: " + text) << lines[2].toStdString();
    EXPECT_EQ(model().resolveStatus(), (SessionModel::ResolveStatus{text, false}));
    EXPECT_TRUE(alerts.empty()) << "nothing to confirm";
    EXPECT_TRUE(gone(std::stoi(readAll(h.dir() / "stuck.pid"))));
    // No answer is not the same as not reachable, so the send must not fall back to the menu
    // route.
    EXPECT_FALSE(fs::exists(places.handoffFolder / "job.json")) << "no hand-off";
}

TEST_F(Sending, QuittingKillsAPython3ThatNeverEnds)
{
    fake.scenario["hang"] = true;
    fake.writeScenario();
    model().sendToResolve(false);
    ASSERT_TRUE(model().sending());
    int pid = 0;
    // The same polling as in launchedPython, but here a python3 that does not start ends the test
    // at once.
    ASSERT_TRUE(waitUntil(
        [&] {
            try {
                const Json launch = fake.launch();
                pid = launch.is_object() ? launch.at("pid").get<int>() : 0;
            } catch (const std::exception&) {
                pid = 0; // still being written
            }
            return pid > 0;
        },
        30s));
    // Makes sure there is a live process to end, or its absence after quitting would prove
    // nothing.
    ASSERT_EQ(::kill(pid, 0), 0) << "python3 runs";

    // Should the model wait for python3 instead of ending it, the watchdog
    // ends it after a while, so the test fails instead of hanging.
    std::mutex lock;
    std::condition_variable quit;
    bool quitted = false;
    bool watchdogKilled = false;
    std::thread watchdog([&] {
        std::unique_lock guard(lock);
        // False when the 20 seconds pass with quitted still false. Killing python3 then lets a
        // waiting reset return, and the flag makes the test fail.
        if (!quit.wait_for(guard, 20s, [&] { return quitted; })) {
            watchdogKilled = true;
            ::kill(pid, SIGKILL);
        }
    });
    // Destroys the harness and the model while the send is on. model() cannot be used after this.
    h.reset(); // the program quits
    {
        std::lock_guard guard(lock);
        // Changed under the lock, so the watchdog cannot miss it between testing the flag and
        // going to sleep.
        quitted = true;
    }
    quit.notify_all();
    watchdog.join();
    // Read without the lock, which the join makes fine: the watchdog has ended.
    EXPECT_FALSE(watchdogKilled) << "the model waited for python3 to end by itself";
    // Cleared first, so the ESRCH below can come from this call alone.
    errno = 0;
    // No waiting here, unlike in gone: the process has to be dead and reaped by the time reset
    // returns, as a program that quits gets no later chance.
    EXPECT_EQ(::kill(pid, 0), -1);
    EXPECT_EQ(errno, ESRCH) << "killed and reaped";
    EXPECT_TRUE(fs::is_empty(fake.temporaryFolder())) << "the run folder is gone";
}

} // namespace
} // namespace kn::test
