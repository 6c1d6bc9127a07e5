// Files and folders entering the stamp workflow: sorting into master audio and
// clips, the master summaries, probed rows, and what goes wrong on the way.

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>

#include <QSignalSpy>

#include "ModelHarness.h"
#include "core/audio/MasterSegment.h"
#include "core/audio/MasterTimeline.h"
#include "modelkit/DisplayText.h"
#include "stamp/model/SegmentSummary.h"
#include "support/MovieFixtures.h"
#include "support/Process.h"
#include "support/WavWriter.h"

namespace kn {
namespace {

namespace fs = std::filesystem;
using test::ModelHarness;
using test::countLines;
using test::countLinesStartingWith;
using test::rowNamed;
using Phase = AppModel::Phase;
using Status = ClipResult::Status;
using Severity = Issue::Severity;

// The parent folders are made first, because writing a file does not create them. The empty
// default content is enough where files are only sorted by name.
void touch(const fs::path& file, const std::string& bytes = "")
{
    fs::create_directories(file.parent_path());
    test::writeAll(file, bytes);
}

// A real recorder file: 48 kHz, 24 bit, BWF time reference and iXML.
fs::path writeMaster(const fs::path& file, double seconds, double startLabel, std::vector<std::string> tracks = {"Boom", "Lav"})
{
    test::WavDescription d;
    // The channel count is taken from the track names before the list is moved into the iXML block
    // below; taken afterwards, it could be zero.
    d.channels = static_cast<int>(tracks.size());
    d.frames = static_cast<int64_t>(seconds * 48000);
    d.sample = test::whiteNoise(0.2);
    test::BextInfo bext;
    bext.originationDate = "2026-03-14";
    bext.originationTime = "10:00:00";
    // startLabel is in seconds after midnight, while the BWF field counts samples: 36000 × 48000 =
    // 1,728,000,000, which reads as 10:00:00.
    bext.timeReference = static_cast<uint64_t>(startLabel * 48000);
    d.bext = bext;
    test::IxmlInfo ixml;
    ixml.timecodeRate = "25/1";
    ixml.timecodeFlag = "NDF";
    ixml.trackNames = std::move(tracks);
    d.ixml = ixml;
    fs::create_directories(file.parent_path());
    test::writeWav(file, d);
    return file;
}

// Gives a braced list a type, so that it can stand inside the gtest macros, which can't deduce one
// from bare braces.
std::vector<fs::path> paths(std::initializer_list<fs::path> list) { return list; }

// Fourteen files go in and six entries come out. Names starting with a dot and the contents of
// .Trash are skipped, as are notes.txt and the WAV under CONTENTS/AUDIO. Of the three R3D files
// that differ only in their last number, the first alone is listed. Extensions match in upper and
// lower case.
TEST(AddFiles, SortsAFolderTreeIntoMasterAudioAndCameraClips)
{
    test::TempDir dir;
    const fs::path root = dir / "Shoot";
    for (const char* name : {"Sound/take10.wav", "Sound/take9.wav", "Sound/scene.BWF", "Sound/.hidden.wav",
                             "Sound/._take9.wav", "Sound/notes.txt", "Card/CONTENTS/AUDIO/A001C001.WAV",
                             "Card/CONTENTS/CLIP/C0001.MP4", "RED/A001_C001_001.R3D", "RED/A001_C001_002.R3D",
                             "RED/A001_C001_003.R3D", ".Trash/old.mov", "DCIM/IMG_0001.MOV", "DCIM/._IMG_0001.MOV"})
        touch(root / name);

    ModelHarness h;
    AppModel& m = h.model();
    QSignalSpy clips(&m, &AppModel::clipsChanged);
    m.add({root}, true);
    EXPECT_EQ(m.masterURLs(), paths({root / "Sound/scene.BWF", root / "Sound/take9.wav", root / "Sound/take10.wav"}))
        << "9 sorts before 10";
    EXPECT_EQ(m.clipURLs(),
              paths({root / "Card/CONTENTS/CLIP/C0001.MP4", root / "DCIM/IMG_0001.MOV", root / "RED/A001_C001_001.R3D"}));
    ASSERT_EQ(m.clips().size(), 3u);
    EXPECT_EQ(clips.count(), 1) << "the rows of one drop arrive together";
    // These checks come before the test waits for anything, so the rows are seen as add() left
    // them, with no probe result in them yet.
    for (const ClipResult& row : m.clips()) {
        EXPECT_EQ(row, ClipResult(row.id)) << "a fresh row until its probe reports";
        EXPECT_TRUE(row.hasAudio);
    }
    EXPECT_EQ(m.phase(), Phase::scanning);
    EXPECT_EQ(m.phaseName(), QStringLiteral("Reading master audio headers"));
    EXPECT_TRUE(m.isBusy());
    EXPECT_EQ(countLines(m, QStringLiteral("Those were WAV files, so they were added as master audio")), 0u);
    EXPECT_EQ(countLines(m, QStringLiteral("Those were video files, so they were added as camera clips")), 0u);
    ASSERT_TRUE(test::waitUntilSettled(m, 1));
    EXPECT_EQ(m.phase(), Phase::idle);
}

// An explanation is logged only if every file found is of one kind and the drop hit the other
// kind's zone; a mixed drop is sorted without a word, whichever zone it hit.
TEST(AddFiles, ExplainsOnlyDropsOfOneKindOnTheOtherZone)
{
    test::TempDir dir;
    const fs::path wav = dir / "a.wav", clip = dir / "b.mov", bwf = dir / "c.bwf", mp4 = dir / "d.MP4";
    for (const auto& f : {wav, clip, bwf, mp4})
        touch(f);
    const QString wavLine = QStringLiteral("Those were WAV files, so they were added as master audio");
    const QString clipLine = QStringLiteral("Those were video files, so they were added as camera clips");
    struct Case {
        const char* name;
        std::vector<fs::path> files;
        bool toMaster;
        size_t wavLines, clipLines;
    };
    const Case cases[] = {
        {"WAVs on the clip zone", {wav, bwf}, false, 1, 0},
        {"WAVs on the master zone", {wav, bwf}, true, 0, 0},
        {"clips on the master zone", {clip, mp4}, true, 0, 1},
        {"clips on the clip zone", {clip, mp4}, false, 0, 0},
        {"both on the master zone", {wav, clip}, true, 0, 0},
        {"both on the clip zone", {wav, clip}, false, 0, 0},
        {"a folder of both", {dir.path()}, false, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case needs a fresh model: files added by an earlier case would no longer be new,
        // and its log lines would add to the counts.
        ModelHarness h;
        h.model().add(c.files, c.toMaster);
        EXPECT_EQ(countLines(h.model(), wavLine), c.wavLines);
        EXPECT_EQ(countLines(h.model(), clipLine), c.clipLines);
        ASSERT_TRUE(test::waitUntilSettled(h.model(), h.model().clipURLs().empty() ? 0 : 1));
    }
}

TEST(AddFiles, WarnsWhenNothingNewArrivesAndChangesNothing)
{
    test::TempDir dir;
    touch(dir / "clip.mov");
    touch(dir / "readme.txt");
    ModelHarness h;
    AppModel& m = h.model();
    m.add({dir / "clip.mov"}, false);
    ASSERT_TRUE(test::waitUntilSettled(m, 1));
    // The state is recorded and the spies are attached only after the first drop has settled, so
    // whatever they see comes from the drops that bring nothing new.
    const auto rows = m.clips();
    const Phase phase = m.phase();

    QSignalSpy clips(&m, &AppModel::clipsChanged);
    QSignalSpy phases(&m, &AppModel::phaseChanged);
    // Three ways to bring nothing new: a clip already listed, a file of another type together with
    // a missing one, and a folder whose only clip is already listed. The empty drop further down
    // gets a message of its own.
    for (const auto& drop : {paths({dir / "clip.mov"}), paths({dir / "readme.txt", dir / "gone.mov"}), paths({dir.path()})}) {
        m.add(drop, false);
        ASSERT_FALSE(m.log().empty());
        EXPECT_EQ(m.log().back().text, QStringLiteral("No new WAV or video files found in what was dropped"));
        EXPECT_EQ(m.log().back().level, Severity::warning);
    }
    m.add({}, true);
    EXPECT_EQ(m.log().back().text, QStringLiteral("Nothing to add"));
    EXPECT_EQ(m.log().back().level, Severity::warning);
    EXPECT_EQ(m.clips(), rows);
    EXPECT_EQ(m.phase(), phase);
    EXPECT_EQ(clips.count(), 0);
    EXPECT_EQ(phases.count(), 0);
    EXPECT_EQ(m.clipURLs().size(), 1u);
}

TEST(AddFiles, SummarisesARecorderFileWithBextAndIxml)
{
    test::TempDir dir;
    const fs::path wav = writeMaster(dir / "Sound" / "SC4_T2.wav", 5, 36000);
    ModelHarness h;
    AppModel& m = h.model();
    QSignalSpy segments(&m, &AppModel::segmentsChanged);
    m.add({wav}, true);
    ASSERT_TRUE(test::waitUntilSettled(m));
    ASSERT_EQ(m.segments().size(), 1u);
    const SegmentSummary& s = m.segments()[0];
    EXPECT_EQ(s.name, QStringLiteral("SC4_T2"));
    // The start is 36000 s after midnight and the end is that plus the 5 s of audio. The frame
    // rate comes from the iXML block, as no clip has been added.
    EXPECT_EQ(s.range, QStringLiteral("10:00:00:00 – 10:00:05:00"));
    EXPECT_DOUBLE_EQ(s.duration, 5.0);
    EXPECT_EQ(s.files, 1);
    EXPECT_EQ(s.channels, QStringLiteral("Boom · Lav"));
    EXPECT_TRUE(s.embedded);
    EXPECT_FALSE(s.ltcTrack) << "LTC is only decoded by an analysis";
    EXPECT_FALSE(s.ltcUsed);
    EXPECT_EQ(s.rate, QStringLiteral("25 fps"));
    EXPECT_EQ(segments.count(), 1);
    EXPECT_DOUBLE_EQ(m.masterSeconds(), 5.0);
    EXPECT_EQ(m.phase(), Phase::idle);
    const LogLine* line = test::findLine(m, QStringLiteral("Master audio: 1 file(s) → 1 continuous recording(s), 5.0 s"));
    ASSERT_TRUE(line);
    EXPECT_EQ(line->level, Severity::info);

    // A typed start is read at 25 fps while no clip states a rate.
    StampSettings typed;
    // The typed start takes the place of the embedded 10:00:00:00 in the first recording's range.
    typed.source = TimecodeSource::manual("01:00:00:00");
    m.setSettings(typed);
    // The new file starts at 36100 s, 95 s after the first one ends at 36005 s, so the two make
    // separate recordings instead of one continuous one.
    m.add({writeMaster(dir / "Sound" / "SC4_T3.wav", 2, 36100)}, true);
    ASSERT_TRUE(test::waitUntilSettled(m));
    ASSERT_EQ(m.segments().size(), 2u);
    EXPECT_TRUE(m.segments()[0].range.startsWith(QStringLiteral("01:00:00:00 – "))) << m.segments()[0].range.toStdString();
}

TEST(AddFiles, LogsTheFindingsOfBrokenMasterFilesAtTheirLevel)
{
    test::TempDir dir;
    // Text under a .wav name passes the sorting, which goes by name, and fails at the header read.
    // The file stays in the master list and leaves an issue, but makes no segment.
    touch(dir / "fake.wav", "this is a text file with a wav name");
    ModelHarness h;
    AppModel& m = h.model();
    m.add({dir / "fake.wav", writeMaster(dir / "plain.wav", 1, 0, {"Mix"})}, true);
    ASSERT_TRUE(test::waitUntilSettled(m));
    EXPECT_EQ(m.masterURLs().size(), 2u);
    ASSERT_FALSE(m.masterIssues().empty());
    const Issue& unreadable = m.masterIssues().front();
    EXPECT_EQ(unreadable.title, "Can't read fake.wav");
    EXPECT_EQ(unreadable.severity, Severity::error);
    const LogLine* line =
        test::findLine(m, QString::fromStdString(unreadable.title + " — " + unreadable.detail));
    ASSERT_TRUE(line);
    EXPECT_EQ(line->level, Severity::error);
    EXPECT_EQ(m.segments().size(), 1u) << "the readable file still makes its segment";
    // Findings of info level stay in the model's issue list and are not logged.
    for (const Issue& issue : m.masterIssues())
        if (issue.severity == Severity::info) {
            EXPECT_EQ(countLines(m, QString::fromStdString(issue.title + " — " + issue.detail)), 0u);
        }
}

TEST(AddFiles, FillsRowsAsTheirProbesReportAndLogsFailures)
{
    test::TempDir dir;
    fs::create_directories(dir / "CamA");
    const fs::path good = test::makeClip(dir / "CamA" / "good.mov", test::ClipSpec().withSeconds(1).withTimecode("01:00:00:00"));
    const fs::path silent = test::makeClip(dir / "CamA" / "silent.mp4", test::ClipSpec().withSeconds(1).withAudio(""));
    touch(dir / "CamA" / "broken.mov", std::string(4096, 'x'));
    ModelHarness h;
    AppModel& m = h.model();
    QSignalSpy rowChanged(&m, &AppModel::clipChanged);
    m.add({good, silent, dir / "CamA" / "broken.mov"}, false);
    ASSERT_EQ(m.clips().size(), 3u);
    ASSERT_TRUE(test::waitUntilSettled(m, 1));
    EXPECT_EQ(rowChanged.count(), 3) << "one update per probed clip";

    const ClipResult* g = rowNamed(m, "good.mov");
    ASSERT_TRUE(g);
    // A successful probe leaves the clip waiting, with its rate, duration, timecode and camera
    // filled in before any analysis. The camera name is that of the clip's folder.
    EXPECT_EQ(g->status, Status::waiting);
    EXPECT_EQ(g->rate, (FrameRate{25, 1}));
    EXPECT_NEAR(g->duration, 1, 0.05);
    EXPECT_EQ(g->existingTC, "01:00:00:00");
    EXPECT_EQ(g->camera, "CamA");
    // Footage time is the sum over all rows, failed ones included.
    EXPECT_NEAR(m.footageSeconds(), 1 + rowNamed(m, "silent.mp4")->duration + rowNamed(m, "broken.mov")->duration, 1e-9);

    EXPECT_EQ(rowNamed(m, "silent.mp4")->status, Status::failed);
    const LogLine* silentLine = test::findLine(m, QStringLiteral("silent.mp4: No audio track to match"));
    ASSERT_TRUE(silentLine);
    EXPECT_EQ(silentLine->level, Severity::warning);
    const ClipResult* broken = rowNamed(m, "broken.mov");
    EXPECT_EQ(broken->status, Status::failed);
    EXPECT_EQ(countLines(m, QStringLiteral("broken.mov: ") + QString::fromStdString(broken->note)), 1u);
    EXPECT_EQ(m.log().back().text, QStringLiteral("Camera: 3 clip(s) added")) << "after every probe";
    EXPECT_EQ(m.clipsNeedingAttention().size(), 2u);
    EXPECT_FALSE(m.hasResults());
}

TEST(AddFiles, AsksTheOpenPanelWhatToAdd)
{
    test::TempDir dir;
    const fs::path wav = writeMaster(dir / "SC1_T1.wav", 1, 36000);
    ModelHarness h;
    AppModel& m = h.model();
    std::vector<std::pair<bool, QString>> asked;
    std::optional<std::vector<fs::path>> answer;
    // The hook captures answer by reference, so setting the variable changes what the next panel
    // returns. An empty optional stands for a cancelled panel, which adds and logs nothing.
    m.desktop().openPanel = [&](bool forMaster, const QString& message) {
        asked.emplace_back(forMaster, message);
        return answer;
    };
    m.chooseFiles(true); // cancelled
    EXPECT_TRUE(m.log().empty());
    answer = std::vector<fs::path>{wav};
    m.chooseFiles(false); // a WAV chosen for the clips still becomes master audio
    EXPECT_EQ(m.masterURLs(), paths({wav}));
    EXPECT_EQ(countLines(m, QStringLiteral("Those were WAV files, so they were added as master audio")), 1u);
    ASSERT_EQ(asked.size(), 2u);
    EXPECT_EQ(asked[0], std::make_pair(true, QStringLiteral("Choose master audio WAV files (with timecode) or folders")));
    EXPECT_EQ(asked[1],
              std::make_pair(false, QStringLiteral("Choose camera clips or folders (e.g. the DCIM folder of an SD card)")));
    ASSERT_TRUE(test::waitUntilSettled(m));
}

TEST(AddFiles, ClearsClipsKeepingTheEngineAndMastersDroppingIt)
{
    test::TempDir dir;
    const fs::path wav = writeMaster(dir / "SC1_T1.wav", 2, 36000);
    // This clip has no audio track and fails its probe, yet the analysis still runs to its end,
    // which is enough to give the model an engine.
    const fs::path silent = test::makeClip(dir / "x.mp4", test::ClipSpec().withSeconds(1).withAudio(""));
    ModelHarness h;
    AppModel& m = h.model();
    m.add({wav, silent}, false);
    ASSERT_TRUE(test::waitUntilSettled(m, 1));
    m.analyze();
    ASSERT_TRUE(test::waitUntil([&] { return m.phase() == Phase::analyzed; }));
    const auto engine = m.engine();
    ASSERT_TRUE(engine);

    QSignalSpy clipURLs(&m, &AppModel::clipURLsChanged);
    m.clearClips();
    EXPECT_TRUE(m.clipURLs().empty());
    EXPECT_TRUE(m.clips().empty());
    EXPECT_EQ(clipURLs.count(), 1);
    EXPECT_EQ(m.phase(), Phase::idle);
    EXPECT_EQ(m.engine(), engine);
    EXPECT_EQ(m.masterURLs(), paths({wav}));

    // The engine was kept while only the clips went; without master audio it goes too, together
    // with its key, the segments and the issues.
    m.clearMasters();
    EXPECT_TRUE(m.masterURLs().empty());
    EXPECT_TRUE(m.segments().empty());
    EXPECT_TRUE(m.masterIssues().empty());
    EXPECT_FALSE(m.engine());
    EXPECT_TRUE(m.engineKey().empty());
}

// The first header read, with one file, finishes only after a second read with
// two files has been applied: its summary must not replace the newer one.
TEST(AddFiles, KeepsTheSummaryOfTheNewestHeaderRead)
{
    test::TempDir dir;
    const fs::path a = writeMaster(dir / "A_T1.wav", 2, 36000);
    const fs::path b = writeMaster(dir / "B_T1.wav", 3, 40000);
    ModelHarness h;
    AppModel& m = h.model();

    std::mutex mutex;
    std::condition_variable changed;
    bool release = false;
    // The hook has to run outside the main thread: it holds up read 1 while the main thread goes
    // on to start read 2. Reads with other numbers pass straight through.
    m.setHeaderReadHookForTesting([&](uint64_t number) {
        if (number != 1)
            return;
        std::unique_lock lock(mutex);
        // The predicate covers a wake-up without cause and a release that was set before the wait
        // began; in both cases the flag decides.
        changed.wait(lock, [&] { return release; });
    });
    m.add({a}, true);
    m.add({b}, true);
    // Two segments can only come from read 2, which covers both files; read 1 knows A_T1.wav alone
    // and is still held here.
    ASSERT_TRUE(test::waitUntil([&] { return m.segments().size() == 2; }));
    EXPECT_EQ(m.phase(), Phase::idle);
    {
        // The flag changes under the mutex, so the change can't slip in between the reader's check
        // and its sleep, where the notification would be lost.
        std::lock_guard lock(mutex);
        release = true;
    }
    changed.notify_all();
    // The late summary would arrive within moments of its release.
    EXPECT_FALSE(test::waitUntil([&] { return m.segments().size() != 2; }, std::chrono::milliseconds(1500)));
    EXPECT_EQ(m.segments().size(), 2u);
    // The overtaken read leaves no line in the log either; the newer one reports both files, 2 s +
    // 3 s = 5.0 s.
    EXPECT_EQ(countLinesStartingWith(m, QStringLiteral("Master audio: 1 file(s)")), 0u);
    EXPECT_EQ(countLines(m, QStringLiteral("Master audio: 2 file(s) → 2 continuous recording(s), 5.0 s")), 1u);
    EXPECT_EQ(m.phase(), Phase::idle);
}

// A summary lists the labels of a recording's first 32 channels and counts
// the rest, so that a header claiming 65,535 channels gives a short line, both
// before an analysis (every channel) and after it (the channels it chose,
// here all of them).
TEST(SegmentSummaries, ListTheFirst32ChannelsAndCountTheRest)
{
    test::TempDir dir;
    struct Case {
        int channels;
        int listed;
        QString more;
    };
    // The cases lie on both sides of the limit: 32 channels are listed in full, 33 leave 1 over
    // and 65535 leave 65503. The last is the largest count the 16-bit channel field of a WAV
    // header can hold.
    for (const Case& c : {Case{2, 2, QString()}, Case{32, 32, QString()}, Case{33, 32, QStringLiteral(" + 1 more")},
                          Case{65535, 32, QStringLiteral(" + 65503 more")}}) {
        SCOPED_TRACE(c.channels);
        test::WavDescription d;
        d.bitsPerSample = 16;
        d.channels = c.channels;
        // Sixteen frames keep the widest file small: 65535 channels × 16 frames × 2 bytes is about
        // 2 MB.
        d.frames = 16;
        test::BextInfo bext;
        bext.timeReference = 48000ull * 36000;
        d.bext = bext;
        const fs::path wav = dir / ("WIDE" + std::to_string(c.channels) + ".WAV");
        test::writeWav(wav, d);
        QStringList labels;
        // No iXML is written, so the channels have no names and are labelled by number, starting
        // at Ch1.
        for (int i = 1; i <= c.listed; ++i)
            labels << QStringLiteral("Ch%1").arg(i);

        MasterTimeline timeline;
        timeline.load({wav});
        ASSERT_EQ(timeline.segments.size(), 1u);
        const SegmentSummary header = makeSegmentSummary(*timeline.segments[0], timeline, false);
        EXPECT_EQ(header.channels, labels.join(QStringLiteral(" · ")) + c.more);
        EXPECT_EQ(header.unlistedChannels, c.channels - c.listed);

        MasterTake& take = *timeline.takes.front();
        // The active channels are filled in by hand, as if an analysis had chosen every one, so
        // nothing has to be decoded. The summary then joins the labels with a plus sign instead of
        // a dot.
        for (const MasterTake::Channel& channel : take.channels())
            take.activeChannels.push_back({channel.file, channel.ch, 1.0f});
        const SegmentSummary analysed = makeSegmentSummary(*timeline.segments[0], timeline, true);
        EXPECT_EQ(analysed.channels, labels.join(QStringLiteral(" + ")) + c.more);
        EXPECT_EQ(analysed.unlistedChannels, c.channels - c.listed);
    }
}

TEST(AddFiles, SkipsWhatVanishedOrCannotBeRead)
{
    test::TempDir dir;
    touch(dir / "Card" / "open" / "A001.mov");
    touch(dir / "Card" / "locked" / "B001.mov");
    touch(dir / "Locked" / "C001.mov");
    // One locked folder lies inside a readable one and is passed over while its neighbour is still
    // read; the other is dropped by itself and counts as a drop with nothing new.
    fs::permissions(dir / "Card" / "locked", fs::perms::none);
    fs::permissions(dir / "Locked", fs::perms::none);
    test::openToEveryone(dir / "Card" / "open");
    fs::permissions(dir / "Card", fs::perms::all);
    ModelHarness h;
    AppModel& m = h.model();
    {
        // Root can read folders that have no permission bits set, so both drops are made as
        // another user.
        test::AsOtherUser other;
        m.add({dir / "gone.mov", dir / "gone-folder", dir / "Card"}, false);
        EXPECT_EQ(m.clipURLs(), paths({dir / "Card" / "open" / "A001.mov"}));
        m.add({dir / "Locked"}, false);
        EXPECT_EQ(m.log().back().text, QStringLiteral("No new WAV or video files found in what was dropped"));
    }
    // The permissions come back before the first assertion that could leave the test early, so the
    // folders can be read and removed again.
    fs::permissions(dir / "Card" / "locked", fs::perms::owner_all);
    fs::permissions(dir / "Locked", fs::perms::owner_all);
    ASSERT_TRUE(test::waitUntilSettled(m, 1));
}

TEST(AddFiles, TakesThousandsOfFilesInOneDropWithoutBlocking)
{
    test::TempDir dir;
    const size_t count = 3000;
    for (size_t i = 0; i < count; ++i)
        touch(dir / "DCIM" / ("CLIP" + std::to_string(i) + ".MOV"), "not a movie");
    ModelHarness h;
    AppModel& m = h.model();
    QSignalSpy clips(&m, &AppModel::clipsChanged);
    m.add({dir / "DCIM"}, false);
    // Every row at once, in the file manager's order; the probing runs off the main thread.
    ASSERT_EQ(m.clips().size(), count);
    EXPECT_EQ(clips.count(), 1);
    // Numbers in names sort by value. In plain text order CLIP10.MOV would come straight after
    // CLIP1.MOV and stand at index 2.
    EXPECT_EQ(m.clips()[2].id.filename(), "CLIP2.MOV");
    EXPECT_EQ(m.clips()[10].id.filename(), "CLIP10.MOV");
    ASSERT_TRUE(test::waitUntilSettled(m, 1));
    EXPECT_EQ(m.log().back().text, QStringLiteral("Camera: 3000 clip(s) added"));
    EXPECT_EQ(m.log().size(), AppModel::kLogLimit);
    for (const ClipResult& row : m.clips())
        ASSERT_EQ(row.status, Status::failed) << row.id;
    // One signal for the drop and one for each row as its probe fails, 3001 in all.
    EXPECT_EQ(static_cast<size_t>(clips.count()), 1 + count);
}

TEST(AddFiles, ShowsAndLogsNamesWithLineBreaksAndForeignBytes)
{
    test::TempDir dir;
    fs::create_directories(dir / "Cam\nA");
    const fs::path newline = test::makeClip(dir / "Cam\nA" / "take\n1.mov", test::ClipSpec().withSeconds(1).withAudio(""));
    // The byte \xe9 is é in Latin-1 but not valid UTF-8 by itself, so this name can't be turned
    // into text without loss.
    const fs::path latin1 = writeMaster(dir / "Szene_\xe9t\xe9.wav", 1, 36000, {"Boom\nRight"});
    ModelHarness h;
    AppModel& m = h.model();
    m.add({newline, latin1}, false);
    EXPECT_EQ(m.clipURLs(), paths({newline})) << "the file is kept by its exact bytes";
    EXPECT_EQ(m.masterURLs(), paths({latin1}));
    ASSERT_TRUE(test::waitUntilSettled(m, 1));

    EXPECT_EQ(rowNamed(m, "take\n1.mov")->status, Status::failed);
    EXPECT_EQ(countLines(m, QStringLiteral("take␊1.mov: No audio track to match")), 1u);
    ASSERT_EQ(m.segments().size(), 1u);
    // Each foreign byte shows as the replacement character in the display name alone; the path
    // checked above keeps its bytes.
    EXPECT_EQ(m.segments()[0].name, QStringLiteral("Szene_\uFFFDt\uFFFD"));
    EXPECT_EQ(m.segments()[0].channels, QStringLiteral("Boom␊Right"));
    EXPECT_EQ(displayPath(m.clipURLs()[0]), QString::fromStdString((dir / "Cam␊A" / "take␊1.mov").string()));

    // The file holds exactly one line per logged line, all of it UTF-8.
    const std::string file = test::readAll(h.activityLog());
    EXPECT_EQ(static_cast<size_t>(std::count(file.begin(), file.end(), '\n')), m.log().size());
    // Decoding replaces invalid bytes, so the content comes back unchanged only if all of it was
    // valid UTF-8.
    EXPECT_TRUE(QString::fromUtf8(file.data(), static_cast<qsizetype>(file.size())).toUtf8().toStdString() == file);
    EXPECT_EQ(file.find('\xe9'), std::string::npos);
}

} // namespace
} // namespace kn
