/*
 * Checks how a timeline and its text report are saved as a pair, how files are replaced
 * atomically, how names and earlier reports are recognised, and which folder saving starts in. The
 * save tests work in a temporary folder: they lay out files, save, then compare contents and the
 * folder's names, so a temporary file left behind fails them. Where the order or the moment of a
 * step matters, a RenameHook watches the renames or changes the folder in between. A failed save
 * must arrive as an exception that names the file, with the earlier files untouched.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <map>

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
#include "support/OtherUser.h"
#include "support/Process.h"
#include "support/RenameHook.h"
#include "support/TempDir.h"

namespace kn {
namespace {

namespace fs = std::filesystem;
using test::RenameHook;

// Lists hidden entries and folders too, which is how a forgotten temporary file shows up. Sorted,
// because directory_iterator gives no fixed order and the tests compare whole lists.
std::vector<std::string> namesIn(const fs::path& folder)
{
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// The names in a folder with what each regular file holds ("/" for a folder).
std::map<std::string, std::string> contentsOf(const fs::path& folder)
{
    // Keyed by name, so two snapshots compare equal whatever order the folder is listed in. What
    // lies inside a subfolder is not compared.
    std::map<std::string, std::string> contents;
    for (const auto& entry : fs::directory_iterator(folder))
        contents[entry.path().filename().string()] = entry.is_directory() ? "/" : test::readAll(entry.path());
    return contents;
}

struct ReportPathCase {
    std::string timeline;
    std::string report;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of the case
// type. A failing case then prints its timeline path.
void PrintTo(const ReportPathCase& c, std::ostream* os) { *os << c.timeline; }

class TimelineReportPath : public testing::TestWithParam<ReportPathCase> {};

TEST_P(TimelineReportPath, ReplacesTheLastExtensionWithTxt)
{
    EXPECT_EQ(timelineReportPath(GetParam().timeline), fs::path(GetParam().report));
}

// Only the last extension goes, so "a.b.otio" gives "a.b.txt". A dot in a folder's name or at the
// start of a file name does not begin an extension. Cases are named by index because GoogleTest
// takes only letters, digits and underscores in test names, and these paths hold slashes and dots.
INSTANTIATE_TEST_SUITE_P(Cases, TimelineReportPath,
                         testing::Values(ReportPathCase{"/s/Day 1 - synced.otio", "/s/Day 1 - synced.txt"},
                                         ReportPathCase{"/s/Day 1 - synced", "/s/Day 1 - synced.txt"},
                                         ReportPathCase{"/s/a.b.otio", "/s/a.b.txt"},
                                         ReportPathCase{"/s.x/Day", "/s.x/Day.txt"},
                                         ReportPathCase{"/s/cut.txts", "/s/cut.txt"},
                                         ReportPathCase{"/s/.hidden", "/s/.hidden.txt"}),
                         [](const auto& info) { return "Case" + std::to_string(info.index); });

TEST(WriteTimelineFiles, WritesTheTimelineAndItsReportSideBySide)
{
    test::TempDir dir;
    const SessionResult result = test::shootResult({25, 1});
    // The result's name holds an en dash and an umlaut, so this also saves under non-ASCII file
    // names.
    const fs::path timeline = dir / (result.name + " - synced.otio");
    const fs::path report = writeTimelineFiles(result, test::shootCameras(), timeline);
    EXPECT_EQ(report, dir / (result.name + " - synced.txt"));
    // Compared with what the text functions return: this shows that the files are written whole,
    // not that their text is right.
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
    // The report opens with the result's name, so a changed name tells the second save's report
    // from the first's.
    result.name = "Second";
    writeTimelineFiles(result, {}, dir / "t.otio");
    EXPECT_EQ(test::readAll(dir / "t.otio"), otioTimelineText(result));
    EXPECT_TRUE(test::readAll(dir / "t.txt").starts_with("Second\n"));
    EXPECT_EQ(namesIn(dir.path()), (std::vector<std::string>{"t.otio", "t.txt"}));
}

// The report's path is blocked while the timeline's is free, so a save that treated the files one
// by one could replace the timeline alone.
TEST(WriteTimelineFiles, AReportPathThatIsAFolderFailsAndChangesNeitherFile)
{
    test::TempDir dir;
    test::writeAll(dir / "t.otio", "an earlier timeline");
    fs::create_directory(dir / "t.txt");
    test::writeAll(dir / "t.txt" / "keep", "x");
    const SessionResult result = test::shootResult({25, 1});
    try {
        writeTimelineFiles(result, {}, dir / "t.otio");
        // FAIL() by default returns from the test without throwing, so the handler below runs only
        // for an error from the save itself.
        FAIL() << "no error";
    } catch (const AtomicWriteError& error) {
        // Checked only up to the bracket; the system's reason that follows it is left open.
        EXPECT_TRUE(error.message().starts_with("The file \"t.txt\" could not be saved in the folder \"" +
                                                dir.path().string() + "\" ("))
            << error.message();
        EXPECT_EQ(error.replaced(), 0u);
    }
    EXPECT_EQ(test::readAll(dir / "t.otio"), "an earlier timeline") << "no timeline without its report";
    EXPECT_EQ(test::readAll(dir / "t.txt" / "keep"), "x");
    EXPECT_EQ(namesIn(dir.path()), (std::vector<std::string>{"t.otio", "t.txt"})) << "a temporary file was left";
}

// A timeline that cannot take its place once its report has been written:
// the pair fails as one, and the report an earlier save left stays as it was.
struct TimelineBlockedCase {
    // Printed when a case fails, since the test's own name gives only its index.
    std::string what;
    // Makes the folder and gives the timeline's path in it.
    std::function<fs::path(const fs::path& folder)> timelineIn;
    bool asOtherUser = false; // the save runs as another user than the folder's files'
    // True when the save must fail before the hook sees a single rename step.
    bool refusedBeforeAnyRename = false;
};

void PrintTo(const TimelineBlockedCase& c, std::ostream* os) { *os << c.what; }

class TimelineBlocked : public testing::TestWithParam<TimelineBlockedCase> {};

// Each case runs without and with an earlier report, because undoing a half-done save differs: a
// new report has to disappear, while a replaced one has to come back with its old contents.
TEST_P(TimelineBlocked, SavesNeitherFileAndKeepsAnEarlierReport)
{
    const TimelineBlockedCase& c = GetParam();
    if (c.asOtherUser && ::geteuid() != 0)
        GTEST_SKIP() << "only root can make a file of another user here";
    for (const bool earlierReport : {false, true}) {
        SCOPED_TRACE(earlierReport ? "with an earlier report" : "without an earlier report");
        // A new folder for each pass, so the second does not start from what the first laid out.
        test::TempDir dir;
        const fs::path timeline = c.timelineIn(dir.path());
        const fs::path report = timelineReportPath(timeline);
        if (earlierReport) {
            test::writeAll(report, "an earlier report");
            // In the shared folder the saving user can replace only files of their own. Handing
            // them the report lets its rename through, so the failure comes from the timeline, as
            // the message check below demands.
            if (c.asOtherUser) {
                ASSERT_EQ(::chown(report.c_str(), 65534, 65534), 0); // the saving user's own report
            }
        }
        // Taken after the setup, so the comparison at the end covers both the blocker and any
        // earlier report.
        const std::map<std::string, std::string> before = contentsOf(timeline.parent_path());
        std::vector<RenameStep> steps;
        // Records the steps without interfering: it returns 0, as the hook does in the tests where
        // the save succeeds.
        const RenameHook hook([&](const fs::path&, RenameStep step) {
            steps.push_back(step);
            return 0;
        });
        try {
            // Declared inside the try block, so it is destroyed while the exception unwinds,
            // before the handler and the folder comparison run.
            std::optional<test::AsOtherUser> other;
            if (c.asOtherUser)
                other.emplace();
            writeTimelineFiles(test::shootResult({25, 1}), test::shootCameras(), timeline);
            FAIL() << "no error";
        } catch (const AtomicWriteError& error) {
            EXPECT_TRUE(error.message().starts_with("The file \"" + timeline.filename().string() +
                                                    "\" could not be saved in the folder \"" +
                                                    timeline.parent_path().string() + "\" ("))
                << error.message();
            EXPECT_EQ(error.replaced(), 0u);
        }
        EXPECT_EQ(contentsOf(timeline.parent_path()), before) << "a file changed, or a temporary file was left";
        // A folder in the timeline's place is refused before anything moves. The other cases fail
        // after a rename step has been reached, so there the unchanged folder shows that the
        // report's move was undone.
        if (c.refusedBeforeAnyRename)
            EXPECT_TRUE(steps.empty()) << "the report was moved before the timeline was refused";
        else
            EXPECT_FALSE(steps.empty());
    }
}

// The long name comes to 251 + 5 = 256 bytes, one over the usual limit of 255, and its report to
// 251 + 4 = 255.
INSTANTIATE_TEST_SUITE_P(
    Cases, TimelineBlocked,
    testing::Values(
        TimelineBlockedCase{"the timeline's own name is a folder",
                            [](const fs::path& folder) {
                                // A plain file cannot be renamed over a folder, so this timeline
                                // could not take its place at any later point either.
                                fs::create_directory(folder / "t.otio");
                                test::writeAll(folder / "t.otio" / "keep", "x");
                                return folder / "t.otio";
                            },
                            false, true},
        // The report's name is one byte shorter and fits.
        TimelineBlockedCase{"the timeline's name one byte longer than the system allows",
                            [](const fs::path& folder) { return folder / (std::string(251, 'n') + ".otio"); }},
        // A folder whose sticky bit lets each user replace only their own files.
        TimelineBlockedCase{"an earlier timeline of another user in a shared folder",
                            [](const fs::path& folder) {
                                fs::create_directory(folder / "shared");
                                // Everyone may add files here, but with the sticky bit a file can
                                // be replaced only by its owner, the folder's owner or root.
                                fs::permissions(folder / "shared", fs::perms::all | fs::perms::sticky_bit);
                                test::openToEveryone(folder / "shared");
                                // Written while the test still runs as root, so the file belongs
                                // to root and not to the user who saves.
                                test::writeAll(folder / "shared" / "t.otio", "another user's timeline");
                                return folder / "shared" / "t.otio";
                            },
                            true}),
    [](const auto& info) { return "Case" + std::to_string(info.index); });

TEST(WriteTimelineFiles, PutsTheReportInPlaceBeforeTheTimeline)
{
    test::TempDir dir;
    test::writeAll(dir / "t.otio", "an earlier timeline");
    test::writeAll(dir / "t.txt", "an earlier report");
    const SessionResult result = test::shootResult({25, 1});
    // What a reader of the folder finds just before each file goes in place.
    std::vector<std::string> seen;
    // Called before each rename, so it reads the folder as another program would find it at that
    // moment.
    const RenameHook hook([&](const fs::path& target, RenameStep) {
        seen.push_back(target.filename().string() + ": timeline " +
                       (test::readAll(dir / "t.otio") == "an earlier timeline" ? "old" : "new") + ", report " +
                       (test::readAll(dir / "t.txt") == "an earlier report" ? "old" : "new"));
        return 0;
    });
    writeTimelineFiles(result, {}, dir / "t.otio");
    // Exactly two entries: the report goes first and finds both files old, then the timeline goes
    // and finds the report already new. A save stopped in between leaves the earlier timeline
    // where it was.
    EXPECT_EQ(seen, (std::vector<std::string>{"t.txt: timeline old, report old", "t.otio: timeline old, report new"}))
        << "a new timeline stood beside an old report";
    EXPECT_EQ(test::readAll(dir / "t.otio"), otioTimelineText(result));
    EXPECT_EQ(namesIn(dir.path()), (std::vector<std::string>{"t.otio", "t.txt"}));
}

TEST(WriteTimelineFiles, AFolderMadeInTheTimelinesPlaceMeanwhileStaysWhereItIs)
{
    test::TempDir dir;
    test::writeAll(dir / "t.txt", "an earlier report");
    // Made after the check for folders, just before the timeline goes in place.
    const RenameHook hook([&](const fs::path& target, RenameStep step) {
        // The exists() test makes the folder only once, should the hook be called again for this
        // target. The report goes in place before the timeline, so by now it is already new and
        // has to be put back.
        if (target == dir / "t.otio" && step == RenameStep::exchange && !fs::exists(target)) {
            fs::create_directory(target);
            test::writeAll(target / "keep", "x");
        }
        return 0;
    });
    try {
        writeTimelineFiles(test::shootResult({25, 1}), {}, dir / "t.otio");
        FAIL() << "no error";
    } catch (const AtomicWriteError& error) {
        // The blocker is known here, so the whole message is checked, with the system's own words
        // for EISDIR.
        EXPECT_EQ(error.message(), "The file \"t.otio\" could not be saved in the folder \"" + dir.path().string() +
                                       "\" (Is a directory).");
        EXPECT_EQ(error.replaced(), 0u);
    }
    EXPECT_EQ(test::readAll(dir / "t.otio" / "keep"), "x");
    EXPECT_EQ(test::readAll(dir / "t.txt"), "an earlier report");
    EXPECT_EQ(namesIn(dir.path()), (std::vector<std::string>{"t.otio", "t.txt"})) << "a temporary file was left";
}

TEST(WriteTimelineFiles, SavesFileNamesAsLongAsTheSystemAllows)
{
    test::TempDir dir;
    const SessionResult result = test::shootResult({25, 1});
    // A temporary name built on the target's, such as ".t.otio.0123456789abcdef.tmp", adds 22
    // bytes, so a target of 234 bytes would already need 256 and pass the usual limit of 255.
    // Names of the form ".kn-0123456789abcdef.tmp" take 24 bytes whatever the target is called.
    for (const size_t length : {234u, 240u, 255u}) {
        SCOPED_TRACE(length);
        const std::string name = std::string(length - 5, 'n') + ".otio";
        ASSERT_EQ(name.size(), length);
        writeTimelineFiles(result, {}, dir / name);
        EXPECT_EQ(test::readAll(dir / name), otioTimelineText(result));
        EXPECT_TRUE(fs::exists(dir / (std::string(length - 5, 'n') + ".txt")));
    }
    // Three lengths, each with a timeline and a report one byte shorter, make six names.
    EXPECT_EQ(namesIn(dir.path()).size(), 6u) << "no temporary file left";
}

TEST(WriteTimelineFiles, RemovesWhatAnEarlierSaveLeftUnfinishedAndNothingElse)
{
    test::TempDir dir;
    // A save killed half-way leaves its hidden files behind; the user's own stay.
    const std::vector<std::string> leftovers = {".kn-0123456789abcdef.tmp", ".kn-fedcba9876543210.tmp"};
    // As old as the leftovers, so that only their names tell them apart.
    const std::vector<std::string> others = {".kn-notes.tmp", ".kn-0123456789ABCDEF.tmp", "kn-0123456789abcdef.tmp",
                                             ".kn-0123456789abcdef.tmp.bak", ".t.otio.0123456789abcdef.tmp",
                                             ".kn-0123456789abcdeg.tmp", ".kn-0123456789abcdef0.tmp", ".kn-cafe.tmp",
                                             ".kn-0123456789abcdef.bak"};
    // A minute counts as old: the backdated leftovers are removed, while the file below that keeps
    // its fresh time stays.
    const auto aMinuteAgo = fs::file_time_type::clock::now() - std::chrono::minutes(1);
    for (const std::string& name : leftovers) {
        test::writeAll(dir / name, "half");
        fs::last_write_time(dir / name, aMinuteAgo);
    }
    // Each name misses the pattern of ".kn-", sixteen lowercase hex digits and ".tmp" in some way:
    // capitals, no leading dot, another beginning or ending, the letter g, or too many or too few
    // digits. Loosening the match would delete one of them.
    for (const std::string& name : others) {
        test::writeAll(dir / name, "mine");
        fs::last_write_time(dir / name, aMinuteAgo);
    }
    fs::create_directory(dir / ".kn-00000000000000ff.tmp"); // not a file: left alone
    // Named like leftovers but not files of ours: a FIFO, and a link to the
    // user's own file, which stays with its link.
    const std::string fifo = ".kn-00000000000000cc.tmp", link = ".kn-00000000000000dd.tmp";
    // Opening a FIFO for reading blocks until a writer comes, unless O_NONBLOCK is given, so a
    // save that simply opened it to try its lock would hang here.
    ASSERT_EQ(::mkfifo((dir / fifo).c_str(), 0600), 0);
    fs::last_write_time(dir / fifo, aMinuteAgo);
    test::writeAll(dir / "notes", "mine");
    // The link leads to an old regular file, so a check that followed the link instead of looking
    // at the link itself would take it for a leftover.
    fs::last_write_time(dir / "notes", aMinuteAgo);
    fs::create_symlink(dir / "notes", dir / link);
    // A save running in another process at this moment: its file is locked, or
    // so new that it may not be locked yet.
    const std::string running = ".kn-00000000000000aa.tmp";
    test::writeAll(dir / running, "being written");
    // Made old, so that only the lock protects it.
    fs::last_write_time(dir / running, aMinuteAgo);
    const int held = ::open((dir / running).c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(held, 0);
    // A flock lock belongs to the open file description, so it also shuts out a second open() in
    // this same process and can stand for another program's save. It has to be held until the save
    // below has returned.
    ASSERT_EQ(::flock(held, LOCK_EX), 0);
    const std::string fresh = ".kn-00000000000000bb.tmp";
    // Neither locked nor backdated, so only its age protects it.
    test::writeAll(dir / fresh, "just made");
    writeTimelineFiles(test::shootResult({25, 1}), {}, dir / "t.otio");
    ::close(held);
    std::vector<std::string> expected = others;
    // All that was laid out except the two leftovers, plus the two files just saved. Sorted
    // afterwards because namesIn sorts.
    expected.insert(expected.end(), {".kn-00000000000000ff.tmp", fifo, link, "notes", running, fresh, "t.otio", "t.txt"});
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(namesIn(dir.path()), expected);
}

TEST(WriteFilesAtomically, AFailureWhileWritingChangesNoTarget)
{
    test::TempDir dir;
    test::writeAll(dir / "a.txt", "old a");
    try {
        // The file that cannot be written comes second, so "a.txt" would already be new if each
        // file were put in place as soon as it was written.
        writeFilesAtomically({{dir / "a.txt", "new a"}, {dir / "gone" / "b.otio", "new b"}});
        FAIL() << "no error";
    } catch (const AtomicWriteError& error) {
        EXPECT_EQ(error.replaced(), 0u);
        EXPECT_EQ(error.message(), "The file \"b.otio\" could not be saved in the folder \"" +
                                       (dir / "gone").string() + "\" (No such file or directory).");
    }
    EXPECT_EQ(test::readAll(dir / "a.txt"), "old a");
    EXPECT_EQ(namesIn(dir.path()), std::vector<std::string>{"a.txt"}) << "a temporary file was left";

    // The same pair with a folder that exists goes through, so the failure above came from the
    // missing folder alone.
    writeFilesAtomically({{dir / "a.txt", "new a"}, {dir / "b.otio", "new b"}});
    EXPECT_EQ(test::readAll(dir / "a.txt"), "new a");
    EXPECT_EQ(test::readAll(dir / "b.otio"), "new b");
    EXPECT_EQ(namesIn(dir.path()), (std::vector<std::string>{"a.txt", "b.otio"}));
}

TEST(TimelineFiles, RefusesATimelineNameItsReportWouldTakeInAnyLetterCase)
{
    // Letter case is ignored because on a file system that ignores it "x.TXT" and its report
    // "x.txt" are one file, and saving the pair would lose one of the two. Only the last extension
    // counts: "x.txt.otio" is fine, and ".txt" is a hidden name without an extension.
    for (const char* name : {"/s/x.txt", "/s/x.TXT", "/s/x.Txt", "/s/Day 1 - synced.tXt"})
        EXPECT_TRUE(reportWouldReplaceTimeline(name)) << name;
    // "cut.txts" is a timeline name like any other: its report is "cut.txt".
    for (const char* name : {"/s/x.otio", "/s/x.txt.otio", "/s/x", "/s/txt", "/s/x.text", "/s/.txt", "/s/cut.txts",
                             "/s/x.TXTS", "/s/x.tx", "/s/x.ttx", "/s/x.txx", "/s/x.xxt", "/s/x.txt."})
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
    // A missing file has to give false, not an exception, so a caller can ask before anything has
    // been saved.
    EXPECT_FALSE(holdsTimelineReport(dir / "missing.txt"));
}

TEST(WriteFileAtomically, ReplacesTheFileWithANewOneSoAnOpenReaderKeepsTheOldWhole)
{
    test::TempDir dir;
    const fs::path target = dir / "t.otio";
    test::writeAll(target, "old contents");
    // A second name for the old file shows whether it was rewritten in place.
    fs::create_hard_link(target, dir / "old");
    // Rewriting in place would change both names, as they share one file. Renaming a new file over
    // the target moves only that name, and the old data lives on under "old", as it does for a
    // program that still has it open.
    writeFileAtomically(target, "new");
    EXPECT_EQ(test::readAll(target), "new");
    EXPECT_EQ(test::readAll(dir / "old"), "old contents");
    EXPECT_EQ(namesIn(dir.path()), (std::vector<std::string>{"old", "t.otio"}));
}

TEST(WriteFileAtomically, GivesTheNewFileTheUsualPermissions)
{
    test::TempDir dir;
    // The umask is shared by the whole process and differs between machines, so it is fixed for
    // the write and put back afterwards.
    const mode_t previous = ::umask(022);
    writeFileAtomically(dir / "t.txt", "x");
    ::umask(previous);
    struct stat info {};
    ASSERT_EQ(::stat((dir / "t.txt").c_str(), &info), 0);
    // 0666 without the bits of 022 gives 0644. A file made by mkstemp would have 0600 and be
    // closed to other users.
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
    // The missing folder is not created on the way, and nothing is left in its parent.
    EXPECT_EQ(namesIn(dir.path()), std::vector<std::string>{});
}

TEST(WriteFileAtomically, WritesEmptyAndNonUtf8Names)
{
    test::TempDir dir;
    // The byte E9 followed by a dot is not valid UTF-8, but Linux takes file names as plain bytes.
    // The empty contents must still make a file, of size 0.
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

// Sets no clips, so the cases below describe a camera by its folder alone.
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
    // Empty when no folder should be offered.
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
    // Paths compare byte by byte, so for the accent case the spelling counts too: the result must
    // use the composed form from the sound's path, not the decomposed one from the camera's.
    EXPECT_EQ(folder, expected) << GetParam().what;
}

// A sound file counts through the folder it lies in, a camera through its own folder. Whole names
// are compared, so "Shoot" and "Shoot2" share only "/x", and names differing in case are different
// folders. When nothing but the root is shared, as with "/home" and "/media", there is no answer.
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
