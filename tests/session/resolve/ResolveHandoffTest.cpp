/*
 * Checks the exchange of files between the program and the menu script that Resolve runs: postJob
 * leaves job.json in the hand-off folder, the script answers in result.json, and readResult takes
 * that answer only under the job's id. The first fixture gives each test a temporary home from
 * which its places are derived. The second adds an installed menu script, a job and a fake
 * Resolve, and runs the script itself. Tests in which Resolve should look installed create its
 * data folder first, since installMenuScript does nothing without it.
 */
#include <chrono>
#include <cstdlib>
#include <optional>

#include <gtest/gtest.h>

#include "FakeResolve.h"
#include "core/io/AppPaths.h"
#include "session/resolve/OTIOTimelineWriter.h"
#include "session/resolve/ResolveFailure.h"
#include "session/resolve/ResolveHandoff.h"
#include "session/resolve/ResolveOutcome.h"
#include "session/resolve/ResolveScripts.h"
#include "support/Process.h"
#include "support/TempDir.h"

namespace kn {
namespace {

using ResolveBridge::HandoffPlaces;

// Every regular file under `root`, relative to it.
std::vector<std::string> filesUnder(const std::filesystem::path& root)
{
    std::vector<std::string> files;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
        if (entry.is_regular_file())
            files.push_back(std::filesystem::relative(entry.path(), root).string());
    }
    // Directory iteration has no fixed order; sorted, the list can be compared with a literal one.
    std::sort(files.begin(), files.end());
    return files;
}

// Members are initialised in the order they are declared, so home has to stay first: places and
// resolveFolder are built from its path. The Resolve folder is only named here, not created, so a
// test starts as on a machine without Resolve.
class ResolveHandoff : public ::testing::Test {
protected:
    test::TempDir home;
    HandoffPlaces places = HandoffPlaces::forHome(home.path());
    const std::filesystem::path resolveFolder = home / ".local/share/DaVinciResolve";
};

TEST_F(ResolveHandoff, KnowsTheUsersFolders)
{
    // The user's places are made at their first use, here under a data
    // folder of the program's own elsewhere: the hand-off folder does not follow it.
    const char* given = std::getenv("XDG_DATA_HOME");
    // Copied into a string because the pointer from getenv may no longer hold once setenv changes
    // the variable. An unset variable is kept as nullopt, so that it is unset again at the end and
    // not left set to empty text.
    const std::optional<std::string> saved = given ? std::optional<std::string>(given) : std::nullopt;
    ::setenv("XDG_DATA_HOME", (home / "elsewhere").c_str(), 1);
    // Shows that the override is in force, so that the next two expectations prove the hand-off
    // and menu folders ignore it.
    ASSERT_EQ(AppPaths::userDataFolder(), home / "elsewhere");
    EXPECT_EQ(ResolveBridge::handoffFolder(), AppPaths::homeFolder() / ".local/share/Kestrelon/Resolve");
    EXPECT_EQ(ResolveBridge::menuScriptFolder(),
              AppPaths::homeFolder() / ".local/share/DaVinciResolve/Fusion/Scripts/Utility");
    if (saved)
        ::setenv("XDG_DATA_HOME", saved->c_str(), 1);
    else
        ::unsetenv("XDG_DATA_HOME");

    EXPECT_EQ(places.handoffFolder, home / ".local/share/Kestrelon/Resolve");
    EXPECT_EQ(places.menuScriptFile(),
              home / ".local/share/DaVinciResolve/Fusion/Scripts/Utility/Kestrelon - Bring In Synced Timeline.py");
    EXPECT_EQ(places.resolveFolder(), resolveFolder);
    // A second, fixed home shows that the places follow the argument and not the home of the user
    // who runs the test.
    const HandoffPlaces elsewhere = HandoffPlaces::forHome("/home/u");
    EXPECT_EQ(elsewhere.handoffFolder, "/home/u/.local/share/Kestrelon/Resolve");
    EXPECT_EQ(elsewhere.menuScriptFolder, "/home/u/.local/share/DaVinciResolve/Fusion/Scripts/Utility");
}

TEST_F(ResolveHandoff, InstallsNothingWithoutResolve)
{
    EXPECT_FALSE(ResolveBridge::installMenuScript(places));
    // Folders count here too, so this would also catch script folders made before the look for
    // Resolve.
    EXPECT_TRUE(std::filesystem::is_empty(home.path()));
}

TEST_F(ResolveHandoff, InstallsTheMenuScriptForThisUserOnly)
{
    std::filesystem::create_directories(resolveFolder);
    // The Resolve folder alone is enough: the Fusion/Scripts/Utility folders below it do not exist
    // yet, and the install makes them.
    EXPECT_TRUE(ResolveBridge::installMenuScript(places));
    EXPECT_EQ(test::readAll(places.menuScriptFile()), ResolveBridge::menuScriptText());
    EXPECT_EQ(filesUnder(home.path()),
              (std::vector<std::string>{
                  ".local/share/DaVinciResolve/Fusion/Scripts/Utility/Kestrelon - Bring In Synced Timeline.py"}));
}

TEST_F(ResolveHandoff, RewritesTheMenuScriptOnlyWhenItsTextDiffers)
{
    std::filesystem::create_directories(places.menuScriptFolder);
    ASSERT_TRUE(ResolveBridge::installMenuScript(places));
    // A day back, so that a rewrite is sure to show: its new time could otherwise equal the old
    // one on a coarse clock.
    const auto past = std::filesystem::file_time_type::clock::now() - std::chrono::hours(24);
    std::filesystem::last_write_time(places.menuScriptFile(), past);
    // True means that the script is in place, not that it was written: the time checked next is
    // unchanged.
    EXPECT_TRUE(ResolveBridge::installMenuScript(places));
    EXPECT_EQ(std::filesystem::last_write_time(places.menuScriptFile()), past);

    std::string edited(ResolveBridge::menuScriptText());
    edited += "# my edit\n";
    test::writeAll(places.menuScriptFile(), edited);
    EXPECT_TRUE(ResolveBridge::installMenuScript(places));
    EXPECT_EQ(test::readAll(places.menuScriptFile()), ResolveBridge::menuScriptText());
}

TEST_F(ResolveHandoff, MenuScriptStartsWithItsWarningAndSharesTheJobRunner)
{
    const std::string_view menu = ResolveBridge::menuScriptText();
    const std::string_view direct = ResolveBridge::directScriptText();
    EXPECT_TRUE(menu.starts_with("# Kestrelon for DaVinci Resolve: Kestrelon writes this file and rewrites it"));
    EXPECT_NE(menu.find("edits to it are lost"), std::string_view::npos);
    // Both texts have to contain these pieces, so that a job is handled alike whichever way it is
    // started. The entry points below differ: _menu must be absent from the direct script, and
    // _external must be in it.
    for (std::string_view part : {"def run_job(", "def result_of(", "def kestrelonPiece(", "def srcRel("}) {
        EXPECT_NE(menu.find(part), std::string_view::npos) << part;
        EXPECT_NE(direct.find(part), std::string_view::npos) << part;
    }
    EXPECT_NE(menu.find("def _menu("), std::string_view::npos);
    EXPECT_EQ(direct.find("def _menu("), std::string_view::npos);
    EXPECT_NE(direct.find("def _external("), std::string_view::npos);
}

TEST_F(ResolveHandoff, PostsAReadableJobAndClearsAnOldAnswer)
{
    std::filesystem::create_directories(places.handoffFolder);
    // An answer to an earlier job. readResult would pass over it because of its id, but postJob
    // has to remove the file all the same.
    test::writeAll(places.handoffFolder / "result.json", R"({"id": "J1", "project": "P"})");
    const Json job = {{"id", "J2"}, {"name", "Day 1"}, {"audio", Json::array()}};
    ResolveBridge::postJob(job, places);
    EXPECT_FALSE(std::filesystem::exists(places.handoffFolder / "result.json"));
    const std::string text = test::readAll(places.handoffFolder / "job.json");
    EXPECT_EQ(Json::parse(text), job);
    EXPECT_NE(text.find("\n  \"name\": \"Day 1\""), std::string::npos); // pretty-printed
    EXPECT_FALSE(std::filesystem::exists(places.menuScriptFile()));      // no Resolve here
    EXPECT_EQ(ResolveBridge::readResult("J2", places), std::nullopt);

    std::filesystem::create_directories(resolveFolder);
    // Posting tries the install each time, so a Resolve that appears after the first post still
    // gets its menu entry with the next one.
    ResolveBridge::postJob(job, places);
    EXPECT_TRUE(std::filesystem::exists(places.menuScriptFile()));
}

TEST_F(ResolveHandoff, ReadsOnlyTheAnswerToThisJob)
{
    std::filesystem::create_directories(places.handoffFolder);
    const auto answer = places.handoffFolder / "result.json";
    struct Case {
        const char* text;
        bool given;
    };
    // An error is an answer too, as long as it carries the job's id. The other cases give nullopt
    // and do not throw: another job's id, an id that is a number, no id, an array in place of an
    // object, an object cut short, and an empty file.
    for (const Case& c : {Case{R"({"id": "J2", "project": "P"})", true},
                          Case{R"({"id": "J2", "error": "noProject"})", true},
                          Case{R"({"id": "J1", "project": "P"})", false}, Case{R"({"id": 2})", false},
                          Case{R"({"project": "P"})", false}, Case{R"(["J2"])", false}, Case{R"({"id": "J2")", false},
                          Case{"", false}}) {
        test::writeAll(answer, c.text);
        const auto read = ResolveBridge::readResult("J2", places);
        EXPECT_EQ(read.has_value(), c.given) << c.text;
        if (read) {
            EXPECT_EQ(*read, Json::parse(c.text));
        }
        EXPECT_TRUE(std::filesystem::exists(answer)); // left in place
    }
    // A missing file reads the same as an unusable one: no answer.
    std::filesystem::remove(answer);
    EXPECT_EQ(ResolveBridge::readResult("J2", places), std::nullopt);
}

// The menu script as Resolve runs it, against the fake, with `home` as HOME.
class ResolveMenuScript : public ResolveHandoff {
protected:
    // The Resolve folder comes first because the install is refused without it. The timeline file
    // and the job then describe the same clip, so name, rate, bin and exact start have to be
    // changed in both together.
    void SetUp() override
    {
        std::filesystem::create_directories(resolveFolder);
        ASSERT_TRUE(ResolveBridge::installMenuScript(places));
        test::writeAll(home / "T001.WAV", "");
        // One master file of 500 frames on the frame before its exact start.
        SessionResult result;
        result.name = "Day 1";
        result.rate = {25, 1};
        // At 25 frames per second, 90000 frames are 3600 s, so the timeline starts at one hour.
        result.startFrame = 90000;
        PlacedAudio master;
        master.trackName = "Mix";
        master.url = home / "T001.WAV";
        // Half a frame, 0.02 s at this rate, past the whole frame the clip is placed on. The
        // import test expects 90000.5 back, so an answer that gave just the clip's whole frame
        // would fail there.
        master.trueStart = 90000.5;
        master.recordFrame = 90000;
        master.mediaDuration = 500;
        master.bin = "Master Audio";
        result.audio = {master};
        writeOTIOTimeline(result, home / "timeline.otio");
        // The audio entry names the file without its folder, while the master above has the full
        // path.
        job = {{"id", "J7"},
               {"otio", (home / "timeline.otio").string()},
               {"name", "Day 1"},
               {"fps", 25.0},
               {"audio", {{{"track", 1}, {"file", "T001.WAV"}, {"start", 90000.5}, {"bin", "Master Audio"}}}},
               {"video", Json::array()},
               {"unsynced", Json::array()}};
    }

    // With the temporary home as HOME, the script looks for the job where postJob put it and not
    // in the folders of the user running the test.
    std::string runMenu() { return fake.runMenu(places.menuScriptFile(), home.path()); }

    // Made anew for each test, so scenario knobs and recorded calls do not carry over from one
    // test to the next.
    test::FakeResolve fake;
    Json job;
};

TEST_F(ResolveMenuScript, WithoutAJobSaysSoAndWritesNothing)
{
    EXPECT_EQ(runMenu(),
              "Kestrelon: nothing to bring in yet. In Kestrelon, press Sync, then Send to DaVinci Resolve.\n");
    EXPECT_FALSE(std::filesystem::exists(places.handoffFolder / "result.json"));
    // The fake records the calls made to it, so an empty list shows that the script stopped before
    // it asked Resolve for a project.
    EXPECT_TRUE(fake.callsOf("GetProjectManager").empty());

    // A job file that holds no job is no job either.
    std::filesystem::create_directories(places.handoffFolder);
    // Empty text, text that does not parse, and valid JSON that is no object.
    for (const char* text : {"", "{broken", "[1, 2]"}) {
        test::writeAll(places.handoffFolder / "job.json", text);
        EXPECT_EQ(runMenu(),
                  "Kestrelon: nothing to bring in yet. In Kestrelon, press Sync, then Send to DaVinci Resolve.\n");
        EXPECT_FALSE(std::filesystem::exists(places.handoffFolder / "result.json")) << text;
    }
}

TEST_F(ResolveMenuScript, ImportsThePostedJobAndAnswersThroughARename)
{
    ResolveBridge::postJob(job, places);
    // An answer left from before, kept open under a second name: a rename
    // replaces the name and leaves those bytes alone; a write in place would not.
    const auto answerFile = places.handoffFolder / "result.json";
    test::writeAll(answerFile, "old answer");
    std::filesystem::create_hard_link(answerFile, home / "old-answer");

    EXPECT_EQ(runMenu(), "Kestrelon: timeline \"Day 1 - synced\" added to project \"Shoot\". Kestrelon shows the "
                         "check of every clip.\n");
    EXPECT_EQ(test::readAll(home / "old-answer"), "old answer");
    // The name the answer is written under before the rename; a file left there would mean that
    // the rename did not take place.
    EXPECT_FALSE(std::filesystem::exists(places.handoffFolder / "result.tmp"));
    EXPECT_TRUE(std::filesystem::exists(places.handoffFolder / "job.json")); // left for another run

    const auto answer = ResolveBridge::readResult("J7", places);
    ASSERT_TRUE(answer.has_value());
    EXPECT_EQ(answer->at("id"), "J7");
    const auto outcome = ResolveBridge::Outcome::fromResult(*answer);
    EXPECT_EQ(outcome.timeline, "Day 1 - synced");
    ASSERT_EQ(outcome.audio.size(), 1u);
    EXPECT_DOUBLE_EQ(outcome.audio[0].now, 90000.5);
    EXPECT_TRUE(outcome.allInPlace());

    // Running the entry again imports the same job again, as a new timeline.
    fake.scenario["timelines"] = {"Day 1 - synced"};
    // No second postJob is needed, as job.json is still there. The run writes the scenario out
    // again, so the fake now has a timeline of that name and the script has to choose another,
    // ending in 2.
    runMenu();
    EXPECT_EQ(ResolveBridge::readResult("J7", places)->at("timeline"), "Day 1 - synced 2");
}

TEST_F(ResolveMenuScript, AsksBmdForResolveWhenNoResolveObjectIsGiven)
{
    ResolveBridge::postJob(job, places);
    fake.scenario["menuGlobals"] = "bmd";
    runMenu();
    // The recorded call shows which way the script got hold of Resolve; the outcome below shows
    // that the object it got is good for the whole import.
    EXPECT_EQ(fake.callsOf("scriptapp").size(), 1u);
    const auto answer = ResolveBridge::readResult("J7", places);
    ASSERT_TRUE(answer.has_value());
    EXPECT_TRUE(ResolveBridge::Outcome::fromResult(*answer).allInPlace());
}

TEST_F(ResolveMenuScript, AnswersNoResolveWithTheJobsId)
{
    ResolveBridge::postJob(job, places);
    fake.scenario["menuGlobals"] = "none";
    EXPECT_EQ(runMenu(), "Kestrelon: the timeline could not be brought in (noResolve). Kestrelon shows the "
                         "details.\n");
    const auto answer = ResolveBridge::readResult("J7", places);
    ASSERT_TRUE(answer.has_value());
    // The id matters in a failure as well: without it readResult would not take the answer as this
    // job's, and the error would not reach the program.
    EXPECT_EQ(*answer, Json::parse(R"({"error": "noResolve", "id": "J7"})"));
    // readResult hands an error answer on as it is; fromResult is what turns it into an exception.
    EXPECT_THROW(ResolveBridge::Outcome::fromResult(*answer), ResolveBridge::Failure);
}

TEST_F(ResolveMenuScript, AnswersNoProject)
{
    ResolveBridge::postJob(job, places);
    fake.scenario["noProject"] = true;
    EXPECT_EQ(runMenu(), "Kestrelon: the timeline could not be brought in (noProject). Kestrelon shows the "
                         "details.\n");
    // The id needs no check of its own, since readResult gives an answer only when the id is J7.
    EXPECT_EQ(ResolveBridge::readResult("J7", places)->at("error"), "noProject");
}

TEST_F(ResolveMenuScript, FindsTheHandoffFolderWhereTheProgramDoes)
{
    // Resolve's environment sets XDG_DATA_HOME, or leaves it out, whatever
    // the program's: the menu script looks where the program posted the job.
    for (const std::optional<std::string>& xdg : {std::optional<std::string>((home / "data").string()),
                                                 std::optional<std::string>()}) {
        // Clears the job and the answer of the round before, so that the answer read below can
        // only come from this round.
        std::filesystem::remove_all(places.handoffFolder);
        ResolveBridge::postJob(job, places);
        // Both rounds share one fake, so the second has to take out the knob that the first one
        // set.
        if (xdg)
            fake.scenario["xdgDataHome"] = *xdg;
        else
            fake.scenario.erase("xdgDataHome");
        EXPECT_EQ(runMenu(), "Kestrelon: timeline \"Day 1 - synced\" added to project \"Shoot\". Kestrelon shows the "
                             "check of every clip.\n");
        EXPECT_TRUE(ResolveBridge::readResult("J7", places).has_value());
        // The script must not create anything in the folder its environment names, not even the
        // folder itself.
        EXPECT_FALSE(std::filesystem::exists(home / "data"));
    }
}

} // namespace
} // namespace kn
