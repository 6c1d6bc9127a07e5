#include <csignal>
#include <random>

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "StampFixture.h"
#include "core/StampError.h"
#include "core/io/FileHandle.h"
#include "core/io/FileTimes.h"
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

// A file size limit a little above a file's length stands in for a full disk.
// Without SIGXFSZ ignored the limit would kill the test instead of failing the
// write with EFBIG.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t limit)
    {
        ::getrlimit(RLIMIT_FSIZE, &saved_);
        savedSignal_ = std::signal(SIGXFSZ, SIG_IGN);
        rlimit r = saved_;
        r.rlim_cur = limit;
        EXPECT_EQ(::setrlimit(RLIMIT_FSIZE, &r), 0);
    }
    ~FileSizeLimit()
    {
        ::setrlimit(RLIMIT_FSIZE, &saved_);
        std::signal(SIGXFSZ, savedSignal_);
    }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

private:
    rlimit saved_{};
    void (*savedSignal_)(int) = nullptr;
};

// Small movies built box by box (no ffmpeg run): without a timecode track and
// the movie box last, the same with that box of open length ("to the end of
// the file"), or with a one-sample timecode track at 25 fps, so that a stamp
// at 30000/1001 makes four writes (description, sample, media header, stts).
enum class Movie { plain, openEnded, withTimecodeTrack };

std::filesystem::path makeMovie(const std::filesystem::path& path, Movie kind)
{
    std::vector<MP4Box::Ptr> tracks{track("vide", 1, 25, {box("stts", sttsPayload({{25, 1}}))})};
    if (kind == Movie::withTimecodeTrack) {
        // The sample is the mdat's 4 bytes, behind a 20-byte ftyp and the mdat header.
        auto tc = track("tmcd", 2, 25,
                        {box("stsd", tmcdStsdPayload(2, 25, 1, 25)), box("stts", sttsPayload({{1, 250}})),
                         box("stsz", stszPayload(4, 1)), box("stco", stcoPayload({28}))});
        MP4Box::path(tc, {"mdia", "mdhd"})->payload = mdhdPayload(25, 250);
        tracks.push_back(tc);
    }
    std::vector<MP4Box::Ptr> movie{box("mvhd", mvhdPayload(25, 250, 3))};
    movie.insert(movie.end(), tracks.begin(), tracks.end());
    // Media data enough to make the file larger than the journal, which a
    // file size limit a little above the file's length must let through.
    Bytes media = bytesOf({1234});
    media.resize(16384);
    writeBoxes(path, {box("ftyp", ftypPayload("qt  ")), box("mdat", media), container("moov", movie)});
    if (kind == Movie::openEnded) {
        FileHandle f(path, FileHandle::Mode::update);
        f.write(MovieInfo::read(path).moovBox.offset, Bytes(4, 0));
    }
    return path;
}

// An mtime in the past with nanoseconds, so that a date set back is told
// from one the writes left.
TW::Clock::time_point ageFile(const std::filesystem::path& path)
{
    const auto when = TW::Clock::now() - std::chrono::hours(30) + std::chrono::nanoseconds(123456789);
    EXPECT_TRUE(FileTimes::setModification(path, when));
    return *FileTimes::modification(path);
}

// Restore sets the date from the journal's seconds: equal to within their rounding.
bool nearlyAt(const std::filesystem::path& path, TW::Clock::time_point when)
{
    return std::chrono::abs(*FileTimes::modification(path) - when) < std::chrono::microseconds(1);
}

std::optional<TW::JournalEntry> entryOf(const std::filesystem::path& path)
{
    const TW::Journal journal = TW::loadJournal();
    const TW::JournalEntry* entry = TW::findEntry(journal, path);
    return entry ? std::optional(*entry) : std::nullopt;
}

// The same entry, its dates equal to within the rounding of the journal's
// seconds.
bool sameEntry(TW::JournalEntry got, const TW::JournalEntry& want)
{
    auto settle = [](TW::Clock::time_point& a, TW::Clock::time_point b) {
        if (std::chrono::abs(a - b) < std::chrono::microseconds(1))
            a = b;
    };
    settle(got.stampedAt, want.stampedAt);
    if (got.originalModified && want.originalModified)
        settle(*got.originalModified, *want.originalModified);
    if (got.finished && want.finished)
        settle(got.finished->modified, want.finished->modified);
    return got == want;
}

// What the stamp threw, as the user would read it.
std::string failureOf(const std::filesystem::path& path, const Timecode& tc)
{
    try {
        TW::stamp(path, tc);
    } catch (const std::exception& e) {
        return e.what();
    }
    return "(no error)";
}

// Runs a stamp in a child process that kills itself just before write number
// `killAt` reaches the camera file (write `failAt`, when given, fails first).
// Returns true when the child was killed.
bool stampAndDie(const std::filesystem::path& path, const Timecode& tc, int killAt, int failAt = -1)
{
    pid_t pid = ::fork();
    if (pid == 0) {
        TW::setWriteHookForTesting([killAt, failAt](int index) {
            if (index == failAt)
                throw StampError("The disk was disconnected");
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

// The case from the field: a MOV without a timecode track, its movie box at
// the end, on a full disk. Part of the tail makes it before the file system
// refuses; the error reaches the caller, and the file is back as it was, with
// nothing left to restore.
TEST_F(Reliability, WriteFailingHalfWayIsReportedAndTakenBack)
{
    auto path = makeClip(dir / "full.mov", ClipSpec());
    ASSERT_FALSE(MovieInfo::read(path).tmcd);
    const std::string original = readAll(path);
    const auto modified = ageFile(path);
    {
        FileSizeLimit full(original.size() + 40);
        try {
            TW::stamp(path, Timecode{1, {25, 1}, false});
            ADD_FAILURE() << "the stamp should have failed";
        } catch (const std::system_error& e) {
            EXPECT_EQ(e.code(), std::errc::file_too_large);
            EXPECT_NE(std::string(e.what()).find(path.string()), std::string::npos);
        }
    }
    EXPECT_EQ(std::filesystem::file_size(path), original.size());
    EXPECT_TRUE(readAll(path) == original);
    EXPECT_EQ(FileTimes::modification(path), modified);
    EXPECT_FALSE(entryOf(path)) << journalText();
    EXPECT_EQ(TW::stamp(path, Timecode{1, {25, 1}, false}), "added timecode track") << "nothing is left in the way";
}

// Whatever write fails, once some have reached the file: every one is taken
// back, the file cut to its length, its date set back, and the journal holds
// for it what it held before (none, or the earlier stamp's entry, so that
// restore still gives the original). A stamp through another path to the
// same file (a link, the same card reached another way) puts the earlier
// entry back under the key it lived under, and leaves none under its own.
TEST_F(Reliability, AFailedStampLeavesTheFileAsItWas)
{
    struct Case {
        const char* name;
        Movie movie;
        bool stampedBefore;
        int failAt;             // the write that fails; -1: a full disk cuts the appended tail short
        bool tornType = false;  // that write first puts "fr" into the old movie box's type
        bool throughLink = false; // the failing stamp is given a symbolic link to the file
    } cases[] = {
        {"add: the tail cut short", Movie::plain, false, -1},
        {"add: the open-ended box closed, then the tail cut short", Movie::openEnded, false, -1},
        {"add: the old movie box's type torn, after the tail", Movie::openEnded, false, 2, true},
        {"update: two of four writes made", Movie::withTimecodeTrack, false, 2},
        {"update of a track added before: one write made", Movie::plain, true, 1},
        {"update of a track stamped before: the last write fails", Movie::withTimecodeTrack, true, 3},
        {"update of a track stamped before, through a link: the first write fails", Movie::withTimecodeTrack, true,
         0, false, true},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string stem = "f" + std::to_string(n++);
        auto path = makeMovie(dir / (stem + ".mov"), c.movie);
        // The path the failing stamp is given.
        std::filesystem::path given = path;
        if (c.throughLink) {
            given = dir / (stem + " link.mov");
            std::filesystem::create_symlink(path, given);
        }
        const std::string original = readAll(path);
        const auto originalModified = ageFile(path);
        if (c.stampedBefore)
            TW::stamp(path, Timecode{50, {25, 1}, false});
        const std::string before = readAll(path);
        const auto modified = *FileTimes::modification(path);
        const std::optional<TW::JournalEntry> entryBefore = entryOf(path);
        ASSERT_EQ(entryBefore.has_value(), c.stampedBefore);

        const Timecode tc{5000, {30000, 1001}, false};
        std::string failure;
        if (c.failAt < 0) {
            FileSizeLimit full(before.size() + 40);
            failure = failureOf(given, tc);
        } else {
            const int64_t type = MovieInfo::read(path).moovBox.offset + 4;
            TW::setWriteHookForTesting([&, type](int index) {
                if (index != c.failAt)
                    return;
                if (c.tornType) {
                    FileHandle f(path, FileHandle::Mode::update);
                    f.write(type, Bytes{'f', 'r'});
                }
                throw StampError("The disk was disconnected");
            });
            failure = failureOf(given, tc);
            TW::setWriteHookForTesting(nullptr);
        }
        EXPECT_EQ(failure, c.failAt < 0 ? path.string() + ": " + std::generic_category().message(EFBIG)
                                        : std::string("The disk was disconnected"));

        EXPECT_EQ(std::filesystem::file_size(path), before.size());
        EXPECT_TRUE(readAll(path) == before);
        EXPECT_EQ(FileTimes::modification(path), modified);
        const std::optional<TW::JournalEntry> entryAfter = entryOf(path);
        ASSERT_EQ(entryAfter.has_value(), c.stampedBefore) << journalText();
        if (c.stampedBefore) {
            EXPECT_TRUE(sameEntry(*entryAfter, *entryBefore)) << journalText();
            // Exactly the earlier entry, under the file's own path: one under
            // the link would leave the entry the file is known by holding
            // the failed stamp's plan.
            const TW::Journal journal = TW::loadJournal();
            EXPECT_EQ(journal.count(given.string()), given == path ? 1u : 0u) << journalText();
            ASSERT_EQ(journal.count(path.string()), 1u) << journalText();
            EXPECT_TRUE(sameEntry(journal.at(path.string()), *entryBefore)) << journalText();
            TW::restore(path);
            EXPECT_TRUE(readAll(path) == original);
            EXPECT_TRUE(nearlyAt(path, originalModified));
        }
    }
}

// When the file cannot be put back either, the stamp's entry stays so that
// restore can, and the user still hears of the failure that stopped the
// stamp, not of the one after it.
TEST_F(Reliability, AFailureThatCannotBeTakenBackKeepsTheUndoRecord)
{
    struct Case {
        const char* name;
        Movie movie;
        bool stampedBefore;
        int failAt; // this write and every one after it fail
    } cases[] = {
        {"add: the old movie box not disabled, the tail not taken back", Movie::plain, false, 1},
        {"update of a track stamped before, half-way", Movie::withTimecodeTrack, true, 2},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto path = makeMovie(dir / ("g" + std::to_string(n++) + ".mov"), c.movie);
        const std::string original = readAll(path);
        const auto modified = ageFile(path);
        if (c.stampedBefore)
            TW::stamp(path, Timecode{50, {25, 1}, false});
        const std::string before = readAll(path);

        TW::setWriteHookForTesting([failAt = c.failAt](int index) {
            if (index == failAt)
                throw StampError("The disk was disconnected");
            if (index > failAt)
                throw StampError("The disk is still gone");
        });
        EXPECT_EQ(failureOf(path, Timecode{5000, {30000, 1001}, false}), "The disk was disconnected");
        TW::setWriteHookForTesting(nullptr);
        EXPECT_FALSE(readAll(path) == before) << "the test's premise: the file is left changed";

        ASSERT_TRUE(entryOf(path)) << journalText();
        TW::restore(path);
        EXPECT_TRUE(readAll(path) == original);
        EXPECT_TRUE(nearlyAt(path, modified));
        EXPECT_FALSE(entryOf(path));
    }
}

// Killed while it takes a failed stamp back, the writer leaves its entry:
// the journal lets go of it only once the file is back.
TEST_F(Reliability, KilledWhileTakingBackKeepsTheUndoRecord)
{
    struct Case {
        const char* name;
        Movie movie;
        int failAt, killAt;
    } cases[] = {
        {"add: at the first write taken back", Movie::plain, 1, 2},
        {"add: at the last write taken back", Movie::plain, 1, 3},
        {"update: half-way through taking back", Movie::withTimecodeTrack, 2, 4},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto path = makeMovie(dir / ("h" + std::to_string(n++) + ".mov"), c.movie);
        const std::string original = readAll(path);
        ASSERT_TRUE(stampAndDie(path, Timecode{5000, {30000, 1001}, false}, c.killAt, c.failAt));
        ASSERT_TRUE(entryOf(path)) << journalText();
        TW::restore(path);
        EXPECT_TRUE(readAll(path) == original);
    }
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
