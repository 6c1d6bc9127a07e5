#include <algorithm>
#include <cstdio>
#include <functional>
#include <thread>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "StampFixture.h"
#include "core/StampError.h"
#include "core/io/FileTimes.h"
#include "core/media/MovieInfo.h"
#include "core/text/Json.h"
#include "support/MovieFixtures.h"

using namespace kn;
using namespace kn::test;
namespace TW = kn::TimecodeWriter;

namespace {

class Restoring : public StampTest {
protected:
    std::string restoreError(const std::filesystem::path& path)
    {
        try {
            TW::restore(path);
        } catch (const StampError& e) {
            return e.what();
        }
        return "(no error)";
    }
    // An mtime in the past, so that "set back" is visible.
    void ageFile(const std::filesystem::path& path)
    {
        FileTimes::setModification(path, TW::Clock::now() - std::chrono::hours(30) + std::chrono::nanoseconds(123456789));
    }
    static std::chrono::nanoseconds mtimeDistance(const std::filesystem::path& path, TW::Clock::time_point t)
    {
        return std::chrono::abs(*FileTimes::modification(path) - t);
    }
};

TEST_F(Restoring, StampTwiceThenRestoreGivesTheOriginalBack)
{
    struct Case {
        const char* name;
        ClipSpec spec;
        const char* firstResult;
    } cases[] = {
        {"add.mp4", ClipSpec(), "added timecode track"},
        {"add.mov", ClipSpec().withFaststart(), "added timecode track"},
        {"update.mov", ClipSpec().withTimecode("00:00:00:00"), "updated timecode track"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto path = makeClip(dir / c.name, c.spec);
        ageFile(path);
        const std::string hash = sha256(path);
        const auto size = std::filesystem::file_size(path);
        const auto mtime = *FileTimes::modification(path);

        EXPECT_EQ(TW::stamp(path, Timecode{90000, {25, 1}, false}), c.firstResult);
        EXPECT_LT(mtimeDistance(path, mtime), std::chrono::microseconds(1)); // set back after stamping
        EXPECT_EQ(TW::stamp(path, Timecode{180000, {30000, 1001}, true}), "updated timecode track");
        EXPECT_EQ(ffprobeTimecode(path), Timecode({180000, {30000, 1001}, true}).description());
        EXPECT_EQ(TW::loadJournal().count(path.string()), 1u);
        // The file as its undo record would give it back, read before it is:
        // the timecode it had before the first stamp, or none.
        const std::optional<MovieInfo> original = TW::readOriginal(TW::loadJournal().at(path.string()), path);
        ASSERT_TRUE(original);
        EXPECT_EQ(original->fileSize, static_cast<int64_t>(size));
        EXPECT_EQ(original->existingTC ? original->existingTC->description() : std::string(),
                  c.spec.timecode);

        TW::restore(path);
        EXPECT_EQ(sha256(path), hash);
        EXPECT_EQ(std::filesystem::file_size(path), size);
        EXPECT_LT(mtimeDistance(path, mtime), std::chrono::microseconds(1));
        EXPECT_EQ(TW::loadJournal().count(path.string()), 0u);
        EXPECT_EQ(restoreError(path), "No undo record for this file");
    }
}

TEST_F(Restoring, EightFilesAtOnceKeepEightEntries)
{
    std::vector<std::filesystem::path> paths;
    std::vector<std::string> hashes;
    for (int i = 0; i < 8; ++i) {
        paths.push_back(makeClip(dir / ("clip" + std::to_string(i) + (i % 2 ? ".mov" : ".mp4")),
                                 ClipSpec().withSeconds(0.3).withTimecode(i % 4 == 0 ? "00:00:01:00" : "")));
        hashes.push_back(sha256(paths.back()));
    }
    std::vector<std::thread> threads;
    std::atomic<int> done{0};
    for (int i = 0; i < 8; ++i)
        threads.emplace_back([&, i] {
            TW::stamp(paths[i], Timecode{1000 + i, {25, 1}, false});
            ++done;
        });
    for (auto& t : threads)
        t.join();
    ASSERT_EQ(done, 8);
    TW::Journal journal = TW::loadJournal();
    EXPECT_EQ(journal.size(), 8u);
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(TW::readStartFrame(paths[i]), 1000 + i);
        TW::restore(paths[i]);
        EXPECT_EQ(sha256(paths[i]), hashes[i]);
    }
    EXPECT_TRUE(TW::loadJournal().empty());
}

TEST_F(Restoring, RefusesFilesThatAreNotTheStampedOnes)
{
    auto stamped = [&](const std::string& name) {
        auto path = makeClip(dir / name, ClipSpec().withSeconds(0.3));
        TW::stamp(path, Timecode{25, {25, 1}, false});
        return path;
    };
    const std::string changed = "File has changed since it was stamped; it was left as it is";

    // Shorter than before the stamp.
    auto shorter = stamped("shorter.mp4");
    std::filesystem::resize_file(shorter, 100);
    std::string before = readAll(shorter);
    EXPECT_EQ(restoreError(shorter), "File is smaller than when stamped; it was changed elsewhere");
    EXPECT_TRUE(readAll(shorter) == before);

    // Longer than any stamp left it.
    auto longer = stamped("longer.mp4");
    writeAll(longer, readAll(longer) + "more");
    before = readAll(longer);
    EXPECT_EQ(restoreError(longer), changed);
    EXPECT_TRUE(readAll(longer) == before);

    // Replaced by another file of the same length: the saved places differ.
    auto replaced = stamped("replaced.mp4");
    std::string bytes = readAll(replaced);
    MovieInfo info = MovieInfo::read(replaced);
    TW::JournalEntry entry = TW::loadJournal().at(replaced.string());
    bytes[static_cast<size_t>(entry.restores[0].offset)] ^= 0x20; // "free" becomes "Free"
    writeAll(replaced, bytes);
    EXPECT_FALSE(TW::readOriginal(entry, replaced)) << "the record no longer stands for the file";
    EXPECT_EQ(restoreError(replaced), changed);
    EXPECT_TRUE(readAll(replaced) == bytes);
    EXPECT_EQ(TW::loadJournal().count(replaced.string()), 1u);

    // Through another path text the same entry is found, and the same file refused.
    std::filesystem::create_symlink(replaced, dir / "link.mp4");
    EXPECT_EQ(restoreError(dir / "link.mp4"), changed);
    EXPECT_TRUE(readAll(replaced) == bytes);
}

// Another file put where a stamped one was (cameras restart their clip
// numbers after a card format; a B camera names its clips as the A camera
// does) is never given the first file's bytes or cut to its length, and
// stamping it starts an entry of its own.
TEST_F(Restoring, AnotherFileAtTheSamePathIsToldApart)
{
    const std::string changed = "File has changed since it was stamped; it was left as it is";
    auto source = makeClip(dir / "source.mp4", ClipSpec().withSeconds(0.3));
    auto longer = makeClip(dir / "longer.mp4", ClipSpec().withSeconds(0.6));
    const std::string sourceBytes = readAll(source);
    // A clip laid out exactly like the stamped one, with other picture bytes.
    auto lookalike = [&](const std::string& stampedBytes) {
        std::string other = stampedBytes;
        const MovieInfo info = MovieInfo::read(source);
        for (const TopBox& box : info.top)
            if (box.type == "mdat")
                for (int64_t i = box.offset + 64; i < box.offset + 96; ++i)
                    other[static_cast<size_t>(i)] ^= 0x5A;
        return other;
    };
    struct Case {
        const char* name;
        // Replaces the stamped file at `path`, given its bytes; returns the new bytes.
        std::function<std::string(const std::filesystem::path& path, const std::string& stamped)> replace;
    } cases[] = {
        {"moved over it", [&](const std::filesystem::path& path, const std::string& stamped) {
             std::string other = lookalike(stamped);
             writeAll(dir / "incoming.mp4", other);
             std::filesystem::rename(dir / "incoming.mp4", path);
             return other;
         }},
        {"copied into it, date kept", [&](const std::filesystem::path& path, const std::string& stamped) {
             std::string other = lookalike(stamped);
             const auto mtime = *FileTimes::modification(path);
             writeAll(path, other); // the same inode, rewritten
             FileTimes::setModification(path, mtime);
             return other;
         }},
        {"touched", [&](const std::filesystem::path& path, const std::string& stamped) {
             FileTimes::setModification(path, TW::Clock::now() - std::chrono::hours(2));
             return stamped;
         }},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto path = dir / ("A" + std::to_string(n++) + ".mp4");
        writeAll(path, sourceBytes);
        TW::stamp(path, Timecode{25, {25, 1}, false});
        const std::string now = c.replace(path, readAll(path));
        EXPECT_EQ(restoreError(path), changed);
        EXPECT_TRUE(readAll(path) == now);
        EXPECT_EQ(TW::loadJournal().count(path.string()), 1u);
    }

    // A stamped file that was only touched keeps its entry when stamped again,
    // so restore still gives back the true original.
    {
        auto touched = dir / "T001.mp4";
        writeAll(touched, sourceBytes);
        TW::stamp(touched, Timecode{25, {25, 1}, false});
        FileTimes::setModification(touched, TW::Clock::now() - std::chrono::hours(2));
        EXPECT_EQ(TW::stamp(touched, Timecode{75, {25, 1}, false}), "updated timecode track");
        EXPECT_EQ(TW::loadJournal().at(touched.string()).originalSize, static_cast<int64_t>(sourceBytes.size()));
        TW::restore(touched);
        EXPECT_TRUE(readAll(touched) == sourceBytes);
    }

    // A longer clip moved over a stamped one, then stamped: restore gives the
    // longer clip back, not the first one's length.
    auto path = dir / "B001.mp4";
    writeAll(path, sourceBytes);
    TW::stamp(path, Timecode{25, {25, 1}, false});
    const std::string longerBytes = readAll(longer);
    std::filesystem::rename(longer, path);
    EXPECT_EQ(TW::stamp(path, Timecode{50, {25, 1}, false}), "added timecode track");
    TW::JournalEntry entry = TW::loadJournal().at(path.string());
    EXPECT_EQ(entry.originalSize, static_cast<int64_t>(longerBytes.size()));
    TW::restore(path);
    EXPECT_TRUE(readAll(path) == longerBytes);
    EXPECT_EQ(TW::loadJournal().count(path.string()), 0u);
}

// Several copies of the program stamping at once (a second window, a batch
// from the command line) keep every undo record: the journal is locked across
// processes around each load-change-save.
TEST_F(Restoring, EightProcessesAtOnceKeepEveryUndoRecord)
{
    constexpr int kProcesses = 8, kFilesEach = 6;
    auto source = makeClip(dir / "source.mp4", ClipSpec().withSeconds(0.3));
    const std::string original = readAll(source);
    std::vector<std::filesystem::path> paths;
    for (int i = 0; i < kProcesses * kFilesEach; ++i) {
        paths.push_back(dir / ("clip" + std::to_string(i) + ".mp4"));
        writeAll(paths.back(), original);
    }
    // Every child waits at the start line until all are born.
    int start[2];
    ASSERT_EQ(::pipe(start), 0);
    std::vector<pid_t> children;
    for (int p = 0; p < kProcesses; ++p) {
        pid_t pid = ::fork();
        if (pid == 0) {
            ::close(start[1]);
            char c;
            while (::read(start[0], &c, 1) < 0 && errno == EINTR) {
            }
            int failures = 0;
            for (int f = 0; f < kFilesEach; ++f) {
                try {
                    TW::stamp(paths[size_t(p * kFilesEach + f)], Timecode{1000 + f, {25, 1}, false});
                } catch (...) {
                    ++failures;
                }
            }
            ::_exit(failures);
        }
        ASSERT_GT(pid, 0);
        children.push_back(pid);
    }
    ::close(start[0]);
    ::close(start[1]); // go
    for (pid_t pid : children) {
        int status = 0;
        ::waitpid(pid, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "a child's stamps failed";
    }
    TW::Journal journal = TW::loadJournal();
    EXPECT_EQ(journal.size(), paths.size());
    for (const auto& path : paths) {
        SCOPED_TRACE(path.filename().string());
        if (!journal.count(path.string()))
            continue;
        TW::restore(path);
        EXPECT_TRUE(readAll(path) == original);
    }
}

// Several running copies of the program stamping and restoring one clip take
// turns on it: no stamp reads a half-written file or takes a stamped file for
// an original, no restore finds an entry that does not describe the file, and
// the clip comes back byte for byte with its date.
TEST_F(Restoring, ProcessesStampingAndRestoringOneClipTakeTurns)
{
    constexpr int kProcesses = 4, kRounds = 6;
    auto path = makeClip(dir / "shared.mp4", ClipSpec().withSeconds(0.3));
    ageFile(path);
    const std::string original = readAll(path);
    const auto mtime = *FileTimes::modification(path);
    auto framesOf = [](int process, int round) { return int64_t(1000 + 100 * process + round); };

    int start[2];
    ASSERT_EQ(::pipe(start), 0);
    std::vector<pid_t> children;
    for (int p = 0; p < kProcesses; ++p) {
        pid_t pid = ::fork();
        if (pid == 0) {
            ::close(start[1]);
            char c;
            while (::read(start[0], &c, 1) < 0 && errno == EINTR) {
            }
            // A pause before every write keeps each stamp half-done for a
            // while, so that a copy not waiting its turn would meet it so.
            TW::setWriteHookForTesting([](int) { std::this_thread::sleep_for(std::chrono::milliseconds(2)); });
            int failures = 0;
            for (int r = 0; r < kRounds; ++r) {
                try {
                    TW::stamp(path, Timecode{framesOf(p, r), {25, 1}, false});
                } catch (const std::exception& e) {
                    std::fprintf(stderr, "process %d stamp %d: %s\n", p, r, e.what());
                    ++failures;
                }
                if (p % 2 == 1 && r + 1 < kRounds) {
                    try {
                        TW::restore(path);
                    } catch (const StampError& e) {
                        // Another copy restored it first.
                        if (std::string(e.what()) != "No undo record for this file") {
                            std::fprintf(stderr, "process %d restore %d: %s\n", p, r, e.what());
                            ++failures;
                        }
                    }
                }
            }
            ::_exit(failures);
        }
        ASSERT_GT(pid, 0);
        children.push_back(pid);
    }
    ::close(start[0]);
    ::close(start[1]); // go
    for (pid_t pid : children) {
        int status = 0;
        ::waitpid(pid, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "a child's stamp or restore failed";
    }

    const TW::Journal journal = TW::loadJournal();
    ASSERT_LE(journal.size(), 1u);
    if (journal.empty()) {
        // The last to finish was a restore.
        EXPECT_TRUE(readAll(path) == original);
        EXPECT_LT(mtimeDistance(path, mtime), std::chrono::microseconds(1));
        return;
    }
    // One entry, holding the clip as it was before any stamp, and the file as
    // the last stamp left it.
    const TW::JournalEntry& entry = journal.begin()->second;
    EXPECT_EQ(entry.path, path.string());
    EXPECT_EQ(entry.originalSize, static_cast<int64_t>(original.size()));
    ASSERT_TRUE(entry.originalModified);
    EXPECT_LT(std::chrono::abs(*entry.originalModified - mtime), std::chrono::microseconds(1));
    ASSERT_TRUE(entry.finished);
    const std::string stamped = readAll(path);
    EXPECT_EQ(entry.finished->size, static_cast<int64_t>(stamped.size()));
    for (const auto& r : entry.restores) {
        SCOPED_TRACE(r.offset);
        const std::string before(r.bytes.begin(), r.bytes.end());
        const std::string now(r.written.begin(), r.written.end());
        EXPECT_EQ(original.substr(size_t(r.offset), before.size()), before);
        EXPECT_EQ(stamped.substr(size_t(r.offset), now.size()), now);
    }
    std::vector<int64_t> written;
    for (int p = 0; p < kProcesses; ++p)
        for (int r = 0; r < kRounds; ++r)
            written.push_back(framesOf(p, r));
    const std::optional<int64_t> frames = TW::readStartFrame(path);
    ASSERT_TRUE(frames);
    EXPECT_NE(std::find(written.begin(), written.end(), *frames), written.end()) << *frames;

    TW::restore(path);
    EXPECT_TRUE(readAll(path) == original);
    EXPECT_LT(mtimeDistance(path, mtime), std::chrono::microseconds(1));
    EXPECT_TRUE(TW::loadJournal().empty());
}

// An entry is found through another path only while that path names the
// same file: once a stamped file is deleted, its inode number goes to new
// files.
TEST_F(Restoring, AnInodeNumberAloneNamesNoFile)
{
    auto gone = makeClip(dir / "gone.mp4", ClipSpec().withSeconds(0.3));
    TW::stamp(gone, Timecode{25, {25, 1}, false});
    std::filesystem::remove(gone);
    auto fresh = makeClip(dir / "fresh.mp4", ClipSpec().withSeconds(0.3));
    const std::string original = readAll(fresh);
    struct stat st {};
    ASSERT_EQ(::stat(fresh.c_str(), &st), 0);
    // The deleted file's entry, as if its inode number had gone to the new file.
    Json j = Json::parse(readAll(journalFile()));
    j[gone.string()]["device"] = uint64_t(st.st_dev);
    j[gone.string()]["inode"] = uint64_t(st.st_ino);
    writeAll(journalFile(), j.dump(2));
    EXPECT_EQ(TW::findEntry(TW::loadJournal(), fresh), nullptr);
    EXPECT_EQ(restoreError(fresh), "No undo record for this file");
    EXPECT_TRUE(readAll(fresh) == original);

    // Stamped through a link, the file is found through its own path too.
    std::filesystem::create_symlink(fresh, dir / "alias.mp4");
    TW::stamp(dir / "alias.mp4", Timecode{50, {25, 1}, false});
    const TW::Journal journal = TW::loadJournal();
    const TW::JournalEntry* entry = TW::findEntry(journal, fresh);
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->path, (dir / "alias.mp4").string());
    TW::restore(fresh);
    EXPECT_TRUE(readAll(fresh) == original);
}

// An entry as older journals hold it, without the file's identity and with
// "writtenBefore" instead of "pending", still restores its file.
TEST_F(Restoring, EntriesOfOlderJournalsStillRestore)
{
    auto path = makeClip(dir / "old.mp4", ClipSpec().withSeconds(0.3));
    const std::string original = readAll(path);
    TW::stamp(path, Timecode{25, {25, 1}, false});
    Json j = Json::parse(readAll(journalFile()));
    Json& entry = j[path.string()];
    ASSERT_TRUE(entry.contains("device") && entry.contains("inode") && entry.contains("finished"));
    for (const char* key : {"device", "inode", "finished"})
        entry.erase(key);
    for (Json& r : entry["restores"]) {
        r["writtenBefore"] = r["pending"];
        r.erase("pending");
    }
    writeAll(journalFile(), j.dump(2));
    TW::restore(path);
    EXPECT_TRUE(readAll(path) == original);
    EXPECT_TRUE(TW::loadJournal().empty());
}

TEST_F(Restoring, WithoutASavedDateTheDateIsLeftAsWritten)
{
    auto path = makeClip(dir / "d.mp4", ClipSpec().withSeconds(0.3));
    ageFile(path);
    const auto mtime = *FileTimes::modification(path);
    TW::stamp(path, Timecode{25, {25, 1}, false});
    // Drop the saved date from the stored entry.
    Json j = Json::parse(readAll(journalFile()));
    j[path.string()].erase("originalModified");
    std::string text = j.dump(2);
    writeAll(journalFile(), text);
    TW::restore(path);
    EXPECT_GT(*FileTimes::modification(path), mtime + std::chrono::hours(1));
}

} // namespace
