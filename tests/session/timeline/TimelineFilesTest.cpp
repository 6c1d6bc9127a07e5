#include <gtest/gtest.h>

#include <chrono>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "ShootResult.h"
#include "core/StampError.h"
#include "core/io/AtomicFile.h"
#include "session/resolve/OTIOTimelineWriter.h"
#include "session/resolve/TimelineFiles.h"
#include "session/resolve/TimelineReport.h"
#include "support/Process.h"
#include "support/TempDir.h"

namespace kn {
namespace {

namespace fs = std::filesystem;

std::vector<std::string> namesIn(const fs::path& folder)
{
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

struct ReportPathCase {
    std::string timeline;
    std::string report;
};

void PrintTo(const ReportPathCase& c, std::ostream* os) { *os << c.timeline; }

class TimelineReportPath : public testing::TestWithParam<ReportPathCase> {};

TEST_P(TimelineReportPath, ReplacesTheLastExtensionWithTxt)
{
    EXPECT_EQ(timelineReportPath(GetParam().timeline), fs::path(GetParam().report));
}

INSTANTIATE_TEST_SUITE_P(Cases, TimelineReportPath,
                         testing::Values(ReportPathCase{"/s/Day 1 - synced.otio", "/s/Day 1 - synced.txt"},
                                         ReportPathCase{"/s/Day 1 - synced", "/s/Day 1 - synced.txt"},
                                         ReportPathCase{"/s/a.b.otio", "/s/a.b.txt"},
                                         ReportPathCase{"/s.x/Day", "/s.x/Day.txt"}),
                         [](const auto& info) { return "Case" + std::to_string(info.index); });

TEST(WriteTimelineFiles, WritesTheTimelineAndItsReportSideBySide)
{
    test::TempDir dir;
    const SessionResult result = test::shootResult({25, 1});
    const fs::path timeline = dir / (result.name + " - synced.otio");
    const fs::path report = writeTimelineFiles(result, test::shootCameras(), timeline);
    EXPECT_EQ(report, dir / (result.name + " - synced.txt"));
    EXPECT_EQ(test::readAll(timeline), otioTimelineText(result));
    EXPECT_EQ(test::readAll(report), timelineReport(result, test::shootCameras()));
    EXPECT_EQ(namesIn(dir.path()), (std::vector<std::string>{result.name + " - synced.otio",
                                                             result.name + " - synced.txt"}));
}

TEST(WriteTimelineFiles, SavingAgainReplacesBothFiles)
{
    test::TempDir dir;
    SessionResult result = test::shootResult({25, 1});
    writeTimelineFiles(result, {}, dir / "t.otio");
    result.name = "Second";
    writeTimelineFiles(result, {}, dir / "t.otio");
    EXPECT_EQ(test::readAll(dir / "t.otio"), otioTimelineText(result));
    EXPECT_TRUE(test::readAll(dir / "t.txt").starts_with("Second\n"));
    EXPECT_EQ(namesIn(dir.path()), (std::vector<std::string>{"t.otio", "t.txt"}));
}

TEST(WriteTimelineFiles, AReportPathThatIsAFolderFailsAndChangesNeitherFile)
{
    test::TempDir dir;
    test::writeAll(dir / "t.otio", "an earlier timeline");
    fs::create_directory(dir / "t.txt");
    test::writeAll(dir / "t.txt" / "keep", "x");
    const SessionResult result = test::shootResult({25, 1});
    try {
        writeTimelineFiles(result, {}, dir / "t.otio");
        FAIL() << "no error";
    } catch (const AtomicWriteError& error) {
        EXPECT_TRUE(error.message().starts_with("The file \"t.txt\" could not be saved in the folder \"" +
                                                dir.path().string() + "\" ("))
            << error.message();
        EXPECT_EQ(error.replaced(), 0u);
    }
    EXPECT_EQ(test::readAll(dir / "t.otio"), "an earlier timeline") << "no timeline without its report";
    EXPECT_EQ(test::readAll(dir / "t.txt" / "keep"), "x");
    EXPECT_EQ(namesIn(dir.path()), (std::vector<std::string>{"t.otio", "t.txt"})) << "a temporary file was left";
}

TEST(WriteTimelineFiles, SavesFileNamesAsLongAsTheSystemAllows)
{
    test::TempDir dir;
    const SessionResult result = test::shootResult({25, 1});
    for (const size_t length : {234u, 240u, 255u}) {
        SCOPED_TRACE(length);
        const std::string name = std::string(length - 5, 'n') + ".otio";
        ASSERT_EQ(name.size(), length);
        writeTimelineFiles(result, {}, dir / name);
        EXPECT_EQ(test::readAll(dir / name), otioTimelineText(result));
        EXPECT_TRUE(fs::exists(dir / (std::string(length - 5, 'n') + ".txt")));
    }
    EXPECT_EQ(namesIn(dir.path()).size(), 6u) << "no temporary file left";
}

TEST(WriteTimelineFiles, RemovesWhatAnEarlierSaveLeftUnfinishedAndNothingElse)
{
    test::TempDir dir;
    // A save killed half-way leaves its hidden files behind; the user's own stay.
    const std::vector<std::string> leftovers = {".kn-0123456789abcdef.tmp", ".kn-fedcba9876543210.tmp"};
    const std::vector<std::string> others = {".kn-notes.tmp", ".kn-0123456789ABCDEF.tmp", "kn-0123456789abcdef.tmp",
                                             ".kn-0123456789abcdef.tmp.bak", ".t.otio.0123456789abcdef.tmp"};
    const auto aMinuteAgo = fs::file_time_type::clock::now() - std::chrono::minutes(1);
    for (const std::string& name : leftovers) {
        test::writeAll(dir / name, "half");
        fs::last_write_time(dir / name, aMinuteAgo);
    }
    for (const std::string& name : others)
        test::writeAll(dir / name, "mine");
    fs::create_directory(dir / ".kn-00000000000000ff.tmp"); // not a file: left alone
    // A save running in another process at this moment: its file is locked, or
    // so new that it may not be locked yet.
    const std::string running = ".kn-00000000000000aa.tmp";
    test::writeAll(dir / running, "being written");
    fs::last_write_time(dir / running, aMinuteAgo);
    const int held = ::open((dir / running).c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(held, 0);
    ASSERT_EQ(::flock(held, LOCK_EX), 0);
    const std::string fresh = ".kn-00000000000000bb.tmp";
    test::writeAll(dir / fresh, "just made");
    writeTimelineFiles(test::shootResult({25, 1}), {}, dir / "t.otio");
    ::close(held);
    std::vector<std::string> expected = others;
    expected.insert(expected.end(), {".kn-00000000000000ff.tmp", running, fresh, "t.otio", "t.txt"});
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(namesIn(dir.path()), expected);
}

TEST(WriteFilesAtomically, AFailureWhileWritingChangesNoTarget)
{
    test::TempDir dir;
    test::writeAll(dir / "a.txt", "old a");
    try {
        writeFilesAtomically({{dir / "a.txt", "new a"}, {dir / "gone" / "b.otio", "new b"}});
        FAIL() << "no error";
    } catch (const AtomicWriteError& error) {
        EXPECT_EQ(error.replaced(), 0u);
        EXPECT_EQ(error.message(), "The file \"b.otio\" could not be saved in the folder \"" +
                                       (dir / "gone").string() + "\" (No such file or directory).");
    }
    EXPECT_EQ(test::readAll(dir / "a.txt"), "old a");
    EXPECT_EQ(namesIn(dir.path()), std::vector<std::string>{"a.txt"}) << "a temporary file was left";

    writeFilesAtomically({{dir / "a.txt", "new a"}, {dir / "b.otio", "new b"}});
    EXPECT_EQ(test::readAll(dir / "a.txt"), "new a");
    EXPECT_EQ(test::readAll(dir / "b.otio"), "new b");
    EXPECT_EQ(namesIn(dir.path()), (std::vector<std::string>{"a.txt", "b.otio"}));
}

TEST(TimelineFiles, RefusesATimelineNameItsReportWouldTakeInAnyLetterCase)
{
    for (const char* name : {"/s/x.txt", "/s/x.TXT", "/s/x.Txt", "/s/Day 1 - synced.tXt"})
        EXPECT_TRUE(reportWouldReplaceTimeline(name)) << name;
    for (const char* name : {"/s/x.otio", "/s/x.txt.otio", "/s/x", "/s/txt", "/s/x.text", "/s/.txt"})
        EXPECT_FALSE(reportWouldReplaceTimeline(name)) << name;
}

TEST(TimelineFiles, KnowsAReportOfAnEarlierSaveFromAnotherFile)
{
    test::TempDir dir;
    writeTimelineFiles(test::shootResult({25, 1}), test::shootCameras(), dir / "t.otio");
    EXPECT_TRUE(holdsTimelineReport(dir / "t.txt"));
    test::writeAll(dir / "notes.txt", "Shopping\nmilk\n");
    EXPECT_FALSE(holdsTimelineReport(dir / "notes.txt"));
    test::writeAll(dir / "empty.txt", "");
    EXPECT_FALSE(holdsTimelineReport(dir / "empty.txt"));
    EXPECT_FALSE(holdsTimelineReport(dir / "missing.txt"));
}

TEST(WriteFileAtomically, ReplacesTheFileWithANewOneSoAnOpenReaderKeepsTheOldWhole)
{
    test::TempDir dir;
    const fs::path target = dir / "t.otio";
    test::writeAll(target, "old contents");
    // A second name for the old file shows whether it was rewritten in place.
    fs::create_hard_link(target, dir / "old");
    writeFileAtomically(target, "new");
    EXPECT_EQ(test::readAll(target), "new");
    EXPECT_EQ(test::readAll(dir / "old"), "old contents");
    EXPECT_EQ(namesIn(dir.path()), (std::vector<std::string>{"old", "t.otio"}));
}

TEST(WriteFileAtomically, GivesTheNewFileTheUsualPermissions)
{
    test::TempDir dir;
    const mode_t previous = ::umask(022);
    writeFileAtomically(dir / "t.txt", "x");
    ::umask(previous);
    struct stat info {};
    ASSERT_EQ(::stat((dir / "t.txt").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0644u);
}

TEST(WriteFileAtomically, IntoAMissingFolderFailsWithTheReason)
{
    test::TempDir dir;
    try {
        writeFileAtomically(dir / "gone" / "t.otio", "x");
        FAIL() << "no error";
    } catch (const StampError& error) {
        EXPECT_EQ(error.message(), "The file \"t.otio\" could not be saved in the folder \"" +
                                       (dir / "gone").string() + "\" (No such file or directory).");
    }
    EXPECT_EQ(namesIn(dir.path()), std::vector<std::string>{});
}

TEST(WriteFileAtomically, WritesEmptyAndNonUtf8Names)
{
    test::TempDir dir;
    const fs::path target = dir / "T\xE9.txt";
    writeFileAtomically(target, "");
    EXPECT_TRUE(fs::exists(target));
    EXPECT_EQ(fs::file_size(target), 0u);
}

// ---- where saving starts ----

SessionMaster masterAt(const std::string& path)
{
    SessionMaster master;
    master.url = path;
    master.name = fs::path(path).stem().string();
    return master;
}

SessionCamera cameraAt(const std::string& folder)
{
    SessionCamera camera;
    camera.name = fs::path(folder).filename().string();
    camera.folder = folder;
    return camera;
}

struct FolderCase {
    std::string what;
    std::vector<std::string> masters; // audio files
    std::vector<std::string> cameras; // camera folders
    std::optional<std::string> folder;
};

void PrintTo(const FolderCase& c, std::ostream* os) { *os << c.what; }

class DefaultSaveFolder : public testing::TestWithParam<FolderCase> {};

TEST_P(DefaultSaveFolder, IsTheDeepestFolderHoldingTheWholeShoot)
{
    std::vector<SessionMaster> masters;
    for (const std::string& path : GetParam().masters)
        masters.push_back(masterAt(path));
    std::vector<SessionCamera> cameras;
    for (const std::string& folder : GetParam().cameras)
        cameras.push_back(cameraAt(folder));
    const std::optional<fs::path> folder = defaultSaveFolder(masters, cameras);
    const std::optional<fs::path> expected =
        GetParam().folder ? std::optional<fs::path>(*GetParam().folder) : std::nullopt;
    EXPECT_EQ(folder, expected) << GetParam().what;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DefaultSaveFolder,
    testing::Values(
        FolderCase{"sound and two cards in one shoot folder",
                   {"/home/u/Shoot/Sound/T01.WAV", "/home/u/Shoot/Sound/T02.WAV"},
                   {"/home/u/Shoot/Cards/A001", "/home/u/Shoot/B001"},
                   "/home/u/Shoot"},
        FolderCase{"sound at home, cameras on an external volume",
                   {"/home/u/Sound/T01.WAV"}, {"/media/u/CARD/A001"}, std::nullopt},
        FolderCase{"sound on one volume, cameras on another",
                   {"/media/u/SOUND/T01.WAV"}, {"/media/u/CARD/A001"}, "/media/u"},
        FolderCase{"sound in the one camera's folder",
                   {"/x/Shoot/CamA/T01.WAV"}, {"/x/Shoot/CamA"}, "/x/Shoot/CamA"},
        FolderCase{"only cameras", {}, {"/x/Shoot/CamA", "/x/Shoot/CamB"}, "/x/Shoot"},
        FolderCase{"only a file at the root", {"/T01.WAV"}, {}, std::nullopt},
        FolderCase{"nothing", {}, {}, std::nullopt},
        FolderCase{"a name with its accent composed and decomposed",
                   {"/x/Dr\u00E9h/Sound/T01.WAV"}, {"/x/Dre\xCC\x81h/CamA"}, "/x/Dr\u00E9h"},
        FolderCase{"names differing in case only", {"/x/Shoot/Sound/T01.WAV"}, {"/x/shoot/CamA"}, "/x"},
        FolderCase{"a name that only begins like another", {"/x/Shoot/T01.WAV"}, {"/x/Shoot2/CamA"}, "/x"}),
    [](const auto& info) { return "Case" + std::to_string(info.index); });

} // namespace
} // namespace kn
