// The start, length and channel texts of each audio file, read once.

#include <fstream>

#include <QSignalSpy>

#include <gtest/gtest.h>

#include "SessionHarness.h"
#include "core/io/FileUrl.h"
#include "support/WavWriter.h"

namespace kn::test {
namespace {

constexpr uint64_t kHourAt8k = 8000ull * 3600;

TEST(SessionMasterInfo, DescribesEachFile)
{
    struct Case {
        const char* what;
        TestWav wav;
        MasterInfo expected;
    };
    auto wav = [](double seconds, int channels, std::optional<uint64_t> reference, int64_t rate = 8000,
                  std::optional<std::string> ixml = {}, bool df = false) {
        return TestWav{seconds, channels, rate, reference, ixml, df};
    };
    // One frame at 25 fps is 320 samples at 8 kHz; 10:00:00:00 at 23.976 is
    // 864000 frames of 2002 samples at 48 kHz.
    const std::vector<Case> cases = {
        {"an hour of samples at 25 fps", wav(1.5, 1, kHourAt8k), {"01:00:00:00", "1.5 s", "mono"}},
        {"just before the next frame", wav(0.5, 2, kHourAt8k + 319), {"01:00:00:00", "0.5 s", "2 ch"}},
        {"on the next frame", wav(0.5, 6, kHourAt8k + 320), {"01:00:00:01", "0.5 s", "6 ch"}},
        {"23.976 from iXML, a sample short of the hour", wav(0.1, 1, 1729727999, 48000, "24000/1001"),
         {"09:59:59:23", "0.1 s", "mono"}},
        {"23.976 from iXML on the hour", wav(0.1, 1, 1729728000, 48000, "24000/1001"),
         {"10:00:00:00", "0.1 s", "mono"}},
        // A drop-frame recorder's own label, as the timeline and its report
        // show it too (counted without dropping, it would read 09:59:24:01).
        {"drop frame in iXML shows the recorder's label", wav(0.1, 1, 1728000000, 48000, "30000/1001", true),
         {"10:00:00;01", "0.1 s", "mono"}},
        {"drop frame on the recorder's 10:00:00;00", wav(0.1, 1, 1727998273, 48000, "30000/1001", true),
         {"10:00:00;00", "0.1 s", "mono"}},
        {"59.94 drop frame", wav(0.1, 1, 1728000000, 48000, "60000/1001", true), {"10:00:00;02", "0.1 s", "mono"}},
        {"29.97 not drop frame keeps colons", wav(0.1, 1, 1728000000, 48000, "30000/1001", false),
         {"09:59:24:01", "0.1 s", "mono"}},
        {"no BWF time reference", wav(90, 1, std::nullopt), {"no timecode", "1 min 30 s", "mono"}},
        {"a time reference past the signed range is none", wav(0.5, 1, ~0ull), {"no timecode", "0.5 s", "mono"}},
        // The reader drops a time reference past 2^53 samples as damage.
        {"a time reference past 2^53 is none", wav(2, 1, 1ull << 62, 1), {"no timecode", "2.0 s", "mono"}},
        {"a frame count past 64 bits is damage", wav(2, 1, 1ull << 53, 1, "1000000/1"), {"can't read", "", ""}},
    };
    TempDir dir;
    int n = 0;
    for (const Case& c : cases) {
        const auto file = writeTestWav(dir / ("f" + std::to_string(++n) + ".wav"), c.wav);
        EXPECT_EQ(MasterInfo::read(file), c.expected) << c.what;
    }
}

TEST(SessionMasterInfo, CannotReadTwelveBitOrText)
{
    TempDir dir;
    WavDescription d;
    d.bitsPerSample = 16;
    d.frames = 800;
    WavLayout layout = WavLayout::from(d);
    layout.find("fmt ")->body[14] = 12; // bits per sample
    layout.write(dir / "twelve.wav");
    std::ofstream(dir / "notes.wav") << "Scene 4, take 2: boom only\n";

    // Each with why, as the sync's result will say it.
    EXPECT_EQ(MasterInfo::read(dir / "twelve.wav"), (MasterInfo{"can't read", "", "", "12-bit audio is not supported"}));
    EXPECT_EQ(MasterInfo::read(dir / "notes.wav"), (MasterInfo{"can't read", "", "", "it is not a WAV file"}));
    EXPECT_EQ(MasterInfo::read(dir / "missing.wav"), (MasterInfo{"can't read", "", "", "no such file or directory"}));
    EXPECT_TRUE(MasterInfo::read(dir / "notes.wav").isUnreadable());

    SessionHarness h;
    h.model().add({dir / "notes.wav"});
    EXPECT_FALSE(h.model().hasTimecode(normalPath(dir / "notes.wav")));
}

TEST(SessionMasterInfo, IsThereWhenAddReturnsAndIsReadOnce)
{
    SessionHarness h;
    const auto sound = h.dir() / "Shoot" / "Sound";
    const auto t1 = writeTestWav(sound / "T1.wav", {0.5, 2, 8000, kHourAt8k, {}, false});
    const auto t2 = writeTestWav(sound / "T2.wav", {1.5, 1, 8000, std::nullopt, {}, false});
    QSignalSpy infoChanged(&h.model(), &SessionModel::masterInfoChanged);

    h.model().add({sound});
    ASSERT_EQ(h.model().masterInfo().size(), 2u);
    EXPECT_EQ(h.model().masterInfo().at(t1), (MasterInfo{"01:00:00:00", "0.5 s", "2 ch"}));
    EXPECT_EQ(h.model().masterInfo().at(t2), (MasterInfo{"no timecode", "1.5 s", "mono"}));
    runEventsFor(std::chrono::milliseconds(200));
    EXPECT_EQ(infoChanged.count(), 1) << "one store, and no second read in the background";

    // Renaming writes the list but reads nothing.
    auto list = h.model().masters();
    list.front().name = "Boom";
    h.model().setMasters(list);
    // Removed and added again: the texts come back at once, not read again
    // (the file changed meanwhile, and the old texts stay).
    h.model().removeMasters(h.model().masters().front().id);
    writeTestWav(t1, {3, 1, 8000, std::nullopt, {}, false});
    h.model().add({t1});
    runEventsFor(std::chrono::milliseconds(200));
    EXPECT_EQ(infoChanged.count(), 1);
    EXPECT_EQ(h.model().masterInfo().at(t1).start, "01:00:00:00");
}

TEST(SessionMasterInfo, AListWrittenDirectlyIsReadInTheBackground)
{
    SessionHarness h;
    const auto file = writeTestWav(h.dir() / "Sound" / "T1.wav", {0.5, 1, 8000, kHourAt8k, {}, false});
    SessionMaster m;
    m.url = file;
    m.name = "T1";
    QSignalSpy infoChanged(&h.model(), &SessionModel::masterInfoChanged);
    h.model().setMasters({m});
    EXPECT_TRUE(h.model().masterInfo().empty()) << "read off the main thread";
    ASSERT_TRUE(waitUntil([&] { return h.model().masterInfo().count(file) == 1; }));
    EXPECT_EQ(h.model().masterInfo().at(file).start, "01:00:00:00");
    EXPECT_EQ(infoChanged.count(), 1);

    // Once every file has its texts, writing the list starts no read.
    h.model().setMasters(h.model().masters());
    runEventsFor(std::chrono::milliseconds(100));
    EXPECT_EQ(infoChanged.count(), 1);
}

TEST(SessionMasterInfo, AnEntryWrittenWithAFileNeverReadHasItReadInTheBackground)
{
    SessionHarness h;
    const auto first = writeTestWav(h.dir() / "Sound" / "T1.wav", {0.5, 1, 8000, kHourAt8k, {}, false});
    const auto second = writeTestWav(h.dir() / "Sound" / "T2.wav", {0.5, 1, 8000, 2 * kHourAt8k, {}, false});
    h.model().add({first});
    ASSERT_EQ(h.model().masterInfo().count(first), 1u);
    QSignalSpy infoChanged(&h.model(), &SessionModel::masterInfoChanged);

    // The same file under another name: its texts are there, nothing is read.
    SessionMaster entry = h.model().masters().front();
    entry.name = "Boom";
    h.model().setMaster(0, entry);
    runEventsFor(std::chrono::milliseconds(100));
    EXPECT_EQ(infoChanged.count(), 0);

    // Another file in its place: read off the main thread, as for a list
    // written whole.
    entry.url = second;
    h.model().setMaster(0, entry);
    EXPECT_EQ(h.model().masterInfo().count(second), 0u) << "read off the main thread";
    ASSERT_TRUE(waitUntil([&] { return h.model().masterInfo().count(second) == 1; }));
    EXPECT_EQ(h.model().masterInfo().at(second).start, "02:00:00:00");
    EXPECT_EQ(infoChanged.count(), 1);
}

TEST(SessionMasterInfo, AModelGoneBeforeItsReadEndsIsNoHarm)
{
    SessionHarness h;
    std::vector<SessionMaster> list;
    for (int i = 0; i < 20; ++i) {
        SessionMaster m;
        m.url = writeTestWav(h.dir() / ("T" + std::to_string(i) + ".wav"), {0.5, 1, 8000, kHourAt8k, {}, false});
        list.push_back(m);
    }
    h.model().setMasters(list);
    h.reset(); // waits for the read; its result is dropped
    runEventsFor(std::chrono::milliseconds(50));
}

} // namespace
} // namespace kn::test
