/*
 * Tests the undo journal that lets a stamped movie be put back as it was, along with the base64
 * codec, the per-user folders and the file lock. The Journal tests share one JSON file on disk: it
 * is filled through saveJournal, saveEntry or stamp, or with hand-written text, then read back
 * through loadJournal and, where the stored form matters, as raw text. Damaged journals are
 * followed further, through a failed restore and a new stamp, to see where the old text ends up.
 * The remaining tests use plain TEST and set up their own folders.
 */
#include <sys/stat.h>

#include <set>
#include <thread>

#include <gtest/gtest.h>

#include "StampFixture.h"
#include "core/StampError.h"
#include "core/io/AppPaths.h"
#include "core/io/FileHandle.h"
#include "core/io/FileTimes.h"
#include "core/stamp/FileLock.h"
#include "core/text/Base64.h"
#include "core/text/Json.h"
#include "support/MovieFixtures.h"

using namespace kn;
using namespace kn::test;
namespace TW = kn::TimecodeWriter;

namespace {

// Turns the outcome of a restore into text that a test can compare. Only StampError is caught, so
// an exception of another kind escapes and fails the calling test.
std::string restoreError(const std::filesystem::path& path)
{
    try {
        TW::restore(path);
    } catch (const StampError& e) {
        return e.what();
    }
    return "(no error)";
}

// Builds an entry with every optional member set, so a round trip covers them all; tests that need
// absent members reset them afterwards. Within each restore the three byte runs are equally long,
// because loading refuses saved and written bytes of different lengths.
TW::JournalEntry sampleEntry(const std::string& path)
{
    TW::JournalEntry e;
    e.path = path;
    e.originalSize = 1000;
    e.restores.push_back({12, Bytes{'m', 'o', 'o', 'v'}, Bytes{'f', 'r', 'e', 'e'}, Bytes{'f', 'r', 'e', 'e'}});
    // Bytes that are not text, with a zero among them, catch storage that treats the data as a C
    // string.
    e.restores.push_back({40, Bytes{0xFF, 0xFE, 0x00}, Bytes{1, 2, 3}, Bytes{4, 5, 6}});
    // The quarter second would show up as an error of 250000 microseconds if dates were cut to
    // whole seconds.
    e.stampedAt = TW::Clock::time_point(std::chrono::seconds(1700000000) + std::chrono::microseconds(250000));
    e.originalModified = TW::Clock::time_point(std::chrono::seconds(1600000000));
    e.stampedSize = 1500;
    e.device = 2049;
    // Needs more than 32 bits, so a narrowed inode would not survive the round trip.
    e.inode = uint64_t(1) << 40;
    e.finished = TW::JournalEntry::Finished{1500, TW::Clock::time_point(std::chrono::seconds(1650000000)), 900, 600,
                                            std::string(64, 'a')};
    return e;
}

TEST(Base64, RoundTripsAndRefusesDamage)
{
    // These lengths cover every remainder modulo three, and so encodings with no, one and two
    // padding characters.
    for (const std::string s : {"", "f", "fo", "foo", "foob", "fooba", "foobar"}) {
        Bytes b(s.begin(), s.end());
        EXPECT_EQ(base64::decode(base64::encode(b)), b) << s;
    }
    EXPECT_EQ(base64::encode(Bytes{'f', 'o', 'o', 'b'}), "Zm9vYg==");
    // The bits regroup as 62, 63 and 60, which gives '+', '/' and '8': this pins the standard
    // alphabet rather than the URL-safe one.
    EXPECT_EQ(base64::encode(Bytes{0xFB, 0xFF}), "+/8=");
    // Several of these are a multiple of four long, such as the one where a newline replaces the
    // second '=', so a check of the length alone would let them through.
    for (const char* bad : {"Zm9", "Zm9v=", "Z=9v", "Zm=v", "Zm9vYg=\n", "Zm 9v"})
        EXPECT_FALSE(base64::decode(bad)) << bad;
}

TEST(AppPaths, FollowTheXdgRules)
{
    TempDir dir;
    // Copied at once, because the setenv calls below may invalidate the pointer getenv returns.
    std::string savedData = std::getenv("XDG_DATA_HOME") ? std::getenv("XDG_DATA_HOME") : "";
    std::string savedHome = std::getenv("HOME") ? std::getenv("HOME") : "";
    ::setenv("HOME", dir.path().c_str(), 1);
    ::setenv("XDG_DATA_HOME", "relative/data", 1);
    // A relative XDG_DATA_HOME is ignored and the default below HOME is used instead.
    EXPECT_EQ(AppPaths::applicationSupportFolder(), dir.path() / ".local/share/Kestrelon");
    ::unsetenv("XDG_DATA_HOME");
    // An unset variable leads to the same default, and the argument replaces the last folder name.
    EXPECT_EQ(AppPaths::applicationSupportFolder("Dallowmere"), dir.path() / ".local/share/Dallowmere");
    ::unsetenv("XDG_STATE_HOME");
    EXPECT_EQ(AppPaths::logsFolder(), dir.path() / ".local/state/Kestrelon");
    ::setenv("XDG_STATE_HOME", "/var/tmp/state", 1);
    EXPECT_EQ(AppPaths::logsFolder(), std::filesystem::path("/var/tmp/state/Kestrelon"));
    ::unsetenv("XDG_STATE_HOME");
    ::setenv("HOME", savedHome.c_str(), 1);
    ::setenv("XDG_DATA_HOME", savedData.c_str(), 1);
}

// Gives these tests their own suite name. Inside them a bare Journal means this fixture, so the
// data type has to be written TW::Journal.
class Journal : public StampTest {};

TEST_F(Journal, LivesInTheApplicationSupportFolder)
{
    EXPECT_EQ(TW::journalURL(), journalFile());
    EXPECT_TRUE(std::filesystem::is_directory(journalFile().parent_path()));
    EXPECT_TRUE(TW::loadJournal().empty()); // missing counts as empty
    // Neither asking for the path nor loading may create the file; only its folder exists at this
    // point.
    EXPECT_FALSE(std::filesystem::exists(journalFile()));
}

TEST_F(Journal, StoredFormRoundTrips)
{
    TW::Journal journal;
    journal["/b/clip.mov"] = sampleEntry("/b/clip.mov");
    // Added second although it sorts first, so the order checked in the file cannot come from
    // insertion. The name also carries a space and a non-ASCII letter.
    auto second = sampleEntry("/a/Clip é.mp4");
    second.originalModified.reset();
    second.stampedSize.reset();
    second.device.reset();
    second.inode.reset();
    second.finished.reset();
    journal["/a/Clip é.mp4"] = second;
    TW::saveJournal(journal);

    TW::Journal loaded = TW::loadJournal();
    ASSERT_EQ(loaded.size(), 2u);
    // Dates go through a double of seconds since 2001: equal to well under a microsecond.
    for (auto& [path, entry] : loaded) {
        const auto& original = journal.at(path);
        EXPECT_LT(std::chrono::abs(entry.stampedAt - original.stampedAt), std::chrono::microseconds(1));
        // Once the date is known to be close enough, the exact original is copied in, so that the
        // equality check at the end of the loop can compare all other members strictly.
        entry.stampedAt = original.stampedAt;
        // If only one side has the date, this block is skipped and the final comparison reports
        // the difference.
        if (entry.originalModified && original.originalModified) {
            EXPECT_LT(std::chrono::abs(*entry.originalModified - *original.originalModified), std::chrono::microseconds(1));
            entry.originalModified = original.originalModified;
        }
        if (entry.finished && original.finished) {
            EXPECT_LT(std::chrono::abs(entry.finished->modified - original.finished->modified), std::chrono::microseconds(1));
            entry.finished->modified = original.finished->modified;
        }
        EXPECT_EQ(entry, original) << path;
    }

    // Members sorted by name, pretty-printed, slashes escaped, dates since 2001.
    std::string text = readAll(journalFile());
    EXPECT_NE(text.find("\"\\/a\\/Clip é.mp4\": {"), std::string::npos) << text;
    EXPECT_LT(text.find("\\/a\\/Clip"), text.find("\\/b\\/clip"));
    // No string in the file may begin with an unescaped slash.
    EXPECT_EQ(text.find("\"/"), std::string::npos);
    Json j = Json::parse(text);
    const Json& e = j["/b/clip.mov"];
    std::vector<std::string> keys;
    for (auto it = e.begin(); it != e.end(); ++it)
        keys.push_back(it.key());
    // The whole list is compared, so adding, dropping or renaming a stored member fails here.
    EXPECT_EQ(keys, (std::vector<std::string>{"device", "finished", "inode", "originalModified", "originalSize", "path",
                                              "restores", "stampedAt", "stampedSize"}));
    EXPECT_EQ(e["inode"], uint64_t(1) << 40);
    EXPECT_EQ(e["finished"]["movieOffset"], 900);
    EXPECT_EQ(e["finished"]["hash"], std::string(64, 'a'));
    // 978307200 is the number of seconds from 1970 to the start of 2001, so the stored value is
    // 621692800.
    EXPECT_DOUBLE_EQ(e["originalModified"].get<double>(), 1600000000.0 - 978307200.0);
    EXPECT_EQ(e["restores"][0]["bytes"], "bW9vdg==");
    EXPECT_EQ(e["restores"][1]["offset"], 40);
    std::vector<std::string> restoreKeys;
    for (auto it = e["restores"][1].begin(); it != e["restores"][1].end(); ++it)
        restoreKeys.push_back(it.key());
    EXPECT_EQ(restoreKeys, (std::vector<std::string>{"bytes", "offset", "pending", "written"}));
    EXPECT_NE(text.find("\n    \"originalSize\": 1000,\n"), std::string::npos) << text;
    // An unset member is left out of the text altogether, not written as null.
    EXPECT_FALSE(j["/a/Clip é.mp4"].contains("originalModified"));
}

TEST_F(Journal, AcceptsEntriesWithoutTheCheckMembers)
{
    // An entry with only the members every journal has, and one written
    // before the stamp's pending bytes and the file's identity were kept.
    std::filesystem::create_directories(journalFile().parent_path());
    // The unknown member in the first entry is ignored. The second uses the older name
    // writtenBefore, which loads as pending.
    writeAll(journalFile(), R"({"\/x.mov": {"path": "\/x.mov", "originalSize": 10, "stampedAt": 1.5,
        "restores": [{"offset": 4, "bytes": "bW9vdg=="}], "somethingElse": true},
        "\/y.mov": {"path": "\/y.mov", "originalSize": 10, "stampedAt": 1.5, "stampedSize": 22,
        "restores": [{"offset": 4, "bytes": "bW9vdg==", "written": "ZnJlZQ==", "writtenBefore": "c2tpcA=="}]}})");
    TW::Journal j = TW::loadJournal();
    ASSERT_EQ(j.count("/x.mov"), 1u);
    EXPECT_EQ(j["/x.mov"].restores[0].bytes, (Bytes{'m', 'o', 'o', 'v'}));
    // A missing written run loads as empty; the rule of equal lengths applies only when the member
    // is present.
    EXPECT_TRUE(j["/x.mov"].restores[0].written.empty());
    EXPECT_FALSE(j["/x.mov"].originalModified);
    EXPECT_FALSE(j["/x.mov"].stampedSize);
    EXPECT_FALSE(j["/x.mov"].device);
    EXPECT_FALSE(j["/x.mov"].finished);
    ASSERT_EQ(j.count("/y.mov"), 1u);
    EXPECT_EQ(j["/y.mov"].restores[0].written, (Bytes{'f', 'r', 'e', 'e'}));
    EXPECT_EQ(j["/y.mov"].restores[0].pending, (Bytes{'s', 'k', 'i', 'p'}));
}

// A journal that cannot be decoded counts as empty, but it is never
// overwritten: it is set aside under a dated name and the user is told.
TEST_F(Journal, UnreadableJournalIsSetAsideNotOverwritten)
{
    // Members that may be absent still make the whole journal unreadable when they are present but
    // wrong. In the first two length cases, four saved bytes face three and then eight; in the
    // identity cases a device lacks its inode, an inode is negative and a finished record lacks
    // its hash.
    const char* damaged[] = {
        "{not json",
        R"({"\/x.mov": {"path": "\/x.mov", "originalSize": 10, "stampedAt": 1.5}})",           // no restores
        R"({"\/x.mov": {"path": "\/x.mov", "originalSize": "10", "stampedAt": 1.5, "restores": []}})", // ill-typed
        R"({"\/x.mov": {"path": "\/x.mov", "originalSize": 10, "stampedAt": 1.5, "restores": [{"offset": 1, "bytes": "@@"}]}})",
        // No stamp date, or one no clock can hold.
        R"({"\/x.mov": {"path": "\/x.mov", "originalSize": 10, "restores": []}})",
        R"({"\/x.mov": {"path": "\/x.mov", "originalSize": 10, "stampedAt": 1e300, "restores": []}})",
        R"({"\/x.mov": {"path": "\/x.mov", "originalSize": 10, "stampedAt": -1e11, "restores": []}})",
        // Saved bytes and what was written there must be equally long, or the
        // check before restoring could not compare them.
        R"({"\/x.mov": {"path": "\/x.mov", "originalSize": 10, "stampedAt": 1.5, "restores": [{"offset": 4, "bytes": "bW9vdg==", "written": "ZnJl"}]}})",
        R"({"\/x.mov": {"path": "\/x.mov", "originalSize": 10, "stampedAt": 1.5, "restores": [{"offset": 4, "bytes": "bW9vdg==", "pending": "ZnJlZWZyZWU="}]}})",
        R"({"\/x.mov": {"path": "\/x.mov", "originalSize": 10, "stampedAt": 1.5, "restores": [{"offset": 4, "bytes": "bW9vdg==", "writtenBefore": ""}]}})",
        // The identity comes whole.
        R"({"\/x.mov": {"path": "\/x.mov", "originalSize": 10, "stampedAt": 1.5, "restores": [], "device": 3}})",
        R"({"\/x.mov": {"path": "\/x.mov", "originalSize": 10, "stampedAt": 1.5, "restores": [], "device": 3, "inode": -4}})",
        R"({"\/x.mov": {"path": "\/x.mov", "originalSize": 10, "stampedAt": 1.5, "restores": [], "finished": {"size": 10, "modified": 2.5, "movieOffset": 0, "movieSize": 4}}})",
        R"([1, 2])",
        "",
    };
    for (const char* text : damaged) {
        SCOPED_TRACE(text);
        // Starting from an empty folder keeps files set aside in earlier rounds out of the count
        // below.
        std::filesystem::remove_all(journalFile().parent_path());
        std::filesystem::create_directories(journalFile().parent_path());
        writeAll(journalFile(), text);
        notices.clear();
        EXPECT_TRUE(TW::loadJournal().empty());
        EXPECT_EQ(readAll(journalFile()), text); // a plain read moves nothing

        auto clip = makeClip(dir / "c.mp4", ClipSpec().withAudio("").withSeconds(0.2));
        // The restore finds no record because the damaged journal counts as empty, and it is this
        // call that moves the file away and gives the single notice.
        EXPECT_EQ(restoreError(clip), "No undo record for this file");
        ASSERT_EQ(notices.size(), 1u);
        EXPECT_NE(notices[0].find("could not be read"), std::string::npos);
        EXPECT_FALSE(std::filesystem::exists(journalFile()));

        // Stamping must now start a fresh journal holding just this clip, keyed by its full path.
        TW::stamp(clip, Timecode{1, {25, 1}, false});
        TW::Journal now = TW::loadJournal();
        ASSERT_EQ(now.size(), 1u);
        EXPECT_EQ(now.begin()->first, clip.string());

        int setAside = 0;
        for (const auto& f : std::filesystem::directory_iterator(journalFile().parent_path())) {
            std::string name = f.path().filename().string();
            // Searching backwards from position 0 can only match at the start, so this tests for a
            // prefix.
            if (name.rfind("UndoJournal-unreadable-", 0) == 0) {
                ++setAside;
                EXPECT_EQ(readAll(f.path()), text);
                // The notice has to name the file, so the user can find the old journal.
                EXPECT_NE(notices[0].find(name), std::string::npos);
            }
        }
        EXPECT_EQ(setAside, 1);
    }
}

TEST_F(Journal, RecordOriginalKeepsTheFirstBytesOnly)
{
    writeAll(dir / "f.bin", "0123456789");
    FileHandle h(dir / "f.bin", FileHandle::Mode::read);
    TW::JournalEntry e;
    // Smaller than the ten bytes in the file, as if the last two had been added after the original
    // was measured.
    e.originalSize = 8;
    TW::recordOriginal(2, 3, e, h);
    // Keeping the first copy matters: by a later call the place may already hold stamped bytes.
    TW::recordOriginal(2, 5, e, h); // the same offset again: unchanged
    TW::recordOriginal(8, 2, e, h); // at the original size: beyond what restore keeps
    // Only the starting offset is held against the original size. Eight bytes are asked for from
    // offset 6, the file ends at 10, and so four are kept, two of them beyond the original size of
    // 8.
    TW::recordOriginal(6, 8, e, h); // the file ends first
    ASSERT_EQ(e.restores.size(), 2u);
    EXPECT_EQ(e.restores[0].bytes, (Bytes{'2', '3', '4'}));
    EXPECT_EQ(e.restores[1].offset, 6);
    EXPECT_EQ(e.restores[1].bytes, (Bytes{'6', '7', '8', '9'}));
}

// Each save adds one entry to a shared file, so reading, changing and writing it back must happen
// as one step. Otherwise two threads could start from the same journal and one entry would be
// lost; 8 threads with 4 distinct paths each must leave 32.
TEST_F(Journal, ConcurrentSavesKeepEveryEntry)
{
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([t] {
            for (int i = 0; i < 4; ++i) {
                auto e = sampleEntry("/clips/" + std::to_string(t) + "-" + std::to_string(i) + ".mov");
                TW::saveEntry(e, e.path);
            }
        });
    }
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(TW::loadJournal().size(), 32u);
    // No temporary files are left behind; the lock file stays.
    std::set<std::string> files;
    for (const auto& f : std::filesystem::directory_iterator(journalFile().parent_path()))
        files.insert(f.path().filename().string());
    // The exact set also shows that no thread met a half-written journal and set it aside.
    EXPECT_EQ(files, (std::set<std::string>{"UndoJournal.json", "UndoJournal.lock"}));
}

TEST(FileLock, TwoPathsOfOneFileWaitForEachOther)
{
    TempDir dir;
    writeAll(dir / "clip.mov", "x");
    // Comparing path strings would see two different files here, so the lock has to follow the
    // link to the file itself.
    std::filesystem::create_symlink(dir / "clip.mov", dir / "link.mov");
    std::atomic<bool> acquired{false};
    // Declared outside the block so that the join comes after the first lock is released; joining
    // inside would wait forever.
    std::thread other;
    {
        FileLock first(dir / "clip.mov");
        other = std::thread([&] {
            FileLock second(dir / "link.mov");
            acquired = true;
        });
        // Gives the other thread time to get through if the lock fails to hold it. A slow start
        // cannot make the check below fail wrongly.
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        EXPECT_FALSE(acquired);
    }
    other.join();
    EXPECT_TRUE(acquired);
}

} // namespace
