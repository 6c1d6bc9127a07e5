#include <csignal>
#include <random>

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "StampFixture.h"
#include "core/StampError.h"
#include "core/media/MovieInfo.h"
#include "support/MovieFixtures.h"

using namespace kn;
using namespace kn::test;
namespace TW = kn::TimecodeWriter;

namespace {

class Reliability : public StampTest {};

bool ffprobeOpens(const std::filesystem::path& path)
{
    return run({"ffprobe", "-v", "quiet", "-show_entries", "stream=index", "-of", "csv=p=0", path.string()}).exitCode == 0;
}


// Runs a stamp in a child process that kills itself just before write number
// `killAt` reaches the camera file. Returns true when the child was killed.
bool stampAndDie(const std::filesystem::path& path, const Timecode& tc, int killAt)
{
    pid_t pid = ::fork();
    if (pid == 0) {
        TW::setWriteHookForTesting([killAt](int index) {
            if (index == killAt)
                ::raise(SIGKILL);
        });
        try {
            TW::stamp(path, tc);
        } catch (...) {
            ::_exit(2);
        }
        ::_exit(0);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
}

TEST_F(Reliability, KilledStampIsRestoredToTheOriginal)
{
    struct Case {
        const char* name;
        ClipSpec spec;
        int killAt;
        int64_t tearTailAt; // > 0: then cut the file this far behind its old end, as a torn write leaves it
        bool stampedBefore = false; // a complete stamp came first
        int failedBefore = 0;       // then stamps that failed after saving their entry, before writing
    } cases[] = {
        {"two stamps failed before writing, after a complete one", ClipSpec().withTimecode("00:00:00:00"), 0, 0,
         true, 1},
        {"two stamps failed before writing, after an added track", ClipSpec(), 0, 0, true, 1},
        {"second stamp cut off after its first write", ClipSpec().withTimecode("00:00:00:00"), 1, 0, true},
        {"second stamp of an added track cut off", ClipSpec(), 0, 0, true},
        {"add, before any write", ClipSpec(), 0, 0},
        {"add, new movie written, old one still live", ClipSpec(), 1, 0},
        {"add, torn in the middle of the tail", ClipSpec().withFaststart(), 1, 30},
        {"update, description written, sample not", ClipSpec().withTimecode("00:00:00:00"), 1, 0},
        {"update, before the media header", ClipSpec().withTimecode("00:00:00:00"), 2, 0},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto path = makeClip(dir / ("k" + std::to_string(n++) + ".mov"), c.spec);
        const std::string hash = sha256(path);
        const auto size = std::filesystem::file_size(path);

        if (c.stampedBefore)
            TW::stamp(path, Timecode{50, {25, 1}, false});
        for (int i = 0; i < c.failedBefore; ++i) {
            TW::setWriteHookForTesting([](int) { throw StampError("The disk was disconnected"); });
            EXPECT_THROW(TW::stamp(path, Timecode{60 + i, {25, 1}, false}), StampError);
            TW::setWriteHookForTesting(nullptr);
        }
        ASSERT_TRUE(stampAndDie(path, Timecode{86400, {30000, 1001}, false}, c.killAt));
        if (c.tearTailAt > 0)
            std::filesystem::resize_file(path, size + static_cast<uintmax_t>(c.tearTailAt));
        ASSERT_EQ(TW::loadJournal().count(path.string()), 1u);

        TW::restore(path);
        EXPECT_EQ(sha256(path), hash);
        EXPECT_EQ(TW::loadJournal().count(path.string()), 0u);
    }
}

// The file system refuses part of the write: the error reaches the caller,
// the entry stays, and restore brings the original back.
TEST_F(Reliability, WriteFailingHalfWayIsReportedAndRestorable)
{
    auto path = makeClip(dir / "full.mp4", ClipSpec());
    const std::string hash = sha256(path);
    const auto size = std::filesystem::file_size(path);
    {
        // A file size limit a little above the current length stands in for a full disk.
        struct LimitGuard {
            rlimit saved{};
            void (*savedSignal)(int);
            explicit LimitGuard(rlim_t limit)
            {
                ::getrlimit(RLIMIT_FSIZE, &saved);
                savedSignal = std::signal(SIGXFSZ, SIG_IGN);
                rlimit r = saved;
                r.rlim_cur = limit;
                ::setrlimit(RLIMIT_FSIZE, &r);
            }
            ~LimitGuard()
            {
                ::setrlimit(RLIMIT_FSIZE, &saved);
                std::signal(SIGXFSZ, savedSignal);
            }
        } guard(size + 40);
        try {
            TW::stamp(path, Timecode{1, {25, 1}, false});
            ADD_FAILURE() << "the stamp should have failed";
        } catch (const std::system_error& e) {
            EXPECT_EQ(e.code(), std::errc::file_too_large);
            EXPECT_NE(std::string(e.what()).find(path.string()), std::string::npos);
        }
    }
    EXPECT_GT(std::filesystem::file_size(path), size); // part of the tail made it
    ASSERT_EQ(TW::loadJournal().count(path.string()), 1u);
    EXPECT_TRUE(ffprobeOpens(path)); // the old movie box was not yet disabled
    TW::restore(path);
    EXPECT_EQ(sha256(path), hash);
}

TEST_F(Reliability, ReadOnlyFileIsRefusedUntouched)
{
    if (::geteuid() == 0)
        GTEST_SKIP() << "the superuser writes read-only files";
    auto path = makeClip(dir / "ro.mp4", ClipSpec());
    ::chmod(path.c_str(), 0444);
    const std::string hash = sha256(path);
    EXPECT_THROW(TW::stamp(path, Timecode{1, {25, 1}, false}), std::system_error);
    EXPECT_EQ(sha256(path), hash);
    EXPECT_TRUE(TW::loadJournal().empty());
}

// Random damage to the movie box: the reader answers or refuses with a
// sentence, the writer refuses or leaves a file ffprobe still opens, and
// restore undoes whatever it wrote.
TEST_F(Reliability, RandomDamageNeverCrashes)
{
    std::mt19937 random(20261216);
    const std::filesystem::path sources[] = {
        makeClip(dir / "src-tc.mov", ClipSpec().withSeconds(0.3).withTimecode("01:00:00:00")),
        makeClip(dir / "src-plain.mp4", ClipSpec().withSeconds(0.3).withFaststart()),
    };
    int readerRuns = 0, stamped = 0, refused = 0;
    for (int round = 0; round < 450; ++round) {
        const auto& source = sources[round % 2];
        std::string bytes = readAll(source);
        MovieInfo clean = MovieInfo::read(source);
        const size_t start = static_cast<size_t>(clean.moovBox.offset), length = static_cast<size_t>(clean.moovBox.size);
        auto pick = [&](size_t from, size_t count) {
            return from + std::uniform_int_distribution<size_t>(0, count - 1)(random);
        };
        switch (round % 3) {
        case 0: // cut the file somewhere inside the movie box
            bytes.resize(pick(start, length));
            break;
        case 1: // change a few bytes
            for (int i = 0, n = 1 + static_cast<int>(random() % 8); i < n; ++i)
                bytes[pick(start, length)] = static_cast<char>(random());
            break;
        default: { // write a random size where a box header may be
            size_t at = pick(start, length - 4);
            uint32_t v = random() % 4 == 0 ? static_cast<uint32_t>(random() % 16) : static_cast<uint32_t>(random());
            for (int i = 0; i < 4; ++i)
                bytes[at + i] = static_cast<char>(v >> (24 - 8 * i));
        }
        }
        auto path = dir / ("damaged" + source.extension().string());
        writeAll(path, bytes);
        ++readerRuns;
        try {
            MovieInfo::read(path);
        } catch (const StampError&) {
        }
        // Stamping on a share of the rounds, and ffprobe on a share of those,
        // keeps the run short.
        if (round % 5 != 0)
            continue;
        bool probe = round % 45 == 0;
        bool openedBefore = probe && ffprobeOpens(path);
        try {
            TW::stamp(path, Timecode{12345, {25, 1}, false});
        } catch (const StampError&) {
            ++refused;
            EXPECT_TRUE(readAll(path) == bytes) << "round " << round;
            continue;
        }
        ++stamped;
        if (openedBefore) {
            EXPECT_TRUE(ffprobeOpens(path)) << "round " << round;
        }
        TW::restore(path);
        EXPECT_TRUE(readAll(path) == bytes) << "round " << round;
    }
    EXPECT_EQ(readerRuns, 450);
    EXPECT_GT(stamped, 0);
    EXPECT_GT(refused, 0);
}

} // namespace
