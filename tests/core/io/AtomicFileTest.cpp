// Replacing a set of files as one, and what a write leaves behind when it fails.

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <functional>
#include <string>
#include <vector>

#include <sys/resource.h>
#include <unistd.h>

#include "core/StampError.h"
#include "core/io/AtomicFile.h"
#include "support/Process.h"
#include "support/RenameHook.h"
#include "support/TempDir.h"

namespace kn {
namespace {

namespace fs = std::filesystem;
using test::RenameHook;

std::vector<std::string> namesIn(const fs::path& folder)
{
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

bool isTemporary(const fs::path& path)
{
    return path.filename().string().starts_with(".kn-");
}

// How a file system that cannot exchange two files (exFAT) answers: the
// kernel finds a missing target before it asks the file system.
int withoutExchange(const fs::path& target, RenameStep step)
{
    if (step != RenameStep::exchange)
        return 0;
    return fs::exists(fs::symlink_status(target)) ? EINVAL : ENOENT;
}

struct LaterFailureCase {
    std::string what;
    bool firstExisted;    // the first target held an old file
    bool canExchange;     // the file system can exchange two files
    bool putBackFails;
    size_t replaced;      // what the error says stayed replaced
    std::string firstAfter; // empty: no file there
};

void PrintTo(const LaterFailureCase& c, std::ostream* os) { *os << c.what; }

class WriteFilesAtomicallyLaterFailure : public testing::TestWithParam<LaterFailureCase> {};

TEST_P(WriteFilesAtomicallyLaterFailure, PutsTheFirstFileBackWhereItCan)
{
    const LaterFailureCase& c = GetParam();
    test::TempDir dir;
    if (c.firstExisted)
        test::writeAll(dir / "a.txt", "old a");
    test::writeAll(dir / "b.otio", "old b");
    // The second file is refused its place, as a shared folder refuses to
    // replace another user's file.
    const RenameHook hook([&](const fs::path& target, RenameStep step) {
        if (step == RenameStep::putBack)
            return c.putBackFails ? EIO : 0;
        if (target == dir / "b.otio")
            return EPERM;
        return c.canExchange ? 0 : withoutExchange(target, step);
    });
    try {
        writeFilesAtomically({{dir / "a.txt", "new a"}, {dir / "b.otio", "new b"}});
        FAIL() << "no error";
    } catch (const AtomicWriteError& error) {
        EXPECT_EQ(error.message(), "The file \"b.otio\" could not be saved in the folder \"" + dir.path().string() +
                                       "\" (Operation not permitted).");
        EXPECT_EQ(error.replaced(), c.replaced);
    }
    EXPECT_EQ(test::readAll(dir / "b.otio"), "old b");
    std::vector<std::string> expected = {"b.otio"};
    if (!c.firstAfter.empty()) {
        EXPECT_EQ(test::readAll(dir / "a.txt"), c.firstAfter);
        expected.insert(expected.begin(), "a.txt");
    }
    EXPECT_EQ(namesIn(dir.path()), expected) << "a temporary file was left, or a new first file";
}

INSTANTIATE_TEST_SUITE_P(
    Cases, WriteFilesAtomicallyLaterFailure,
    testing::Values(LaterFailureCase{"an old first file goes back", true, true, false, 0, "old a"},
                    LaterFailureCase{"a new first file goes again", false, true, false, 0, ""},
                    LaterFailureCase{"without exchange an old first file stays replaced", true, false, false, 1,
                                     "new a"},
                    LaterFailureCase{"without exchange a new first file goes again", false, false, false, 0, ""},
                    LaterFailureCase{"an old first file that cannot go back stays replaced", true, true, true, 1,
                                     "new a"}),
    [](const auto& info) { return "Case" + std::to_string(info.index); });

TEST(WriteFilesAtomically, ACleanupMeanwhileKeepsEveryFileOfTheSet)
{
    test::TempDir dir;
    const auto aMinuteAgo = fs::file_time_type::clock::now() - std::chrono::minutes(1);
    test::writeAll(dir / "a.txt", "old a");
    fs::last_write_time(dir / "a.txt", aMinuteAgo);
    test::writeAll(dir / "b.otio", "old b");
    // Before each rename, another save's cleanup runs on the folder with every
    // temporary file looking old enough to be a leftover. flock locks of two
    // opens conflict within one process as between two, so this is what a
    // save in another process (the harness, a script) would do.
    std::vector<size_t> temporariesKept;
    const RenameHook hook([&](const fs::path& target, RenameStep step) {
        if (step == RenameStep::putBack)
            return 0;
        for (const auto& entry : fs::directory_iterator(dir.path())) {
            if (isTemporary(entry.path()))
                fs::last_write_time(entry.path(), aMinuteAgo);
        }
        removeUnfinishedWrites(dir.path());
        temporariesKept.push_back(static_cast<size_t>(
            std::count_if(fs::directory_iterator(dir.path()), fs::directory_iterator(),
                          [](const fs::directory_entry& entry) { return isTemporary(entry.path()); })));
        return target == dir / "b.otio" ? EIO : 0;
    });
    EXPECT_THROW(writeFilesAtomically({{dir / "a.txt", "new a"}, {dir / "b.otio", "new b"}}), AtomicWriteError);
    // Before the first rename the two new files; before the second the new
    // second file and the old first one, set aside until it goes back.
    EXPECT_EQ(temporariesKept, (std::vector<size_t>{2, 2}));
    EXPECT_EQ(test::readAll(dir / "a.txt"), "old a");
    EXPECT_EQ(test::readAll(dir / "b.otio"), "old b");
    EXPECT_EQ(namesIn(dir.path()), (std::vector<std::string>{"a.txt", "b.otio"}));
}

// exFAT and some network and FUSE file systems refuse both the exchange and
// the rename that would not replace (EINVAL): a new pair is still saved,
// each file by a plain rename.
TEST(WriteFilesAtomically, SavesANewPairWhereTheFileSystemCannotRefuseToReplace)
{
    test::TempDir dir;
    std::vector<std::pair<std::string, RenameStep>> steps;
    const RenameHook hook([&](const fs::path& target, RenameStep step) {
        steps.emplace_back(target.filename().string(), step);
        if (step == RenameStep::create)
            return EINVAL;
        return withoutExchange(target, step);
    });
    writeFilesAtomically({{dir / "a.txt", "new a"}, {dir / "b.otio", "new b"}});
    EXPECT_EQ(test::readAll(dir / "a.txt"), "new a");
    EXPECT_EQ(test::readAll(dir / "b.otio"), "new b");
    EXPECT_EQ(namesIn(dir.path()), (std::vector<std::string>{"a.txt", "b.otio"})) << "a temporary file was left";
    using Step = std::pair<std::string, RenameStep>;
    EXPECT_EQ(steps, (std::vector<Step>{{"a.txt", RenameStep::exchange}, {"a.txt", RenameStep::create},
                                        {"a.txt", RenameStep::replace}, {"b.otio", RenameStep::exchange},
                                        {"b.otio", RenameStep::create}, {"b.otio", RenameStep::replace}}));
}

// Another program makes a file where the first new file is about to go, at
// the very moment: it is exchanged like an old file, not replaced for good,
// so it is back in its place when the second file of the set fails, and the
// set is saved all the same when the second one goes in place.
TEST(WriteFilesAtomically, AFileMadeInANewTargetsPlaceMeanwhileIsTakenAsAnOldOne)
{
    for (const bool laterFails : {true, false}) {
        SCOPED_TRACE(laterFails ? "the second file fails" : "the second file goes in place");
        test::TempDir dir;
        test::writeAll(dir / "b.otio", "old b");
        bool made = false;
        const RenameHook hook([&](const fs::path& target, RenameStep step) {
            if (laterFails && target == dir / "b.otio" && step != RenameStep::putBack)
                return EPERM;
            if (target == dir / "a.txt" && step == RenameStep::create && !made) {
                test::writeAll(target, "made meanwhile");
                made = true;
            }
            return 0;
        });
        try {
            writeFilesAtomically({{dir / "a.txt", "new a"}, {dir / "b.otio", "new b"}});
            EXPECT_FALSE(laterFails) << "no error";
        } catch (const AtomicWriteError& error) {
            EXPECT_TRUE(laterFails) << error.message();
            EXPECT_EQ(error.replaced(), 0u);
        }
        ASSERT_TRUE(made);
        EXPECT_EQ(test::readAll(dir / "a.txt"), laterFails ? "made meanwhile" : "new a");
        EXPECT_EQ(test::readAll(dir / "b.otio"), laterFails ? "old b" : "new b");
        EXPECT_EQ(namesIn(dir.path()), (std::vector<std::string>{"a.txt", "b.otio"})) << "a temporary file was left";
    }
}

// A limit on the size of files this process writes, so that a write fails
// half-way as on a full disk; the signal such a write raises is ignored and
// the write fails with EFBIG instead.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes)
    {
        ::getrlimit(RLIMIT_FSIZE, &previous_);
        rlimit limit = previous_;
        limit.rlim_cur = bytes;
        EXPECT_EQ(::setrlimit(RLIMIT_FSIZE, &limit), 0);
        signal_ = std::signal(SIGXFSZ, SIG_IGN);
    }
    ~FileSizeLimit()
    {
        ::setrlimit(RLIMIT_FSIZE, &previous_);
        std::signal(SIGXFSZ, signal_);
    }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

private:
    rlimit previous_ {};
    void (*signal_)(int) = SIG_DFL;
};

TEST(WriteFilesAtomically, AWriteThatFailsHalfWayRemovesEveryTemporaryFile)
{
    test::TempDir dir;
    test::writeAll(dir / "a.txt", "old a");
    const std::string large(64 * 1024, 'x');
    {
        const FileSizeLimit limit(16 * 1024);
        try {
            writeFilesAtomically({{dir / "a.txt", "new a"}, {dir / "b.otio", large}});
            FAIL() << "no error";
        } catch (const AtomicWriteError& error) {
            EXPECT_EQ(error.message(), "The file \"b.otio\" could not be saved in the folder \"" +
                                           dir.path().string() + "\" (File too large).");
            EXPECT_EQ(error.replaced(), 0u);
        }
        EXPECT_THROW(writeFileAtomically(dir / "c.otio", large), StampError);
    }
    EXPECT_EQ(test::readAll(dir / "a.txt"), "old a");
    EXPECT_EQ(namesIn(dir.path()), std::vector<std::string>{"a.txt"}) << "a temporary file was left";
}

TEST(RemoveUnfinishedWrites, KeepsAnotherUsersFileNamedLikeATemporary)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "only root can make a file of another user here";
    test::TempDir dir;
    const auto aMinuteAgo = fs::file_time_type::clock::now() - std::chrono::minutes(1);
    for (const char* name : {".kn-0123456789abcdef.tmp", ".kn-fedcba9876543210.tmp"}) {
        test::writeAll(dir / name, "half");
        fs::last_write_time(dir / name, aMinuteAgo);
    }
    constexpr uid_t kNobody = 65534;
    ASSERT_EQ(::chown((dir / ".kn-fedcba9876543210.tmp").c_str(), kNobody, kNobody), 0);
    removeUnfinishedWrites(dir.path());
    EXPECT_EQ(namesIn(dir.path()), std::vector<std::string>{".kn-fedcba9876543210.tmp"})
        << "only this user's own leftover goes";
}

} // namespace
} // namespace kn
