// Master audio and audio to sync, the row edits, clearing, and when a sync
// may start.

#include <map>
#include <sstream>

#include <QSignalSpy>

#include <gtest/gtest.h>

#include "SessionHarness.h"

namespace kn::test {
namespace {

const QString kTC = QStringLiteral("10:00:00:00");

// Audio files named by letters, from "A+ B- C": + master audio, - audio to
// sync, nothing for not decided. Their info comes from `starts` (a file not
// named there has no info yet).
void setAudio(SessionModel& model, const std::string& files, const std::map<std::string, QString>& starts)
{
    // Nothing is written to disk here: the paths are made up, and what the model knows of each
    // file is just the info stored below. Names are one letter long, as the second character is
    // the role.
    std::vector<SessionMaster> list;
    std::map<std::filesystem::path, MasterInfo> infos;
    std::istringstream words(files);
    for (std::string word; words >> word;) {
        SessionMaster m;
        m.name = word.substr(0, 1);
        m.url = "/shoot/Sound/" + m.name + ".wav";
        // A word without a sign leaves the role unset, which is a third state beside yes and no:
        // "C" is not the same as "C-".
        if (word.size() > 1)
            m.reference = word[1] == '+';
        if (const auto it = starts.find(m.name); it != starts.end())
            infos[m.url] = MasterInfo{it->second, QStringLiteral("1.0 s"), QStringLiteral("mono")};
        list.push_back(m);
    }
    // The info goes in before the list, so it is already there when the files arrive.
    model.storeMasterInfo(infos);
    model.setMasters(list);
}

std::string describeAudio(const SessionModel& model)
{
    // Writes the list in the notation setAudio reads, so a case can state its start and its
    // expected end in the same form. The order of the words is the order of the files.
    std::string out;
    for (const SessionMaster& m : model.masters()) {
        if (!out.empty())
            out += ' ';
        out += m.name + (m.reference ? (*m.reference ? "+" : "-") : "");
    }
    return out;
}

Uuid idOf(const SessionModel& model, const std::string& name)
{
    // The first file of that name wins. A name no file has gives a random id, so a mistyped name
    // in a case acts like an unknown id and does not crash.
    for (const SessionMaster& m : model.masters())
        if (m.name == name)
            return m.id;
    return Uuid::random(); // an id no file has
}

TEST(SessionEdits, RolesAndOrderFollowTheRules)
{
    using Op = std::function<void(SessionModel&)>;
    struct Case {
        const char* what;
        std::string files;
        std::map<std::string, QString> starts;
        Op op;
        std::string expected;
    };
    // Both are texts that stand in the place of a start time, so a file whose info holds one of
    // them has been looked at, unlike a file with no info.
    const QString none = MasterInfo::kNoTimecode, cant = MasterInfo::kCantRead;
    // Two rules are covered. Giving a file the master role takes it from those that differ from it
    // in having timecode: with A timed and B not, choosing D, which is timed, gives "A+ B- D+". A
    // move swaps a file with the nearest one of its own group, master audio or the rest, so in "A-
    // R+ B-" moving B up trades places with A and R stays in the middle.
    const std::vector<Case> cases = {
        {"a file without timecode becomes the only master audio", "A+ B+ C", {{"A", kTC}, {"B", kTC}, {"C", none}},
         [](SessionModel& m) { m.setReference(idOf(m, "C"), true); }, "A- B- C+"},
        {"a file with timecode joins those with timecode", "A+ B+ D", {{"A", kTC}, {"B", cant}, {"D", kTC}},
         [](SessionModel& m) { m.setReference(idOf(m, "D"), true); }, "A+ B- D+"},
        {"a file not read yet counts as having timecode", "A+ B+ X", {{"A", kTC}, {"B", none}},
         [](SessionModel& m) { m.setReference(idOf(m, "X"), true); }, "A+ B- X+"},
        {"turning the role off touches no other file", "A+ B+ C", {{"A", kTC}, {"B", kTC}},
         [](SessionModel& m) { m.setReference(idOf(m, "A"), false); }, "A- B+ C"},
        {"an unknown id changes nothing", "A+ B", {{"A", kTC}},
         [](SessionModel& m) { m.setReference(Uuid::random(), true); }, "A+ B"},
        {"moving up passes the other group", "A- R+ B-", {},
         [](SessionModel& m) { m.moveMaster(idOf(m, "B"), -1); }, "B- R+ A-"},
        {"moving down passes the other group", "A- R+ B-", {},
         [](SessionModel& m) { m.moveMaster(idOf(m, "A"), +1); }, "B- R+ A-"},
        {"master audio alone in its group does not move up", "A- R+ B-", {},
         [](SessionModel& m) { m.moveMaster(idOf(m, "R"), -1); }, "A- R+ B-"},
        {"nor down", "A- R+ B-", {}, [](SessionModel& m) { m.moveMaster(idOf(m, "R"), +1); }, "A- R+ B-"},
        {"unset and no are one group", "A R+ B-", {}, [](SessionModel& m) { m.moveMaster(idOf(m, "B"), -1); },
         "B- R+ A"},
        {"the first file does not move up", "A B", {}, [](SessionModel& m) { m.moveMaster(idOf(m, "A"), -1); },
         "A B"},
    };
    for (const Case& c : cases) {
        // A new session for each case, so no role or order carries over from the one before.
        SessionHarness h;
        setAudio(h.model(), c.files, c.starts);
        c.op(h.model());
        EXPECT_EQ(describeAudio(h.model()), c.expected) << c.what;
    }
}

// Two recorder takes with timecode (a take of two files in Rec1, one file in
// Rec2) and a file without timecode.
struct Takes {
    SessionHarness h;
    std::filesystem::path f1, f2, g1, x;

    Takes()
    {
        // One hour in samples at 8000 Hz. F1 and F2 share this start and their folder, which makes
        // them one take. G1 starts 800 samples, or 0.1 s, later in another folder, and it is
        // longer than either, so length alone would favour it.
        const uint64_t hour = 8000ull * 3600;
        f1 = writeTestWav(h.dir() / "Rec1" / "F1.wav", {0.5, 1, 8000, hour, {}, false});
        f2 = writeTestWav(h.dir() / "Rec1" / "F2.wav", {0.5, 1, 8000, hour, {}, false});
        g1 = writeTestWav(h.dir() / "Rec2" / "G1.wav", {1.0, 1, 8000, hour + 800, {}, false});
        x = writeTestWav(h.dir() / "Lav" / "X.wav", {2.0, 1, 8000, std::nullopt, {}, false});
    }
};

TEST(SessionEdits, PicksTheTimecodeRecorderWhenNoFileIsMasterAudio)
{
    struct Case {
        const char* what;
        std::function<void(Takes&)> op;
        std::string expected;
    };
    // Looks the id up at the time of the call, since the files get their ids when they are added.
    auto remove = [](Takes& t, const char* name) { t.h.model().removeMasters(idOf(t.h.model(), name)); };
    // X comes first in the expected lists because its folder Lav sorts before Rec1 and Rec2. Files
    // left unpicked keep an unset role, shown without a sign, while "-" appears just where a role
    // was turned off by hand.
    const std::vector<Case> cases = {
        {"the take with the most files", [](Takes&) {}, "X F1+ F2+ G1"},
        {"removing one of two master files picks nothing", [&](Takes& t) { remove(t, "F1"); }, "X F2+ G1"},
        {"removing the only master audio picks again",
         [&](Takes& t) {
             remove(t, "F1");
             // Now no master audio is left, and of X and G1 just G1 has timecode, so it is picked.
             // After the first removal F2 still held the role and nothing was picked.
             remove(t, "F2");
         },
         "X G1+"},
        {"removing audio to sync picks nothing", [&](Takes& t) { remove(t, "X"); }, "F1+ F2+ G1"},
        {"a choice by hand stands",
         [](Takes& t) {
             t.h.model().setReference(idOf(t.h.model(), "G1"), true);
             t.h.model().setReference(idOf(t.h.model(), "F1"), false);
             t.h.model().setReference(idOf(t.h.model(), "F2"), false);
             // Adding Rec1 again gives the model another occasion to pick. F1 and F2 are known
             // already, so they are not listed twice, and their roles stay off.
             t.h.model().add({t.h.dir() / "Rec1"});
         },
         "X F1- F2- G1+"},
    };
    for (const Case& c : cases) {
        Takes t;
        t.h.model().add({t.h.dir().path()});
        c.op(t);
        EXPECT_EQ(describeAudio(t.h.model()), c.expected) << c.what;
    }

    Takes none;
    none.h.model().add({none.x});
    EXPECT_EQ(describeAudio(none.h.model()), "X") << "no file with timecode: no master audio";
}

TEST(SessionEdits, GroupsAndTimecodeQueriesReadTheInfo)
{
    SessionHarness h;
    // C gets no info on purpose, to stand for a file not read yet. B has no role, and an unset
    // role counts as audio to sync.
    setAudio(h.model(), "A+ B C- D+", {{"A", kTC}, {"B", MasterInfo::kNoTimecode}, {"D", MasterInfo::kCantRead}});
    auto names = [](const std::vector<SessionMaster>& list) {
        std::string out;
        for (const auto& m : list)
            out += m.name;
        return out;
    };
    EXPECT_EQ(names(h.model().referenceMasters()), "AD");
    EXPECT_EQ(names(h.model().audioToSync()), "BC");
    EXPECT_TRUE(h.model().hasTimecode("/shoot/Sound/A.wav"));
    EXPECT_FALSE(h.model().hasTimecode("/shoot/Sound/B.wav"));
    EXPECT_TRUE(h.model().hasTimecode("/shoot/Sound/C.wav")) << "not read yet";
    EXPECT_FALSE(h.model().hasTimecode("/shoot/Sound/D.wav"));
    // One such file is enough, although A beside it has timecode.
    EXPECT_TRUE(h.model().referenceWithoutTimecode()) << "D cannot be read";

    // With D out of the master audio just A is left, so the answer changes without any new info.
    h.model().setReference(idOf(h.model(), "D"), false);
    EXPECT_FALSE(h.model().referenceWithoutTimecode());
}

TEST(SessionEdits, AFileThatDoesNotOpenIsNoClockAndNeverBecomesMasterAudio)
{
    // U does not open at all; T has timecode, N has none, X is not read yet.
    const MasterInfo unopened{MasterInfo::kCantRead, {}, {}, QStringLiteral("it is not a WAV file")};
    const auto session = [&](SessionHarness& h, const std::string& files) {
        setAudio(h.model(), files, {{"T", kTC}, {"N", MasterInfo::kNoTimecode}});
        // Storing adds to the info already held: T and N keep theirs from setAudio, which the case
        // with N relies on.
        h.model().storeMasterInfo({{"/shoot/Sound/U.wav", unopened}});
    };
    struct Case {
        const char* what;
        std::string files;
        bool withoutTimecode; // its sound is the clock
        bool unreadable;      // the master audio is no clock at all
    };
    // A file that does not open is passed over when another master audio can answer. In "U+ N+"
    // the answer comes from N, which has no timecode, so withoutTimecode is true. In "U+ X+" it
    // comes from X, which counts as timed until it is read. With U alone nobody can answer, and
    // that is what unreadable means. With no master audio both are false.
    const Case cases[] = {
        {"alone as master audio", "U+ T N", false, true},
        {"beside master audio with timecode", "U+ T+", false, false},
        {"beside master audio without timecode", "U+ N+", true, false},
        {"beside master audio not read yet", "U+ X+", false, false},
        {"as audio to sync", "U T+", false, false},
        {"no master audio at all", "U T", false, false},
    };
    for (const Case& c : cases) {
        SessionHarness h;
        session(h, c.files);
        EXPECT_EQ(h.model().referenceWithoutTimecode(), c.withoutTimecode) << c.what;
        EXPECT_EQ(h.model().referenceUnreadable(), c.unreadable) << c.what;
        EXPECT_FALSE(h.model().hasTimecode("/shoot/Sound/U.wav")) << c.what;
    }

    // Making it master audio does nothing at all: the master audio stays, and
    // nothing is written.
    SessionHarness h;
    session(h, "T+ U-");
    // The spy starts after the session is set up, so the writes of the setup are not counted.
    QSignalSpy written(&h.model(), &SessionModel::mastersChanged);
    h.model().setReference(idOf(h.model(), "U"), true);
    EXPECT_EQ(describeAudio(h.model()), "T+ U-");
    EXPECT_EQ(written.count(), 0);
    // Making it audio to sync stays possible.
    session(h, "U+ T");
    h.model().setReference(idOf(h.model(), "U"), false);
    EXPECT_EQ(describeAudio(h.model()), "U- T");
}

TEST(SessionEdits, EditsDropTheResultAndMissesKeepIt)
{
    struct Case {
        const char* what;
        std::function<void(SessionModel&)> op;
        bool drops;
    };
    // An edit that finds its entry drops the result, and a miss keeps it. Removal is the
    // exception: it drops the result even when the id matches nothing. A move past either end of
    // the list counts as a miss.
    const std::vector<Case> cases = {
        {"track flag", [](SessionModel& m) { m.setMasterTrack(m.masters().front().id, false); }, true},
        {"track flag of no file", [](SessionModel& m) { m.setMasterTrack(Uuid::random(), false); }, false},
        {"camera audio track", [](SessionModel& m) { m.setCameraAudioTrack(m.cameras().front().id, true); }, true},
        {"camera audio track of no camera", [](SessionModel& m) { m.setCameraAudioTrack(Uuid::random(), true); },
         false},
        {"first camera up", [](SessionModel& m) { m.moveCamera(0, -1); }, false},
        {"last camera down", [](SessionModel& m) { m.moveCamera(1, +1); }, false},
        {"camera down", [](SessionModel& m) { m.moveCamera(0, +1); }, true},
        {"removing no file", [](SessionModel& m) { m.removeMasters(Uuid::random()); }, true},
        {"removing no camera", [](SessionModel& m) { m.removeCameras(Uuid::random()); }, true},
        {"move of no file", [](SessionModel& m) { m.moveMaster(Uuid::random(), 1); }, false},
    };
    for (const Case& c : cases) {
        SessionHarness h;
        setSyncableSession(h.model(), h.dir().path());
        // With two cameras there is a neighbour to move to, and index 1 is the last one, which the
        // case of the last camera down needs.
        SessionCamera second;
        second.name = "CamB";
        second.folder = h.dir() / "CamB";
        second.clips = {h.dir() / "CamB" / "B1.mov"};
        auto cameras = h.model().cameras();
        cameras.push_back(second);
        h.model().setCameras(cameras);
        // Answers the sync with a ready result. It has to be in place before startSync, and it
        // stays alive until the case is over.
        FakeSyncs syncs(h.model(), [](FakeRun&) { return makeResult("Day", 1, 0); });
        h.model().startSync();
        // The result arrives later than the call. Without a finished run there would be no result
        // to drop, so the test stops here if it does not come.
        ASSERT_TRUE(waitUntil([&] { return h.model().phase() == SessionModel::Phase::done; }));

        const auto camerasBefore = h.model().cameras();
        c.op(h.model());
        EXPECT_EQ(!h.model().result(), c.drops) << c.what;
        // The result and the phase go together: dropping the result takes the session from done
        // back to setup.
        EXPECT_EQ(h.model().phase() == SessionModel::Phase::setup, c.drops) << c.what;
        // Compared for misses alone, since an edit such as the camera move is meant to change this
        // list.
        if (!c.drops) {
            EXPECT_EQ(h.model().cameras(), camerasBefore) << c.what;
        }
    }
}

TEST(SessionEdits, FlagsAndCameraMovesChangeTheirEntry)
{
    SessionHarness h;
    setSyncableSession(h.model(), h.dir().path());
    SessionCamera second;
    second.name = "CamB";
    second.folder = h.dir() / "CamB";
    second.clips = {h.dir() / "CamB" / "B1.mov"};
    auto cameras = h.model().cameras();
    cameras.push_back(second);
    h.model().setCameras(cameras);

    h.model().setMasterTrack(h.model().masters().front().id, false);
    EXPECT_EQ(h.model().masters().front().track, false);
    // The id made with the local entry still finds the camera after the list was stored.
    h.model().setCameraAudioTrack(second.id, true);
    EXPECT_EQ(h.model().cameras().back().audioTrack, true);
    // Takes an index and a step: the camera at 1 goes one place up, and CamA slides down to 1.
    h.model().moveCamera(1, -1);
    EXPECT_EQ(cameraNames(h.model()), (std::vector<QString>{"CamB", "CamA"}));
}

TEST(SessionEdits, ARenameChangesItsEntryInOneWriteAndNothingElse)
{
    SessionHarness h;
    SessionModel& s = h.model();
    setAudio(s, "A+ B- C-", {{"A", kTC}, {"B", kTC}, {"C", kTC}});
    SessionCamera camera;
    camera.name = "CamA";
    camera.folder = "/shoot/CamA";
    camera.clips = {"/shoot/CamA/A1.mov"};
    s.setCameras({camera});
    // The clock holds the id of the camera and not its name, which is why a rename can leave it
    // alone.
    s.setClock(ClockChoice::camera(camera.id));
    const std::vector<SessionMaster> before = s.masters();
    // Created after the lists and the clock are set, so both counts start at 0 and show the
    // renames alone.
    QSignalSpy masters(&s, &SessionModel::mastersChanged);
    QSignalSpy cameras(&s, &SessionModel::camerasChanged);

    // An id no entry has: nothing written.
    EXPECT_FALSE(s.renameMaster(Uuid::random(), "X"));
    EXPECT_FALSE(s.renameCamera(Uuid::random(), "X"));
    EXPECT_EQ(masters.count(), 0);
    EXPECT_EQ(cameras.count(), 0);

    // One write of the list, only the entry's name changed; the clock that
    // names the camera stays.
    EXPECT_TRUE(s.renameMaster(idOf(s, "B"), "Boom"));
    EXPECT_EQ(masters.count(), 1);
    std::vector<SessionMaster> expected = before;
    // B is at index 1. Comparing the whole list with the earlier copy also shows that roles, order
    // and the other names stayed as they were.
    expected[1].name = "Boom";
    EXPECT_EQ(s.masters(), expected);
    EXPECT_TRUE(s.renameCamera(camera.id, "Wide"));
    EXPECT_EQ(cameras.count(), 1);
    EXPECT_EQ(s.cameras().front().name, "Wide");
    EXPECT_EQ(s.clock(), ClockChoice::camera(camera.id));
}

TEST(SessionEdits, AnEntryWrittenWhereItStandsIsOneWriteOfItsListWithItsObservers)
{
    SessionHarness h;
    SessionModel& s = h.model();
    setAudio(s, "A+ B- C-", {{"A", kTC}, {"B", kTC}, {"C", kTC}});
    SessionCamera camA;
    camA.name = "CamA";
    camA.folder = "/shoot/CamA";
    camA.clips = {"/shoot/CamA/A1.mov"};
    SessionCamera camB = camA;
    // The copy carries the id of camA, and the clock finds a camera by id, so each needs its own.
    camB.id = Uuid::random();
    camB.name = "CamB";
    camB.folder = "/shoot/CamB";
    s.setCameras({camA, camB});
    QSignalSpy masters(&s, &SessionModel::mastersChanged);
    QSignalSpy cameras(&s, &SessionModel::camerasChanged);

    // Beyond the end of a list: nothing is written.
    s.setMaster(3, s.masters().front());
    // The list has two cameras, so 2 is the first index past its end. The same holds for 3 in the
    // audio list above.
    s.setCamera(2, camA);
    EXPECT_EQ(masters.count(), 0);
    EXPECT_EQ(cameras.count(), 0);

    // One write, only that entry changed; the clock naming the file to sync
    // that became master audio turns to the master audio, as after a write
    // of the whole list.
    s.setClock(ClockChoice::audio(idOf(s, "B")));
    std::vector<SessionMaster> expected = s.masters();
    expected[1].name = "Boom";
    // Three fields change together, and the role is the one that matters to the clock: an audio
    // clock names a file to sync, which B is no longer.
    expected[1].reference = true;
    expected[1].track = false;
    s.setMaster(1, expected[1]);
    // Still one signal, so turning the clock did not write the list a second time.
    EXPECT_EQ(masters.count(), 1);
    EXPECT_EQ(s.masters(), expected);
    EXPECT_EQ(s.clock(), ClockChoice::master());

    // A camera written with its own id keeps the clock that names it; one
    // written in its place with another id leaves the clock naming nothing,
    // which turns to the master audio.
    s.setClock(ClockChoice::camera(camB.id));
    camB.name = "Wide";
    camB.audioTrack = true;
    s.setCamera(1, camB);
    EXPECT_EQ(cameras.count(), 1);
    EXPECT_EQ(s.cameras(), (std::vector<SessionCamera>{camA, camB}));
    EXPECT_EQ(s.clock(), ClockChoice::camera(camB.id));
    // Differs from camB in nothing but the id, so a change of the clock can come from the id
    // alone.
    SessionCamera other = camB;
    other.id = Uuid::random();
    s.setCamera(1, other);
    // This count includes the earlier write of camB: one signal for each setCamera call that hit
    // an entry.
    EXPECT_EQ(cameras.count(), 2);
    EXPECT_EQ(s.clock(), ClockChoice::master());
}

TEST(SessionEdits, CanSyncNeedsAudioAClipAndNoRun)
{
    SessionHarness h;
    EXPECT_FALSE(h.model().canSync());
    setSyncableSession(h.model(), h.dir().path());
    EXPECT_TRUE(h.model().canSync());

    auto cameras = h.model().cameras();
    // The camera stays in the list with no clips, so having a camera is not enough to sync.
    cameras.front().clips.clear();
    h.model().setCameras(cameras);
    EXPECT_FALSE(h.model().canSync()) << "cameras without clips";

    // The session is filled again before the audio is taken away, so that one condition fails at a
    // time and the refusal has a single cause.
    setSyncableSession(h.model(), h.dir().path());
    h.model().setMasters({});
    EXPECT_FALSE(h.model().canSync()) << "no audio";

    setSyncableSession(h.model(), h.dir().path());
    FakeSyncs syncs(h.model(), [](FakeRun& run) {
        // Keeps the run from finishing until release is called, so the session can be looked at
        // while the sync is under way.
        run.hold();
        return SessionResult{};
    });
    h.model().startSync();
    EXPECT_FALSE(h.model().canSync()) << "while a sync runs";
    // Has to come before the wait, as a held run would not reach the done phase.
    syncs.last().release();
    ASSERT_TRUE(waitUntil([&] { return h.model().phase() == SessionModel::Phase::done; }));
    // A finished result is no obstacle: the same session may be synced again.
    EXPECT_TRUE(h.model().canSync());
}

TEST(SessionEdits, ClearKeepsAStartAtClockAndTurnsAnEntryClockToTheMaster)
{
    struct Case {
        const char* what;
        // A function and not a value, because the ids of the camera and the audio file exist only
        // once the session of the case is filled.
        std::function<ClockChoice(SessionModel&)> clock;
        bool keeps;
    };
    const std::vector<Case> cases = {
        {"one hour", [](SessionModel&) { return ClockChoice::oneHour(); }, true},
        {"zero", [](SessionModel&) { return ClockChoice::zero(); }, true},
        {"camera", [](SessionModel& m) { return ClockChoice::camera(m.cameras().front().id); }, false},
        {"audio", [](SessionModel& m) { return ClockChoice::audio(m.masters().front().id); }, false},
    };
    for (const Case& c : cases) {
        SessionHarness h;
        setSyncableSession(h.model(), h.dir().path());
        // Info is stored under the path of the file and not inside the list entry, so it can
        // outlast the entry.
        h.model().storeMasterInfo({{h.model().masters().front().url, MasterInfo{kTC, "1.0 s", "mono"}}});
        h.model().setName(QStringLiteral("Day 1"));
        h.model().setKestrelon(true);
        h.model().setSteadyFirst(false);
        h.model().appendLog(QStringLiteral("kept"));
        // Kept in a local, since after clearing the entries an id could no longer be looked up for
        // the comparison.
        const ClockChoice clock = c.clock(h.model());
        h.model().setClock(clock);

        h.model().clear();
        EXPECT_TRUE(h.model().masters().empty());
        EXPECT_TRUE(h.model().cameras().empty());
        EXPECT_TRUE(h.model().name().isEmpty());
        // One hour and zero depend on no entry and stay. A clock that names a camera or a file
        // would point at nothing once the lists are empty.
        EXPECT_EQ(h.model().clock(), c.keeps ? clock : ClockChoice::master()) << c.what;
        // What was read from the file stays, as do the log and the two settings below. Clearing
        // takes the contents of the session: its lists and its name.
        EXPECT_EQ(h.model().masterInfo().size(), 1u);
        EXPECT_EQ(logTexts(h.model()), std::vector<QString>{"kept"});
        EXPECT_TRUE(h.model().kestrelon());
        EXPECT_FALSE(h.model().steadyFirst());
    }
}

} // namespace
} // namespace kn::test
