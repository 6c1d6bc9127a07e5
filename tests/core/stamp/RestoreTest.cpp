#include <thread>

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
    EXPECT_EQ(restoreError(replaced), changed);
    EXPECT_TRUE(readAll(replaced) == bytes);
    EXPECT_EQ(TW::loadJournal().count(replaced.string()), 1u);

    // Through another path text there is no entry.
    std::filesystem::create_symlink(replaced, dir / "link.mp4");
    EXPECT_EQ(restoreError(dir / "link.mp4"), "No undo record for this file");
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
