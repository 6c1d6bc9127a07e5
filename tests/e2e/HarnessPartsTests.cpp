// The harness's pieces in this process: the session description, the
// switches read from the environment, and filling a session from a
// description on real files.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <QByteArray>

#include "E2ERun.h"
#include "app/automation/SessionDescription.h"
#include "app/automation/Snapshot.h"
#include "core/StampError.h"
#include "modelkit/ActivityLog.h"
#include "modelkit/SettingsStore.h"
#include "session/model/SessionModel.h"
#include "stamp/model/AppModel.h"
#include "support/Process.h"
#include "support/TempDir.h"
#include "support/qt/EventLoop.h"

namespace kn {
namespace {

namespace fs = std::filesystem;

// Sets (or, with none, removes) a variable for the life of the value.
class ScopedVariable {
public:
    ScopedVariable(const char* name, std::optional<QByteArray> value) : name_(name)
    {
        // Unset and set-to-empty are different states for the switches tested here, so the old
        // value is kept as an optional: empty comes back as empty, and unset comes back as unset.
        if (qEnvironmentVariableIsSet(name))
            old_ = qgetenv(name);
        if (value)
            qputenv(name, *value);
        else
            qunsetenv(name);
    }
    ~ScopedVariable()
    {
        if (old_)
            qputenv(name_, *old_);
        else
            qunsetenv(name_);
    }

private:
    // Holds the pointer, not a copy, so the name must outlive this object. The tests pass string
    // literals, which do.
    const char* name_;
    std::optional<QByteArray> old_;
};

// ---- The description ----

TEST(SessionDescription, ReadsEveryKeyAndTakesNullAsNotGiven)
{
    // "extra" and "other" are keys the description does not know, and they must be passed over
    // without an error. A null and an absent key both have to arrive as nullopt, while an explicit
    // false stays false.
    const SessionDescription d = SessionDescription::decode(R"({
        "name": "Scene 12", "extra": 1,
        "masters": [{"path": "/s/A.wav", "name": "Boom", "master": true, "track": false, "other": "x"},
                    {"path": "/s/B.wav", "name": "Lav", "master": null}],
        "cameras": [{"name": "A cam", "folder": "/s/CamA", "trust": true, "audio": false},
                    {"name": "B cam", "folder": "/s/CamB", "audio": null}]})");
    EXPECT_EQ(d.name, "Scene 12");
    ASSERT_EQ(d.masters.size(), 2u);
    // A has master true and track false, so flags read into each other's field would fail the
    // comparison.
    EXPECT_EQ(d.masters[0], (SessionDescription::Audio{"/s/A.wav", "Boom", true, false}));
    EXPECT_EQ(d.masters[1], (SessionDescription::Audio{"/s/B.wav", "Lav", std::nullopt, std::nullopt}));
    ASSERT_EQ(d.cameras.size(), 2u);
    EXPECT_EQ(d.cameras[0], (SessionDescription::Camera{"A cam", "/s/CamA", true, false}));
    EXPECT_EQ(d.cameras[1], (SessionDescription::Camera{"B cam", "/s/CamB", std::nullopt, std::nullopt}));
}

TEST(SessionDescription, RefusesWhatIsMissingOrOfTheWrongKind)
{
    struct Case {
        const char* text;
        // Matched as a substring, so the rest of the wording can change without breaking the case.
        const char* named; // a part of the message
    };
    // Each text is wrong in one place, so the message can be tied to that place. List entries are
    // counted from 1 in the messages: the first master is "entry 1". The last two texts fail
    // earlier, in the JSON parsing itself.
    const Case cases[] = {
        {R"({"name": "S", "masters": []})", "\"cameras\" is missing"},
        {R"({"masters": [], "cameras": []})", "\"name\" is missing"},
        {R"({"name": 12, "masters": [], "cameras": []})", "\"name\" is not a text"},
        {R"({"name": "S", "masters": {}, "cameras": []})", "\"masters\" is not a list"},
        {R"({"name": "S", "masters": [{"name": "Boom"}], "cameras": []})", "\"masters\" entry 1: \"path\""},
        {R"({"name": "S", "masters": [{"path": "/a.wav"}], "cameras": []})", "\"name\" is missing"},
        {R"({"name": "S", "masters": [{"path": "/a.wav", "name": "A", "master": "yes"}], "cameras": []})",
         "\"master\" is not true"},
        {R"({"name": "S", "masters": [{"path": "/a.wav", "name": "A", "track": 1}], "cameras": []})", "\"track\""},
        {R"({"name": "S", "masters": [], "cameras": [{"name": "A"}]})", "\"folder\" is missing"},
        {R"({"name": "S", "masters": [], "cameras": [{"name": "A", "folder": "/c", "trust": "no"}]})", "\"trust\""},
        {R"({"name": "S", "masters": [], "cameras": [{"name": "A", "folder": "/c", "audio": 0}]})", "\"audio\""},
        {R"({"name": "S", "masters": [], "cameras": ["CamA"]})", "\"cameras\" entry 1 is not an object"},
        {R"([])", "not a JSON object"},
        {R"({"name": "S", "masters": [], )", "not JSON"},
        {"", "not JSON"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        try {
            SessionDescription::decode(c.text);
            // Reached when decode() returned instead of throwing. It records the failure and lets
            // the remaining cases run; an exception of a type other than StampError is not caught
            // here and ends the test as failed.
            ADD_FAILURE() << "decoded";
        } catch (const StampError& e) {
            EXPECT_NE(std::string(e.what()).find(c.named), std::string::npos) << e.what();
        }
    }
}

TEST(SessionDescription, AFileThatCannotBeReadIsRefused)
{
    test::TempDir dir;
    EXPECT_THROW(SessionDescription::load(dir / "missing.json"), StampError);
    EXPECT_THROW(SessionDescription::load(dir.path()), StampError); // a folder
    // This file can be read, but empty text is not JSON, so the refusal comes from the decoding
    // and not from the reading.
    test::writeAll(dir / "empty.json", "");
    EXPECT_THROW(SessionDescription::load(dir / "empty.json"), StampError);
    // The counterpart to the refusals: load() accepts a proper file in the same folder.
    test::writeAll(dir / "ok.json", R"({"name": "S", "masters": [], "cameras": []})");
    EXPECT_EQ(SessionDescription::load(dir / "ok.json").name, "S");
}

TEST(SessionDescription, NamesTheFilesAndFoldersThatAreNotThere)
{
    test::TempDir dir;
    test::writeAll(dir / "T001.WAV", "x");
    fs::create_directories(dir / "CamA");
    // A plain file used as a folder in the third master's path. Looking below it fails with "not a
    // directory" rather than "no such file", and both must count as missing instead of raising an
    // error.
    test::writeAll(dir / "file", "x");
    SessionDescription d;
    d.masters = {{dir / "T001.WAV", "Boom", {}, {}}, {dir / "T002.WAV", "Lav", {}, {}},
                 {dir / "file" / "T003.WAV", "Below a file", {}, {}}};
    d.cameras = {{"A", dir / "CamA", {}, {}}, {"B", dir / "CamB", {}, {}}};
    // The order is part of the check: masters first, then cameras, each in the description's
    // order.
    EXPECT_EQ(d.missingPaths(), (std::vector<fs::path>{dir / "T002.WAV", dir / "file" / "T003.WAV", dir / "CamB"}));
    // Cuts both lists down to their first entry, T001.WAV and CamA, which do exist.
    d.masters.resize(1);
    d.cameras.resize(1);
    EXPECT_TRUE(d.missingPaths().empty());
}

// ---- The switches ----

TEST(Snapshot, APictureFolderIsSetOnlyWhenNotEmpty)
{
    {
        // Each case has a block of its own, so the variable is restored before the next case sets
        // it.
        ScopedVariable unset("DLM_SNAPSHOT", std::nullopt);
        EXPECT_EQ(Snapshot::pictureFolder(), std::nullopt);
    }
    {
        // Empty would make every picture "/<name>": the top of the file system.
        ScopedVariable empty("DLM_SNAPSHOT", QByteArray(""));
        EXPECT_EQ(Snapshot::pictureFolder(), std::nullopt);
    }
    {
        // The value comes back as given, with the slash at its end kept.
        ScopedVariable set("DLM_SNAPSHOT", QByteArray("/tmp/pictures/"));
        EXPECT_EQ(Snapshot::pictureFolder(), QStringLiteral("/tmp/pictures/"));
    }
}

TEST(Snapshot, TheTimelineAlwaysEndsInOtioSoItsReportCannotReplaceIt)
{
    // A different ending is added to, not replaced. The report takes the timeline's name with
    // "txt" as its extension, so "/out/Scene.txt" would be its own report; as
    // "/out/Scene.txt.otio" the two differ. Case does not matter for an ending that is already
    // right, and an ".otio" in a parent folder does not count.
    const std::pair<const char*, const char*> cases[] = {
        {"/out/Scene.otio", "/out/Scene.otio"},
        {"/out/Scene.OTIO", "/out/Scene.OTIO"},
        {"/out/Scene.txt", "/out/Scene.txt.otio"},
        {"/out/Scene", "/out/Scene.otio"},
        {"/out/Scene.otio.json", "/out/Scene.otio.json.otio"},
        {"/out/v1.otio/Scene", "/out/v1.otio/Scene.otio"},
        {"relative/Scene.txt", "relative/Scene.txt.otio"},
    };
    for (const auto& [given, expected] : cases)
        EXPECT_EQ(Snapshot::timelinePath(QString::fromUtf8(given)), fs::path(expected)) << given;
}

TEST(Snapshot, DropPathsLeaveOutEmptyPieces)
{
    using Paths = std::vector<fs::path>;
    // The text is split at "|", and a space inside a path is kept. A lone "|" splits into two
    // empty pieces, so nothing is left of it.
    EXPECT_EQ(Snapshot::dropPaths(QStringLiteral("/s/CamA||/s/Sound/T 1.WAV")), (Paths{"/s/CamA", "/s/Sound/T 1.WAV"}));
    EXPECT_EQ(Snapshot::dropPaths(QStringLiteral("|/s/CamA|")), (Paths{"/s/CamA"}));
    EXPECT_EQ(Snapshot::dropPaths(QStringLiteral("|")), Paths{});
    EXPECT_EQ(Snapshot::dropPaths(QStringLiteral("")), Paths{});
}

// ---- Filling the session ----

// Two recorders whose files the intake sorts into an order other than the
// description's, and cameras likewise, copied from the shared shoot.
struct Filling : ::testing::Test {
    // GoogleTest builds a new fixture for each test, so each one gets its own copies and an
    // unfilled session, and can add files without disturbing the shared shoot.
    void SetUp() override
    {
        const test::E2EShoot& shoot = test::e2eShoot();
        fs::create_directories(dir / "Sound");
        // The same recording under two names: the files differ in nothing but their name, so a
        // test can tell which entry reached which file.
        fs::copy_file(shoot.recorder(), dir / "Sound" / "A.WAV");
        fs::copy_file(shoot.recorder(), dir / "Sound" / "B.WAV");
        // Without the recursive option this copies the files directly inside the folder and makes
        // the target folder itself, but does not go into subfolders.
        fs::copy(shoot.camera("CamA"), dir / "CamA");
        fs::copy(shoot.camera("CamB"), dir / "CamB");
        // A card: its clips lie two folders below the folder a user names.
        fs::create_directories(dir / "Card" / "DCIM" / "100CAM");
        fs::copy_file(shoot.camera("CamA") / "A001.mov", dir / "Card" / "DCIM" / "100CAM" / "C001.mov");
        session.setPersist(false);
    }

    // Finds by file name alone, so the names must differ within a test. It returns a reference and
    // has no value to give for a miss, so it throws, which GoogleTest reports as a failure of that
    // test.
    const SessionMaster& audio(const std::string& file) const
    {
        for (const SessionMaster& m : session.masters())
            if (m.url.filename() == file)
                return m;
        throw std::runtime_error("no audio file " + file);
    }
    // Compares the last part of the camera's folder, which is where its clips lie: for the card
    // that is "100CAM", not "Card".
    const SessionCamera& camera(const std::string& folder) const
    {
        for (const SessionCamera& c : session.cameras())
            if (c.folder.filename() == folder)
                return c;
        throw std::runtime_error("no camera " + folder);
    }
    // Most tests use this to show that no warning was logged, so a reworded warning would make
    // those checks pass without testing anything.
    bool logHas(const QString& part) const
    {
        for (const LogLine& line : session.log())
            if (line.text.contains(part))
                return true;
        return false;
    }

    test::TempDir dir;
    SettingsStore settings;
    ActivityLog activityLog;
    // Built from settings and activityLog, so it has to stay declared after them: members are
    // constructed in this order and destroyed in reverse.
    SessionModel session{settings, activityLog};
};

TEST_F(Filling, EntriesGoToTheFilesTheyNameWhateverOrderTheIntakeKeeps)
{
    SessionDescription d;
    d.name = "Scene 12";
    // B before A, each with its own name and flags.
    d.masters = {{(dir / "Sound" / "B.WAV"), "Lav pack", false, false},
                 {(dir / "Sound" / "./A.WAV"), "Boom", true, std::nullopt}};
    // The empty last part gives CamB's path a slash at its end, as "./" gives A.WAV a detour
    // above. Both are other spellings of the paths the session holds, so matching on the raw text
    // would miss them.
    d.cameras = {{"B cam", dir / "CamB" / "", std::nullopt, true}, {"A cam", dir / "CamA", true, std::nullopt}};
    Snapshot::applyDescription(session, d);

    ASSERT_EQ(session.masters().size(), 2u);
    EXPECT_EQ(session.masters()[0].url.filename(), "A.WAV"); // the intake's order
    EXPECT_EQ(audio("A.WAV").name, "Boom");
    EXPECT_EQ(audio("A.WAV").reference, true);
    // A's entry leaves "track" out and B's says false; the two must stay distinguishable in the
    // session.
    EXPECT_EQ(audio("A.WAV").track, std::nullopt);
    EXPECT_EQ(audio("B.WAV").name, "Lav pack");
    EXPECT_EQ(audio("B.WAV").reference, false);
    EXPECT_EQ(audio("B.WAV").track, false);

    ASSERT_EQ(session.cameras().size(), 2u);
    EXPECT_EQ(camera("CamB").name, "B cam");
    EXPECT_EQ(camera("CamB").audioTrack, true);
    EXPECT_EQ(camera("CamA").name, "A cam");
    EXPECT_EQ(camera("CamA").audioTrack, std::nullopt);
    // "trust" is read but the camera keeps what the session gave it.
    EXPECT_FALSE(camera("CamA").trustOwnTC);

    EXPECT_EQ(session.name(), QStringLiteral("Scene 12"));
    // Each entry was matched by its path, so the warning about falling back to a place in the list
    // must not appear.
    EXPECT_FALSE(logHas(QStringLiteral("the settings of")));
}

TEST_F(Filling, AnAudioEntryWithoutAMasterKeyKeepsTheAutomaticChoice)
{
    SessionDescription d;
    d.name = "S";
    // No "master" value here, so nothing may be written over the intake's own choice. An explicit
    // false does replace it, as B.WAV shows in the test before, with a copy of the same recording.
    d.masters = {{dir / "Sound" / "A.WAV", "Boom", std::nullopt, std::nullopt}};
    Snapshot::applyDescription(session, d);
    ASSERT_EQ(session.masters().size(), 1u);
    // The recorder's file carries timecode, so the intake made it master audio.
    EXPECT_EQ(session.masters()[0].reference, true);
    EXPECT_EQ(session.masters()[0].name, "Boom");
}

TEST_F(Filling, ACardFolderNamesTheCameraBelowIt)
{
    SessionDescription d;
    d.name = "S";
    // The first entry names the top of the card, while the camera's own folder is
    // Card/DCIM/100CAM. The entry has to be matched as a folder above the camera's.
    d.cameras = {{"Drone", dir / "Card", std::nullopt, std::nullopt}, {"A cam", dir / "CamA", std::nullopt, std::nullopt}};
    Snapshot::applyDescription(session, d);
    ASSERT_EQ(session.cameras().size(), 2u);
    EXPECT_EQ(camera("100CAM").name, "Drone");
    EXPECT_EQ(camera("CamA").name, "A cam");
    EXPECT_FALSE(logHas(QStringLiteral("the settings of")));
}

TEST_F(Filling, ACardFolderNamesItsCamerasInTurnAndNoneOfAFolderBesideIt)
{
    // "Reel2" sorts among the folders in "Reel" ("Reel/…" < "Reel2/…" <
    // "Reel0" by bytes) and holds two cameras of its own; "Reel" holds two.
    for (const char* folder : {"Reel/A", "Reel/B", "Reel2/X", "Reel2/Z"}) {
        // Makes the parent alone, because the copy below creates the last folder itself.
        fs::create_directories((dir / folder).parent_path());
        fs::copy(test::e2eShoot().camera("CamA"), dir / folder);
    }
    SessionDescription d;
    d.name = "S";
    // Two entries share "Reel", so they go to its cameras in turn: "First" to A and "Second" to B.
    // "Reel2" begins with the same letters, so a comparison of plain text would count X and Z as
    // lying in "Reel"; whole path parts must be compared.
    d.cameras = {{"Two", dir / "Reel2", std::nullopt, std::nullopt},
                 {"First", dir / "Reel", std::nullopt, std::nullopt},
                 {"Second", dir / "Reel", std::nullopt, std::nullopt}};
    Snapshot::applyDescription(session, d);

    // Two cameras from each folder: naming "Reel" twice must not add its cameras twice.
    ASSERT_EQ(session.cameras().size(), 4u);
    EXPECT_EQ(camera("X").name, "Two");
    // The one entry for "Reel2" went to X, so Z keeps the name of its folder.
    EXPECT_EQ(camera("Z").name, "Z"); // no entry of its own
    EXPECT_EQ(camera("A").name, "First");
    EXPECT_EQ(camera("B").name, "Second");
    EXPECT_FALSE(logHas(QStringLiteral("the settings of")));
}

TEST_F(Filling, AnEntryTheSessionDoesNotHoldFallsBackToItsPlaceWithAWarning)
{
    // The file exists but is not sound, so it is the intake that turns it away, not a missing
    // path.
    test::writeAll(dir / "Sound" / "notes.txt", "not sound");
    SessionDescription d;
    d.name = "S";
    // The first entry is nothing the intake takes; the second names B.
    d.masters = {{dir / "Sound" / "notes.txt", "Notes", std::nullopt, false},
                 {dir / "Sound" / "B.WAV", "Lav", std::nullopt, std::nullopt},
                 {dir / "Sound" / "gone.WAV", "Gone", std::nullopt, std::nullopt}};
    fs::create_directories(dir / "Empty");
    // An existing folder without clips gives no camera, so this entry has neither a match nor a
    // place to fall back to, and its settings go nowhere.
    d.cameras = {{"Nothing here", dir / "Empty", std::nullopt, true}};
    Snapshot::applyDescription(session, d);

    ASSERT_EQ(session.masters().size(), 1u); // only B.WAV was taken
    // B's own entry names it last, so its name stands; the first entry's
    // settings went to it on the way, with a warning.
    EXPECT_EQ(audio("B.WAV").name, "Lav");
    // This false is left from the "Notes" entry, which fell back to place 0, where B.WAV is. B's
    // own entry then replaced the name but gives no "track", and a value not given overwrites
    // nothing. "Gone" would fall to place 2, which a list of one does not have.
    EXPECT_EQ(audio("B.WAV").track, false);
    EXPECT_TRUE(logHas(QStringLiteral("The session has no audio file"))) << "no warning";
    EXPECT_TRUE(session.cameras().empty());
}

TEST_F(Filling, TheClockTextsCompareExactly)
{
    SessionDescription d;
    d.name = "S";
    d.masters = {{dir / "Sound" / "A.WAV", "Boom", true, std::nullopt},
                 {dir / "Sound" / "B.WAV", "Lav", false, std::nullopt}};
    d.cameras = {{"A cam", dir / "CamA", std::nullopt, std::nullopt}, {"B cam", dir / "CamB", std::nullopt, std::nullopt}};
    // Must come before the cases are built, because they look up the ids the session gave to CamB
    // and B.WAV.
    Snapshot::applyDescription(session, d);

    // Names are looked up as the description set them, "B cam" and "Lav", not by folder or file. A
    // difference in case, a space at the end, an unknown name or an empty one gives nullopt rather
    // than a nearest match.
    const std::pair<QString, std::optional<ClockChoice>> cases[] = {
        {QStringLiteral("oneHour"), ClockChoice::oneHour()},
        {QStringLiteral("zero"), ClockChoice::zero()},
        {QStringLiteral("camera:B cam"), ClockChoice::camera(camera("CamB").id)},
        {QStringLiteral("audio:Lav"), ClockChoice::audio(audio("B.WAV").id)},
        {QStringLiteral("OneHour"), std::nullopt},
        {QStringLiteral("oneHour "), std::nullopt},
        {QStringLiteral("ZERO"), std::nullopt},
        {QStringLiteral("camera:Nobody"), std::nullopt},
        {QStringLiteral("camera:b cam"), std::nullopt},
        {QStringLiteral("camera:"), std::nullopt},
        {QStringLiteral("audio:Nobody"), std::nullopt},
        {QStringLiteral("master"), std::nullopt},
        {QString(), std::nullopt},
    };
    for (const auto& [text, expected] : cases) {
        SCOPED_TRACE(text.toStdString());
        const std::optional<ClockChoice> got = Snapshot::clockFromText(text, session);
        // Stops the test when one side has a value and the other has none, so below it a value in
        // got means that expected can be dereferenced too.
        ASSERT_EQ(got.has_value(), expected.has_value());
        if (got) {
            EXPECT_EQ(*got, *expected);
        }
    }
}

// ---- Switched off ----

TEST(Snapshot, WithoutAPictureFolderNothingHappens)
{
    test::TempDir dir;
    test::writeAll(dir / "session.json", R"({"name": "S", "masters": [], "cameras": []})");
    // Points at a valid description, so the picture folder's variable is the one thing that keeps
    // the harness from filling the session.
    ScopedVariable session("DLM_SESSION", QByteArray::fromStdString((dir / "session.json").string()));
    // Unset it is off; set to nothing the harness refuses to run (the program
    // ends with its own code, as the runs of the real program show).
    for (const std::optional<QByteArray>& value : {std::optional<QByteArray>(), std::optional<QByteArray>("")}) {
        // Declared inside the loop, so each pass sets its own value and puts the old one back. The
        // stores and models below are new in each pass too, and nothing carries over in them.
        ScopedVariable snapshot("DLM_SNAPSHOT", value);
        SettingsStore settings;
        ActivityLog activityLog;
        AppModel model(settings, activityLog);
        SessionModel s(settings, activityLog);
        // Differs from the "S" in the description, so an applied description would show as a
        // changed name.
        s.setName(QStringLiteral("kept"));
        Snapshot::run(model, s);
        // Short of the first picture, so a harness that wrongly ran would not
        // write it into "/": applying the description alone shows it ran.
        test::runEventsFor(std::chrono::milliseconds(300));
        EXPECT_EQ(s.name(), QStringLiteral("kept"));
        EXPECT_TRUE(s.persist());
        EXPECT_EQ(s.phase(), SessionModel::Phase::setup);
    }
}

} // namespace
} // namespace kn
