// Selecting, stamping and restoring real files of the small shoot.

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <mutex>
#include <optional>
#include <sstream>

#include <QSignalSpy>

#include "ModelHarness.h"
#include "ProbeGate.h"
#include "core/StampError.h"
#include "core/io/FileTimes.h"
#include "core/stamp/FileLock.h"
#include "core/stamp/TimecodeWriter.h"
#include "support/MovieFixtures.h"
#include "support/Process.h"

namespace kn {
namespace {

namespace fs = std::filesystem;
using test::countLines;
using test::countLinesStartingWith;
using test::ModelHarness;
using test::rowNamed;
using Phase = AppModel::Phase;
using Status = ClipResult::Status;
using Severity = Issue::Severity;

// Copies of the shoot's three matching clips and its stranger, analysed.
class Stamping : public ::testing::Test {
protected:
    void SetUp() override
    {
        const test::SmallShoot& small = test::smallShoot();
        std::vector<fs::path> originals;
        for (const auto& clip : small.shoot.clips)
            originals.push_back(clip.path);
        originals.push_back(small.stranger);
        files = test::copyClips(dir.path(), originals);
        for (const auto& f : files)
            hashes.push_back(test::sha256(f));
        AppModel& m = h.model();
        m.add({small.shoot.master}, true);
        m.add(files, false);
        ASSERT_TRUE(test::waitUntilSettled(m, 1));
        analyse();
        ASSERT_EQ(m.readyClips(), 3);
    }

    void analyse()
    {
        h.model().analyze();
        ASSERT_TRUE(test::waitUntil([&] { return h.model().phase() == Phase::analyzed; }));
    }
    void stampAndWait()
    {
        h.model().stamp();
        ASSERT_TRUE(test::waitUntil([&] { return h.model().phase() == Phase::done; }));
    }
    const ClipResult& row(size_t i) { return *rowNamed(h.model(), files[i].filename().string()); }
    std::string name(size_t i) const { return files[i].filename().string(); }

    test::TempDir dir;
    ModelHarness h;
    std::vector<fs::path> files; // three clips that match, then the stranger
    std::vector<std::string> hashes;
};

TEST_F(Stamping, ChangesTheSelectionOfReadyRowsOnly)
{
    AppModel& m = h.model();
    const ClipResult stranger = row(3);
    ASSERT_NE(stranger.status, Status::matched);
    m.toggleSelected(files[3]);
    EXPECT_EQ(row(3), stranger);
    m.toggleSelected(files[0]);
    EXPECT_FALSE(row(0).selected);
    EXPECT_EQ(m.readyClips(), 2);
    m.selectAllReady(false);
    EXPECT_EQ(m.readyClips(), 0);
    EXPECT_EQ(row(3), stranger);
    m.selectAllReady(true);
    EXPECT_EQ(m.readyClips(), 3);
    EXPECT_FALSE(row(3).selected);
    m.toggleSelected("/nowhere/else.mov");
    EXPECT_EQ(m.readyClips(), 3);
}

TEST_F(Stamping, WritesVerifiesRestoresAndAnalysesAgain)
{
    AppModel& m = h.model();
    m.toggleSelected(files[2]);
    QSignalSpy progress(&m, &AppModel::progressChanged);
    m.stamp();
    EXPECT_EQ(m.phase(), Phase::stamping);
    EXPECT_EQ(m.phaseName(), QStringLiteral("Writing timecode"));
    EXPECT_EQ(m.progress(), 0);
    EXPECT_EQ(m.log().back().text, QStringLiteral("Stamping 2 file(s) in place"));
    ASSERT_TRUE(test::waitUntil([&] { return m.phase() == Phase::done; }));
    EXPECT_EQ(m.progress(), 1.0);
    EXPECT_GE(progress.count(), 3) << "0, then one step per file";

    for (size_t i : {0, 1}) {
        SCOPED_TRACE(name(i));
        const ClipResult& r = row(i);
        EXPECT_EQ(r.status, Status::stamped);
        EXPECT_EQ(r.verified, true);
        EXPECT_TRUE(r.hasUndo);
        ASSERT_TRUE(r.proposed);
        EXPECT_EQ(r.existingTC, r.proposed->description());
        EXPECT_EQ(test::ffprobeTimecode(files[i]), r.proposed->description()) << "read back by ffprobe";
        const QString line = QString::fromStdString(name(i) + ": ");
        auto it = std::find_if(m.log().begin(), m.log().end(), [&](const LogLine& l) { return l.text.startsWith(line); });
        ASSERT_NE(it, m.log().end());
        EXPECT_TRUE(it->text.endsWith(QStringLiteral(", Start TC ") + QString::fromStdString(r.proposed->description())
                                      + QStringLiteral(" (verified)")))
            << it->text.toStdString();
        EXPECT_EQ(it->level, Severity::info);
    }
    EXPECT_EQ(test::sha256(files[2]), hashes[2]) << "an unticked file is never written";
    const LogLine* final = test::findLine(m, QStringLiteral("Stamping finished: 2 of 2 written and verified"));
    ASSERT_TRUE(final);
    EXPECT_EQ(final->level, Severity::info);
    EXPECT_EQ(m.stampedClips(), 2);
    EXPECT_EQ(m.restorableClips(), 2);
    EXPECT_EQ(m.readyClips(), 0);
    const ClipResult stamped = row(0);
    m.toggleSelected(files[0]);
    m.selectAllReady(false);
    EXPECT_EQ(row(0), stamped) << "a stamped row is no longer selectable";

    // One more file in a second run of the same analysis counts alone.
    m.toggleSelected(files[2]);
    stampAndWait();
    EXPECT_EQ(countLines(m, QStringLiteral("Stamping finished: 1 of 1 written and verified")), 1u);
    EXPECT_EQ(m.restorableClips(), 3);

    // A new analysis resets the stamped rows (keeping their undo) and matches them again.
    const QString stampedTC = QString::fromStdString(*row(0).existingTC);
    m.analyze();
    EXPECT_EQ(row(0).status, Status::waiting);
    EXPECT_TRUE(row(0).hasUndo);
    ASSERT_TRUE(test::waitUntil([&] { return m.phase() == Phase::analyzed; }));
    EXPECT_EQ(row(0).status, Status::matched);
    EXPECT_EQ(QString::fromStdString(*row(0).existingTC), stampedTC);

    // Restore gives back the original bytes and the file's own timecode.
    const size_t before = m.log().size();
    m.restoreOriginals();
    EXPECT_EQ(m.log().back().text, QStringLiteral("Restored 3 file(s)"));
    EXPECT_EQ(m.log().size(), before + 4);
    for (size_t i : {0, 1, 2}) {
        SCOPED_TRACE(name(i));
        EXPECT_EQ(test::sha256(files[i]), hashes[i]);
        EXPECT_EQ(row(i).status, Status::restored);
        EXPECT_FALSE(row(i).hasUndo);
        EXPECT_FALSE(row(i).selected);
        EXPECT_FALSE(row(i).verified);
        EXPECT_EQ(countLines(m, QString::fromStdString(name(i) + ": restored to the original file")), 1u);
    }
    test::processEvents(); // the timecodes are read again after the restore
    for (size_t i : {0, 1, 2}) {
        SCOPED_TRACE(name(i));
        const test::ShootClip& clip = test::smallShoot().shoot.clips[i];
        EXPECT_EQ(row(i).existingTC, clip.cameraTC ? std::optional(clip.cameraTC->description()) : std::nullopt);
    }
    EXPECT_EQ(m.phase(), Phase::analyzed) << "restoring leaves the phase";
}

// The cells "Start TC" and "Previous TC" of each file's line in the report
// the model exports to `csv`, by file name.
std::map<std::string, std::pair<std::string, std::string>> reportedTimecodes(AppModel& m, const fs::path& csv)
{
    m.desktop().savePanel = [csv](const QString&) { return std::optional(csv); };
    m.exportReport();
    std::map<std::string, std::pair<std::string, std::string>> cells;
    std::istringstream lines(test::readAll(csv));
    std::string line;
    std::getline(lines, line); // the header
    while (std::getline(lines, line)) {
        // File, folder and camera are quoted names without commas here;
        // Start TC and Previous TC are the eighth and ninth cells.
        std::vector<std::string> cell;
        std::istringstream fields(line);
        for (std::string field; cell.size() < 9 && std::getline(fields, field, ',');)
            cell.push_back(field);
        if (cell.size() == 9)
            cells[cell[0].substr(1, cell[0].size() - 2)] = {cell[7], cell[8]};
    }
    return cells;
}

// The record a user keeps of a stamp: "Start TC" is what was written and
// "Previous TC" what the file carried before (empty when it had none). It
// stays so when the files are stamped again in a later session, which knows
// them only from their undo records, and after Restore Originals it is what
// the restored file carries.
TEST_F(Stamping, TheReportKeepsWhatEachFileCarriedBeforeItWasStamped)
{
    const std::vector<test::ShootClip>& shot = test::smallShoot().shoot.clips;
    std::vector<std::string> own; // each file's timecode before any stamp
    for (size_t i : {0, 1, 2})
        own.push_back(shot[i].cameraTC ? shot[i].cameraTC->description() : std::string());
    ASSERT_EQ(std::count(own.begin(), own.end(), std::string()), 1) << "a file without timecode, two with";

    stampAndWait();
    std::vector<std::string> first;
    auto cells = reportedTimecodes(h.model(), dir / "first.csv");
    for (size_t i : {0, 1, 2}) {
        SCOPED_TRACE(name(i));
        ASSERT_EQ(row(i).status, Status::stamped);
        first.push_back(row(i).proposed->description());
        EXPECT_EQ(cells[name(i)], std::pair(first[i], own[i]));
    }

    // A later session: the files carry the stamps; their undo records hold
    // what they carried before. Stamped again two frames later.
    h.reset();
    const std::unique_ptr<AppModel> later = h.makeModel();
    AppModel& m = *later;
    m.add({test::smallShoot().shoot.master}, true);
    m.add(files, false);
    ASSERT_TRUE(test::waitUntilSettled(m, 1));
    StampSettings settings = m.settings();
    settings.masterOffsetFrames = 2;
    m.setSettings(settings);
    m.analyze();
    ASSERT_TRUE(test::waitUntil([&] { return m.phase() == Phase::analyzed; }));
    ASSERT_EQ(m.readyClips(), 3);
    m.stamp();
    ASSERT_TRUE(test::waitUntil([&] { return m.phase() == Phase::done; }));
    cells = reportedTimecodes(m, dir / "again.csv");
    for (size_t i : {0, 1, 2}) {
        SCOPED_TRACE(name(i));
        const ClipResult& stamped = *rowNamed(m, name(i));
        ASSERT_EQ(stamped.status, Status::stamped);
        ASSERT_NE(stamped.proposed->description(), first[i]);
        EXPECT_EQ(cells[name(i)], std::pair(stamped.proposed->description(), own[i]));
    }

    m.restoreOriginals();
    test::processEvents(); // the timecodes are read again after the restore
    cells = reportedTimecodes(m, dir / "restored.csv");
    for (size_t i : {0, 1, 2}) {
        SCOPED_TRACE(name(i));
        ASSERT_EQ(rowNamed(m, name(i))->status, Status::restored);
        EXPECT_EQ(test::ffprobeTimecode(files[i]), own[i]);
        EXPECT_EQ(cells[name(i)].second, own[i]) << "what the restored file carries";
    }
}

TEST_F(Stamping, WritesNothingInADryRun)
{
    AppModel& m = h.model();
    m.setDryRun(true);
    const size_t lines = m.log().size();
    m.stamp();
    EXPECT_EQ(m.phase(), Phase::analyzed);
    EXPECT_EQ(m.log().size(), lines);
    for (size_t i = 0; i < files.size(); ++i)
        EXPECT_EQ(test::sha256(files[i]), hashes[i]);
    EXPECT_EQ(m.readyClips(), 3);
}

// The operation that writes camera files checks for itself that the results
// are current and that no other run is under way.
TEST_F(Stamping, RefusesStaleResultsAndASecondRunWhileWriting)
{
    AppModel& m = h.model();
    StampSettings changed = m.settings();
    changed.masterOffsetFrames = 2;
    m.setSettings(changed);
    ASSERT_TRUE(m.stale());
    const size_t lines = m.log().size();
    m.stamp();
    EXPECT_EQ(m.phase(), Phase::analyzed);
    EXPECT_EQ(m.log().size(), lines);
    for (size_t i = 0; i < files.size(); ++i)
        EXPECT_EQ(test::sha256(files[i]), hashes[i]);

    m.setSettings(StampSettings{});
    analyse();
    ASSERT_FALSE(m.stale());
    m.stamp();
    ASSERT_EQ(m.phase(), Phase::stamping);
    m.stamp();
    ASSERT_TRUE(test::waitUntil([&] { return m.phase() == Phase::done; }));
    EXPECT_EQ(countLinesStartingWith(m, QStringLiteral("Stamping 3 file(s)")), 1u);
    EXPECT_EQ(countLinesStartingWith(m, QStringLiteral("Stamping finished: ")), 1u);
    EXPECT_EQ(countLines(m, QStringLiteral("Stamping finished: 3 of 3 written and verified")), 1u);
    for (size_t i : {0, 1, 2})
        EXPECT_EQ(row(i).verified, true) << name(i);
}

TEST_F(Stamping, RestoresNothingWhileAStampingRunWrites)
{
    AppModel& m = h.model();
    m.toggleSelected(files[1]);
    m.toggleSelected(files[2]);
    stampAndWait();
    ASSERT_EQ(m.restorableClips(), 1);
    analyse();
    ASSERT_TRUE(row(0).hasUndo);
    ASSERT_GE(m.readyClips(), 1);

    m.stamp();
    ASSERT_EQ(m.phase(), Phase::stamping);
    const size_t before = m.log().size();
    m.restoreOriginals();
    EXPECT_EQ(m.log().size(), before) << "nothing restored or refused while writing";
    ASSERT_TRUE(test::waitUntil([&] { return m.phase() == Phase::done; }));
    EXPECT_EQ(countLines(m, QString::fromStdString(name(0) + ": restored to the original file")), 0u);
    EXPECT_NE(test::sha256(files[0]), hashes[0]);
    EXPECT_TRUE(row(0).hasUndo);
}

TEST_F(Stamping, AddsFilesArrivingWhileWritingAfterTheRun)
{
    AppModel& m = h.model();
    test::TempDir later;
    const fs::path clip = test::copyClips(later.path(), {files[0]})[0];
    m.stamp();
    m.add({clip}, false);
    EXPECT_EQ(m.clips().size(), 4u);
    EXPECT_EQ(m.log().back().text, QStringLiteral("Stamping running: the new files are added when it has finished"));
    ASSERT_TRUE(test::waitUntil([&] { return m.clips().size() == 5; }));
    EXPECT_EQ(m.phase(), Phase::idle);
    EXPECT_EQ(countLines(m, QStringLiteral("Stamping finished: 3 of 3 written and verified")), 1u);
    for (size_t i : {0, 1, 2})
        EXPECT_EQ(row(i).status, Status::stamped) << "stamped rows keep their state through the invalidation";
    ASSERT_TRUE(test::waitUntilSettled(m, 2));
}

// Analyse pressed while a clip that arrived during the last analysis is
// still read, then Stamp: the clip's probe reports while the run writes, so
// the analysis cannot start then; it starts when the run has finished.
TEST_F(Stamping, AnAnalysisQueuedWhileClipsAreReadStartsWhenTheStampingRunEnds)
{
    AppModel& m = h.model();
    test::TempDir later;
    const fs::path clip = test::copyClips(later.path(), {files[0]})[0];
    test::ProbeGate gate(m, {clip.filename().string()});
    m.analyze();
    ASSERT_EQ(m.phase(), Phase::analyzing);
    m.add({clip}, false);
    ASSERT_TRUE(test::waitUntil([&] { return m.phase() == Phase::analyzed && m.clips().size() == 5; }));
    ASSERT_TRUE(m.isProbing());
    ASSERT_EQ(m.readyClips(), 3) << "the results are kept for the clip";
    const size_t started = countLinesStartingWith(m, QStringLiteral("Analysis started"));
    m.analyze();
    ASSERT_TRUE(m.isAnalysisQueued());

    // The run waits for the first clip, held here as a second stamping run
    // would hold it, until the probe has reported.
    std::optional<FileLock> first(std::in_place, files[0]);
    m.stamp();
    ASSERT_EQ(m.phase(), Phase::stamping);
    gate.release();
    ASSERT_TRUE(test::waitUntil([&] { return !m.isProbing(); }));
    EXPECT_EQ(m.phase(), Phase::stamping);
    EXPECT_TRUE(m.isAnalysisQueued());
    EXPECT_EQ(countLinesStartingWith(m, QStringLiteral("Analysis started")), started);

    first.reset();
    ASSERT_TRUE(test::waitUntil(
        [&] { return countLinesStartingWith(m, QStringLiteral("Analysis started")) == started + 1; }))
        << "the queued analysis never started";
    EXPECT_FALSE(m.isAnalysisQueued());
    const std::vector<QString> texts = test::logTexts(m);
    const auto finished =
        std::find(texts.begin(), texts.end(), QStringLiteral("Stamping finished: 3 of 3 written and verified"));
    const auto restarted = std::find_if(texts.rbegin(), texts.rend(), [](const QString& text) {
        return text.startsWith(QStringLiteral("Analysis started"));
    });
    ASSERT_NE(finished, texts.end());
    ASSERT_NE(restarted, texts.rend());
    EXPECT_LT(finished, restarted.base() - 1) << "the analysis started before the stamping run ended";
    ASSERT_TRUE(test::waitUntil([&] { return m.phase() == Phase::analyzed; }));
    EXPECT_EQ(m.clips().back().id, clip);
    EXPECT_EQ(m.clips().back().status, Status::matched) << "the clip read meanwhile was analysed too";
}

TEST_F(Stamping, ReportsAFileThatCannotBeWrittenAndGoesOn)
{
    AppModel& m = h.model();
    m.toggleSelected(files[2]);
    fs::resize_file(files[1], 0); // changed elsewhere since the analysis
    m.stamp();
    ASSERT_TRUE(test::waitUntil([&] { return m.phase() == Phase::done; }));
    EXPECT_EQ(m.progress(), 1.0);
    EXPECT_EQ(row(0).status, Status::stamped);
    const ClipResult& failed = row(1);
    EXPECT_EQ(failed.status, Status::failed);
    ASSERT_TRUE(failed.note.starts_with("Stamp failed: ")) << failed.note;
    const std::string reason = failed.note.substr(std::string("Stamp failed: ").size());
    const LogLine* line = test::findLine(m, QString::fromStdString(name(1) + ": stamp failed — " + reason));
    ASSERT_TRUE(line);
    EXPECT_EQ(line->level, Severity::error);
    const LogLine* final = test::findLine(m, QStringLiteral("Stamping finished: 1 of 2 written and verified"));
    ASSERT_TRUE(final);
    EXPECT_EQ(final->level, Severity::error);
}

// The writer fails once it has changed the file (at its second write) and
// takes the stamp back: the row shows the failure, and Restore Originals has
// nothing to offer, since the file is as it was.
TEST_F(Stamping, AFailedStampLeavesTheFileAsItWasAndNothingToRestore)
{
    AppModel& m = h.model();
    m.toggleSelected(files[1]);
    m.toggleSelected(files[2]);
    ASSERT_EQ(m.readyClips(), 1);
    const auto modified = FileTimes::modification(files[0]);
    struct FailingSecondWrite {
        FailingSecondWrite()
        {
            TimecodeWriter::setWriteHookForTesting([](int index) {
                if (index == 1)
                    throw StampError("The disk is full");
            });
        }
        ~FailingSecondWrite() { TimecodeWriter::setWriteHookForTesting(nullptr); }
    } failing;
    stampAndWait();

    const ClipResult& failed = row(0);
    EXPECT_EQ(failed.status, Status::failed);
    EXPECT_EQ(failed.note, "Stamp failed: The disk is full");
    EXPECT_FALSE(failed.hasUndo);
    const LogLine* line = test::findLine(m, QString::fromStdString(name(0) + ": stamp failed — The disk is full"));
    ASSERT_TRUE(line);
    EXPECT_EQ(line->level, Severity::error);
    EXPECT_EQ(test::sha256(files[0]), hashes[0]);
    EXPECT_EQ(FileTimes::modification(files[0]), modified);

    EXPECT_EQ(m.restorableClips(), 0);
    const size_t lines = m.log().size();
    m.restoreOriginals();
    EXPECT_EQ(m.log().size(), lines) << "nothing was offered to restore";
}

TEST_F(Stamping, RestoresWhatItCanAndNamesAFileWithoutUndoRecord)
{
    AppModel& m = h.model();
    m.toggleSelected(files[2]);
    stampAndWait();
    // The journal loses the first file's entry.
    {
        std::lock_guard lock(TimecodeWriter::journalLock());
        TimecodeWriter::Journal journal = TimecodeWriter::loadJournal();
        ASSERT_EQ(journal.erase(files[0].string()), 1u);
        TimecodeWriter::saveJournal(journal);
    }
    m.restoreOriginals();
    const LogLine* failed = test::findLine(m, QString::fromStdString(name(0) + ": restore failed — No undo record for this file"));
    ASSERT_TRUE(failed);
    EXPECT_EQ(failed->level, Severity::error);
    EXPECT_EQ(countLines(m, QString::fromStdString(name(1) + ": restored to the original file")), 1u);
    EXPECT_EQ(m.log().back().text, QStringLiteral("Restored 1 file(s)"));
    EXPECT_EQ(row(0).status, Status::stamped) << "a failed restore keeps the row as it was";
    EXPECT_TRUE(row(0).hasUndo);
    EXPECT_EQ(m.restorableClips(), 1);
    EXPECT_EQ(test::sha256(files[1]), hashes[1]);

    // Nothing restorable left but that row; without any, nothing is logged.
    m.clearClips();
    const size_t lines = m.log().size();
    m.restoreOriginals();
    EXPECT_EQ(m.log().size(), lines);
}

} // namespace
} // namespace kn
