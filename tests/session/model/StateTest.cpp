// The session model's fields, the two remembered switches, the clock choice
// and the steps every edit ends with, and the session log.

#include <fstream>
#include <functional>
#include <memory>

#include <QScopeGuard>
#include <QSettings>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include "SessionHarness.h"
#include "support/Gate.h"

namespace kn::test {
namespace {

// A finished sync, so that there is a result for edits to drop.
std::unique_ptr<FakeSyncs> finishSync(SessionHarness& h)
{
    // Lists that are already filled stay as they are, so a second call keeps the ids that a clock
    // choice may name.
    if (h.model().masters().empty())
        setSyncableSession(h.model(), h.dir().path());
    auto syncs = std::make_unique<FakeSyncs>(h.model(), [](FakeRun&) { return makeResult("Day 1", 2, 0); });
    h.model().startSync();
    EXPECT_TRUE(waitUntil([&] { return h.model().phase() == SessionModel::Phase::done; }));
    return syncs;
}

void writeSettings(const std::filesystem::path& file, const std::string& text)
{
    std::ofstream(file) << text;
}

TEST(SessionState, StartsWithItsDefaultsAndRemovesTheOldSessionEntry)
{
    TempDir dir;
    const auto file = dir / "Kestrelon.conf";
    // The mode entry is the control: it must survive the removal of session.
    writeSettings(file, "[General]\nsession=\"{\\\"masters\\\": []}\"\nmode=0\n");
    SettingsStore settings(QString::fromStdString(file.string()));
    ActivityLog activityLog(dir / "Logs");
    SessionModel model(settings, activityLog);

    EXPECT_TRUE(model.steadyFirst());
    EXPECT_FALSE(model.kestrelon());
    EXPECT_EQ(model.clock(), ClockChoice::master());
    EXPECT_EQ(model.phase(), SessionModel::Phase::setup);
    EXPECT_TRUE(model.persist());
    EXPECT_TRUE(model.name().isEmpty());
    EXPECT_TRUE(model.log().empty());
    EXPECT_FALSE(model.result());
    EXPECT_FALSE(model.sending());
    EXPECT_FALSE(model.waitingForResolve());

    // The checks above only read, so the removal seen here was made while the model was
    // constructed. A separate QSettings looks at the stored entries themselves.
    QSettings stored(QString::fromStdString(file.string()), QSettings::IniFormat);
    EXPECT_FALSE(stored.contains("session"));
    EXPECT_TRUE(stored.contains("mode")) << "only the stale entry goes";
}

TEST(SessionState, ReadsTheSwitchesStrictly)
{
    // Only a stored true or false counts; anything else is as if absent
    // (steadyFirst then on, kestrelon off).
    struct Case {
        std::string stored;
        bool steadyFirst;
        bool kestrelon;
    };
    // The rejected rows are chosen to tell strict from lenient reading: 0 and 1 read as booleans
    // would give false and true, while the row expects the defaults true and false.
    const std::vector<Case> cases = {
        {"steadyFirst=true\nkestrelon=true\n", true, true},
        {"steadyFirst=false\nkestrelon=false\n", false, false},
        {"steadyFirst=0\nkestrelon=1\n", true, false},
        {"steadyFirst=FALSE\nkestrelon=yes\n", true, false},
        {"steadyFirst=no\nkestrelon=TRUE\n", true, false},
        {"steadyFirst=\nkestrelon=\n", true, false},
        {"steadyFirst=@Invalid()\nkestrelon=2\n", true, false},
    };
    for (const Case& c : cases) {
        TempDir dir;
        writeSettings(dir / "Kestrelon.conf", "[General]\n" + c.stored);
        SettingsStore settings(QString::fromStdString((dir / "Kestrelon.conf").string()));
        ActivityLog activityLog(dir / "Logs");
        SessionModel model(settings, activityLog);
        EXPECT_EQ(model.steadyFirst(), c.steadyFirst) << c.stored;
        EXPECT_EQ(model.kestrelon(), c.kestrelon) << c.stored;
    }
}

TEST(SessionState, RemembersTheSwitchesOnlyWhilePersisting)
{
    SessionHarness h;
    // Both values are the opposite of the defaults, so finding them in the second model shows that
    // they came from the file.
    h.model().setSteadyFirst(false);
    h.model().setKestrelon(true);
    auto again = h.makeModel();
    EXPECT_FALSE(again->steadyFirst());
    EXPECT_TRUE(again->kestrelon());

    // From here the setters change this model alone. The values set next are the defaults again,
    // so a third model still showing false and true proves that the file was left untouched.
    again->setPersist(false);
    again->setSteadyFirst(true);
    again->setKestrelon(false);
    EXPECT_TRUE(again->steadyFirst());
    EXPECT_FALSE(again->kestrelon());
    auto third = h.makeModel();
    EXPECT_FALSE(third->steadyFirst()) << "not written while not persisting";
    EXPECT_TRUE(third->kestrelon());
}

TEST(SessionState, ClockDropsTheResultOnlyWhenItChanges)
{
    SessionHarness h;
    auto syncs = finishSync(h);
    QSignalSpy clockChanged(&h.model(), &SessionModel::clockChanged);

    // The model already has this choice, and an equal choice changes nothing: no signal, and the
    // result stays.
    h.model().setClock(ClockChoice::master());
    EXPECT_EQ(h.model().phase(), SessionModel::Phase::done);
    EXPECT_TRUE(h.model().result());
    EXPECT_EQ(clockChanged.count(), 0);

    h.model().setClock(ClockChoice::oneHour());
    EXPECT_EQ(clockChanged.count(), 1);
    EXPECT_EQ(h.model().phase(), SessionModel::Phase::setup);
    EXPECT_FALSE(h.model().result());
}

TEST(SessionState, SteadyFirstAlwaysDropsTheResultAndKestrelonNever)
{
    SessionHarness h;
    auto syncs = finishSync(h);
    // A real change from false to true, so the kept result is not due to an unchanged value.
    h.model().setKestrelon(true);
    EXPECT_EQ(h.model().phase(), SessionModel::Phase::done);
    EXPECT_TRUE(h.model().result());

    // Unlike setClock(), this setter acts even when the value stays the same: setting true over
    // true takes the phase from done back to setup.
    h.model().setSteadyFirst(h.model().steadyFirst()); // the value it has
    EXPECT_EQ(h.model().phase(), SessionModel::Phase::setup);
    EXPECT_FALSE(h.model().result());
}

TEST(SessionState, ClockNamingAGoneCameraTurnsToTheMasterAudio)
{
    SessionHarness h;
    auto syncs = finishSync(h);
    const Uuid camera = h.model().cameras().front().id;
    // Changing the clock drops the result, so a second sync is run to give the removal a result to
    // drop. finishSync() leaves the filled lists alone, which keeps the camera's id valid.
    h.model().setClock(ClockChoice::camera(camera));
    syncs.reset();
    syncs = finishSync(h);
    ASSERT_EQ(h.model().clock(), ClockChoice::camera(camera));

    h.model().removeCameras(camera);
    EXPECT_EQ(h.model().clock(), ClockChoice::master());
    EXPECT_FALSE(h.model().result());
    EXPECT_EQ(h.model().phase(), SessionModel::Phase::setup);
}

TEST(SessionState, ClockNamingAnAudioFileTurnsToTheMasterAudioWhenItBecomesMasterAudio)
{
    SessionHarness h;
    setSyncableSession(h.model(), h.dir().path());
    const Uuid file = h.model().masters().front().id;
    h.model().setClock(ClockChoice::audio(file));
    EXPECT_EQ(h.model().clock(), ClockChoice::audio(file));
    // The choice names the file as ordinary audio; once the file is marked as master audio, the
    // model replaces the choice by the master one.
    h.model().setReference(file, true);
    EXPECT_EQ(h.model().clock(), ClockChoice::master());
}

TEST(SessionState, ClockNamingNothingStandsUntilTheNextWriteOfAList)
{
    SessionHarness h;
    setSyncableSession(h.model(), h.dir().path());
    const ClockChoice nowhere = ClockChoice::audio(Uuid::random());
    // setClock() takes the id although no entry has it. The check comes with a write of either
    // list, even of the same content: a camera write resets an audio choice here, and a master
    // write resets a camera choice below.
    h.model().setClock(nowhere);
    EXPECT_EQ(h.model().clock(), nowhere);
    h.model().setCameras(h.model().cameras());
    EXPECT_EQ(h.model().clock(), ClockChoice::master());

    h.model().setClock(ClockChoice::camera(Uuid::random()));
    h.model().setMasters(h.model().masters());
    EXPECT_EQ(h.model().clock(), ClockChoice::master());
}

TEST(SessionState, ClockChoicesCompareByKindAndId)
{
    const Uuid a = Uuid::random(), b = Uuid::random();
    EXPECT_EQ(ClockChoice::camera(a), ClockChoice::camera(a));
    EXPECT_NE(ClockChoice::camera(a), ClockChoice::camera(b));
    EXPECT_NE(ClockChoice::camera(a), ClockChoice::audio(a));
    EXPECT_NE(ClockChoice::oneHour(), ClockChoice::zero());
    // Equal choices must hash alike for unordered containers. The standard does not require
    // different hashes for unequal values; the check below asks it of these two fixed kinds.
    EXPECT_EQ(std::hash<ClockChoice>{}(ClockChoice::audio(a)), std::hash<ClockChoice>{}(ClockChoice::audio(a)));
    EXPECT_NE(std::hash<ClockChoice>{}(ClockChoice::master()), std::hash<ClockChoice>{}(ClockChoice::oneHour()));
}

TEST(SessionState, AnEditDuringASyncLeavesTheRunAlone)
{
    SessionHarness h;
    setSyncableSession(h.model(), h.dir().path());
    // The result of hold() is ignored, so a cancel also lets the body finish. If an assertion ends
    // the test early, the model can therefore still stop its worker.
    FakeSyncs syncs(h.model(), [](FakeRun& run) {
        run.hold();
        return makeResult("Day 1", 2, 0);
    });
    h.model().startSync();
    ASSERT_EQ(h.model().phase(), SessionModel::Phase::running);
    // auto drops the reference, so this is a copy; a reference would follow the removal below and
    // the later comparison would prove nothing.
    const auto masters = h.model().masters();

    h.model().removeMasters(masters.front().id);
    h.model().setSteadyFirst(false);
    h.model().setClock(ClockChoice::zero());
    h.model().add({h.dir() / "nothing-here"});

    EXPECT_TRUE(h.model().masters().empty()) << "the list itself changes";
    EXPECT_EQ(h.model().phase(), SessionModel::Phase::running);
    EXPECT_FALSE(h.model().result());
    EXPECT_EQ(*syncs.last().setup.masters, masters) << "the run keeps what it was given";
    EXPECT_TRUE(syncs.last().setup.steadyFirst);

    syncs.last().release();
    ASSERT_TRUE(waitUntil([&] { return h.model().phase() == SessionModel::Phase::done; }));
    // The result arrives after the edits and is kept, although the master list is now empty.
    EXPECT_TRUE(h.model().result());
}

TEST(SessionState, AnEditInPlaceDuringASyncLeavesTheRunsListAloneAndOnceLetGoWritesTheListItself)
{
    SessionHarness h;
    setSyncableSession(h.model(), h.dir().path());
    FakeSyncs syncs(h.model(), [](FakeRun& run) {
        run.hold();
        return SessionResult{};
    });
    h.model().startSync();
    ASSERT_EQ(h.model().phase(), SessionModel::Phase::running);
    const std::vector<SessionMaster> given = h.model().masters();
    const Uuid id = given.front().id;

    // Each edit that writes an entry where it stands, while the run holds the list.
    EXPECT_TRUE(h.model().renameMaster(id, "Renamed"));
    SessionMaster edited = h.model().masters().front();
    edited.track = false;
    h.model().setMaster(0, edited);
    h.model().add({writeTestWav(h.dir() / "Sound" / "More.wav", {})}); // the list moved into a longer one
    ASSERT_EQ(h.model().masters().size(), given.size() + 1);
    EXPECT_EQ(h.model().masters().front().name, "Renamed");
    EXPECT_EQ(h.model().masters().front().track, false);
    EXPECT_EQ(*syncs.last().setup.masters, given) << "the run keeps what it was given";

    syncs.last().release();
    ASSERT_TRUE(waitUntil([&] { return h.model().phase() == SessionModel::Phase::done; }));
    // The next run holds the list as it is now. Once it lets go of it (here:
    // its setup goes), an edit writes the model's list where it stands,
    // without a copy.
    h.model().startSync();
    ASSERT_EQ(h.model().phase(), SessionModel::Phase::running);
    // The release may come before the body reaches hold(); the flag stays set, so the body then
    // passes straight through.
    syncs.last().release();
    ASSERT_TRUE(waitUntil([&] { return h.model().phase() == SessionModel::Phase::done; }));
    // FakeSyncs keeps its runs alive after they end, so the hold on the list has to be dropped by
    // hand. The first run may keep its hold: its list became a separate object when the first
    // rename wrote to a copy.
    syncs.last().setup.masters.reset();
    // Delivers the posted news of the let-go to the model; without it the rename below could still
    // find the list held and write to a copy.
    QCoreApplication::sendPostedEvents();
    // The address of the list tells the two ways apart: a copy made while the old list still
    // exists would live at another address.
    const std::vector<SessionMaster>* list = &h.model().masters();
    EXPECT_TRUE(h.model().renameMaster(id, "Again"));
    EXPECT_EQ(&h.model().masters(), list);
    EXPECT_EQ(h.model().masters().front().name, "Again");
}

// Whichever edit comes first while a run holds the list (also files that an
// intake brings just after Sync was pressed), it goes to the model's own
// copy: the run reads the list as it was at the press, also when it copies
// it only afterwards, as the real run does on its own thread.
TEST(SessionState, TheFirstEditWhileARunHoldsTheListLeavesTheRunsListAsItWasAtThePress)
{
    const auto addsMore = [](const SessionModel& model) {
        return model.masters().size() == 2 && model.masters().back().url.filename() == "More.wav";
    };
    struct Case {
        const char* what;
        std::function<void(SessionHarness&)> edit;
        std::function<bool(const SessionModel&)> holdsTheEdit;
    };
    const std::vector<Case> cases = {
        {"a file added", [](SessionHarness& h) { h.model().add({writeTestWav(h.dir() / "Sound" / "More.wav", {})}); },
         addsMore},
        {"a file dropped on the window",
         [](SessionHarness& h) {
             // The intake has to finish while the run still waits at the gate, so that this edit
             // too falls before the run's copy.
             h.model().addInBackground({writeTestWav(h.dir() / "Sound" / "More.wav", {})});
             EXPECT_TRUE(waitForIntake(h.model()));
         },
         addsMore},
        {"a file renamed", [](SessionHarness& h) { h.model().renameMaster(h.model().masters().front().id, "Renamed"); },
         [](const SessionModel& model) { return model.masters().front().name == "Renamed"; }},
        {"a file marked as master audio",
         [](SessionHarness& h) { h.model().setReference(h.model().masters().front().id, true); },
         [](const SessionModel& model) { return model.masters().front().isReference(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SessionHarness h;
        setSyncableSession(h.model(), h.dir().path());
        const auto gate = std::make_shared<Gate>();
        // Written on the run's thread and read by the test only after the phase has left running,
        // which orders the two without a lock.
        const auto copied = std::make_shared<std::vector<SessionMaster>>();
        // The body waits before it reads the list, so its copy is made after the edit. An edit
        // that wrote into the shared list would show up in it.
        FakeSyncs syncs(h.model(), [gate, copied](FakeRun& run) {
            gate->wait();
            *copied = *run.setup.masters;
            return SessionResult{};
        });
        // Declared after the harness, so it is destroyed first. A failed assertion then opens the
        // gate before the model's destructor joins a worker that cancel() alone would not wake.
        const auto letRunGo = qScopeGuard([gate] { gate->open(); });
        h.model().startSync();
        ASSERT_EQ(h.model().phase(), SessionModel::Phase::running);
        const std::vector<SessionMaster> atPress = h.model().masters();

        c.edit(h);
        EXPECT_TRUE(c.holdsTheEdit(h.model())) << "the model's list has the edit";
        EXPECT_EQ(*syncs.last().setup.masters, atPress) << "the run's list is the list at the press";

        gate->open();
        ASSERT_TRUE(waitUntil([&] { return h.model().phase() != SessionModel::Phase::running; }));
        EXPECT_EQ(*copied, atPress) << "what the run copied once it went on";
        EXPECT_TRUE(c.holdsTheEdit(h.model()));
    }
}

// Runs let go of the list one at a time, each of the list it was given: a
// run that lets go of a list the model has replaced since leaves the newer
// run's hold on the current list in place, and so does one that held the
// same list as the newer run.
TEST(SessionState, ARunLettingGoLeavesANewerRunsHoldOnTheListInPlace)
{
    // With the edit, the runs hold different lists; without it, both hold the very same one, and
    // the older letting go must not count as the newer doing so.
    for (const bool editBetween : {true, false}) {
        SCOPED_TRACE(editBetween ? "the list replaced between the two presses" : "both runs given the same list");
        SessionHarness h;
        setSyncableSession(h.model(), h.dir().path());
        const auto gate = std::make_shared<Gate>();
        FakeSyncs syncs(h.model(), [gate](FakeRun&) {
            gate->wait();
            return SessionResult{};
        });
        const auto letRunsGo = qScopeGuard([gate] { gate->open(); });
        const Uuid id = h.model().masters().front().id;
        const auto ended = [&] { return h.model().phase() != SessionModel::Phase::running; };

        // The older run ends; it still holds the list it was given.
        h.model().startSync();
        gate->open();
        ASSERT_TRUE(waitUntil(ended));
        // Closed only once the older run has ended, so the older one passes the gate and the newer
        // one stops at it.
        gate->close();
        if (editBetween) {
            // The older run's list is replaced by a copy.
            ASSERT_TRUE(h.model().renameMaster(id, "Between"));
        }

        // The newer run holds the list as it is now, and the older one lets go.
        h.model().startSync();
        ASSERT_EQ(syncs.runs().size(), 2u);
        const std::vector<SessionMaster> atPress = *syncs.last().setup.masters;
        syncs.runs().front()->setup.masters.reset();
        QCoreApplication::sendPostedEvents(); // the let-go reaches the model

        // If the let-go above had cleared the newer run's hold, this rename would write in place
        // and change the list that run still uses. The comparison with atPress would then fail.
        ASSERT_TRUE(h.model().renameMaster(id, "After"));
        EXPECT_EQ(h.model().masters().front().name, "After");
        EXPECT_EQ(*syncs.last().setup.masters, atPress) << "the newer run's list is the list at its press";

        gate->open();
        ASSERT_TRUE(waitUntil(ended));
        EXPECT_EQ(*syncs.last().setup.masters, atPress);
    }
}

TEST(SessionState, KeepsEverySessionLineAndGivesEachToTheActivityLog)
{
    SessionHarness h;
    // Just the last line is an error, so the checks on the ends of each list also show that order
    // and level are kept.
    for (int i = 0; i < 3000; ++i)
        h.model().appendLog(QStringLiteral("line %1").arg(i),
                            i == 2999 ? Issue::Severity::error : Issue::Severity::info);

    ASSERT_EQ(h.model().log().size(), 3000u);
    EXPECT_EQ(h.model().log().front().text, "line 0");
    EXPECT_EQ(h.model().log().back().level, Issue::Severity::error);
    const std::vector<LogLine>& shared = h.activityLines();
    ASSERT_EQ(shared.size(), 3000u);
    EXPECT_EQ(shared.front().text, "[Timeline] line 0");
    EXPECT_EQ(shared.back().text, "[Timeline] line 2999");
    EXPECT_EQ(shared.back().level, Issue::Severity::error);

    // The log is still open here, so its lines must already have reached the file.
    std::ifstream file(h.activityLog().fileURL());
    std::string line, last;
    size_t lines = 0;
    // The final getline, which fails, leaves line empty, so the last full line is kept apart.
    while (std::getline(file, line)) {
        last = line;
        ++lines;
    }
    EXPECT_EQ(lines, 3000u);
    EXPECT_TRUE(last.ends_with("  ERROR [Timeline] line 2999")) << last;
}

TEST(SessionState, LogsOneLinePerCall)
{
    SessionHarness h;
    // The newline becomes the visible sign ␊ in the session log and the activity log alike, so one
    // call stays one line.
    h.model().appendLog(QStringLiteral("take\n1"), Issue::Severity::warning);
    ASSERT_EQ(h.model().log().size(), 1u);
    EXPECT_EQ(h.model().log().front().text, QStringLiteral("take␊1"));
    ASSERT_EQ(h.activityLines().size(), 1u);
    EXPECT_EQ(h.activityLines().front().text, QStringLiteral("[Timeline] take␊1"));
    EXPECT_EQ(h.activityLines().front().level, Issue::Severity::warning);
}

} // namespace
} // namespace kn::test
