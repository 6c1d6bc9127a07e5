// The stamp window: what it gives its zones, its header, the two
// confirmations driven by the model's flags, the settings sheet, the log pane;
// and the whole workflow through the window's own controls.

#include <algorithm>

#include <gtest/gtest.h>

#include <QApplication>
#include <QDropEvent>
#include <QLabel>
#include <QMimeData>
#include <QSettings>
#include <QTableView>
#include <QTest>
#include <QUrl>

#include "ViewHarness.h"
#include "stamp/views/ActionBar.h"
#include "stamp/views/ContentView.h"
#include "stamp/views/DropZone.h"
#include "stamp/views/LogView.h"
#include "stamp/views/ResultsModel.h"
#include "stamp/views/ResultsTable.h"
#include "stamp/views/StatusPanel.h"
#include "stamp/views/WindowTexts.h"
#include "support/MovieFixtures.h"
#include "support/Process.h"
#include "support/WavWriter.h"
#include "ui/settings/SettingsView.h"
#include "ui/style/BigButton.h"
#include "ui/widgets/Alert.h"
#include "ui/widgets/ClampedLabel.h"
#include "ui/widgets/PlainButton.h"
#include "ui/widgets/ToggleSwitch.h"

namespace kn {
namespace {

namespace fs = std::filesystem;
using Phase = AppModel::Phase;
using Status = ClipResult::Status;
using test::named;

// Each test gets a fresh window over its own model and temporary folder, and drives it by object
// name: the test changes the model or clicks a control, lets pending events run with settle, then
// reads the widgets and the model back. Members are destroyed in reverse order of declaration, so
// the window must stay declared after the harness whose model it was built on.
class ContentViewTest : public ::testing::Test {
protected:
    // The style is set before the window is built, so its widgets are created under it. The window
    // is shown and settled here because the tests ask isVisible, which is false for every child of
    // a hidden window.
    void SetUp() override
    {
        test::useViewStyle();
        view = std::make_unique<ContentView>(h.model());
        view->resize(1280, 880);
        view->show();
        test::settle();
    }
    // Drops the window while the model is still alive, ahead of the fixture's own destruction.
    void TearDown() override { view.reset(); }

    // Finds the control anywhere under the window, clicks its centre and lets the resulting events
    // run. Where a test must look at the state straight after a click, it calls QTest::mouseClick
    // itself and leaves the settling out.
    void click(const char* name)
    {
        QTest::mouseClick(named<QWidget>(*view, name), Qt::LeftButton);
        test::settle();
    }

    test::TempDir dir;
    test::ModelHarness h;
    std::unique_ptr<ContentView> view;
};

TEST_F(ContentViewTest, AFreshWindow)
{
    EXPECT_EQ(named<QLabel>(*view, "ContentView.title")->text(), QStringLiteral("Kestrelon for DaVinci Resolve"));
    EXPECT_EQ(named<QLabel>(*view, "ContentView.subtitle")->text(),
              QStringLiteral("Write timecode into camera files: the master audio's timecode, matched by waveform"));
    EXPECT_EQ(named<QLabel>(*view, "ContentView.cores")->text(), coresText(h.model().cores()));
    EXPECT_EQ(named<QWidget>(*view, "ContentView.settingsButton")->toolTip(), QStringLiteral("Matching settings"));
    EXPECT_EQ(named<QWidget>(*view, "ContentView.dryRun")->toolTip(),
              QStringLiteral("Dry run: analyse and export a report, never write to camera files"));
    EXPECT_FALSE(named<QLabel>(*view, "ContentView.appIcon")->pixmap().isNull());

    // Both zones use the same inner object names, such as DropZone.detail, so a label has to be
    // looked up from its own zone; a search from the window could find the other zone's.
    auto* masterZone = named<DropZone>(*view, "ContentView.masterZone");
    auto* clipZone = named<DropZone>(*view, "ContentView.clipZone");
    EXPECT_EQ(masterZone->count(), 0u);
    EXPECT_EQ(named<QLabel>(*masterZone, "DropZone.countLabel")->text(), QStringLiteral("WAV files"));
    EXPECT_EQ(named<ClampedLabel>(*masterZone, "DropZone.detail")->text(), QString());
    EXPECT_EQ(named<QLabel>(*clipZone, "DropZone.countLabel")->text(), QStringLiteral("clips"));
    EXPECT_EQ(named<ClampedLabel>(*clipZone, "DropZone.detail")->text(), QStringLiteral("0.0 s of footage · "));
    EXPECT_EQ(named<QLabel>(*clipZone, "DropZone.subtitle")->text(),
              QStringLiteral("Drop DJI clips or whole SD card folders.\nAny mix of cameras and frame rates."));
    EXPECT_TRUE(named<QWidget>(*view, "StatusPanel")->isVisible());
    EXPECT_FALSE(named<QWidget>(*view, "MasterStrip")->isVisible());
    EXPECT_FALSE(named<QWidget>(*view, "ResultsTable")->isVisible());

    // Clips of two cameras at two rates.
    std::vector<ClipResult> rows = {test::clipRow(dir.path() / "A" / "A1.MP4", Status::waiting),
                                    test::clipRow(dir.path() / "B" / "B1.MP4", Status::waiting)};
    rows[0].camera = "FX6";
    rows[1].camera = "Pocket";
    // 24000/1001 is 23.976 frames per second, a rate different from the first row's. The expected
    // text lists 23.976 before 25 although its row comes second, so the rates are not simply in
    // row order.
    rows[1].rate = FrameRate{24000, 1001};
    test::giveRows(h.model(), rows);
    EXPECT_EQ(clipZone->count(), 2u);
    EXPECT_EQ(named<ClampedLabel>(*clipZone, "DropZone.detail")->text(),
              QStringLiteral("24.0 s of footage · 23.976 fps, 25 fps · 2 cameras"));
    EXPECT_TRUE(named<QWidget>(*view, "ResultsTable")->isVisible());
}

TEST_F(ContentViewTest, WhileBusyTheSettingsWaitButDryRunCanBeTurned)
{
    // Keeps the model busy reading until release is called, which gives the checks in between a
    // steady state instead of a race with a fast scan.
    test::HeldScan busy(h.model(), dir.path());
    test::settle();
    EXPECT_FALSE(named<QWidget>(*view, "ContentView.settingsButton")->isEnabled());
    EXPECT_EQ(named<ClampedLabel>(*named<DropZone>(*view, "ContentView.masterZone"), "DropZone.detail")->text(),
              QStringLiteral("Reading…"));
    auto* dryRun = named<ToggleSwitch>(*view, "ContentView.dryRun");
    EXPECT_TRUE(dryRun->isEnabled());
    click("ContentView.dryRun");
    EXPECT_TRUE(h.model().dryRun());
    // The switch is read back from the settings file as well as from the model, so a click that
    // changed the model without storing the choice would fail here.
    EXPECT_TRUE(QSettings(QString::fromStdString(h.settingsFile().string()), QSettings::IniFormat)
                    .value(QStringLiteral("dryRun"))
                    .toBool());
    busy.release();
    test::settle();
    EXPECT_TRUE(named<QWidget>(*view, "ContentView.settingsButton")->isEnabled());
    // The model's switch shows on the window's, without a click writing it back.
    h.model().setDryRun(false);
    test::settle();
    EXPECT_FALSE(dryRun->isChecked());
}

// A master file that no reader can take: a recorder's header with one field
// of its format made impossible, or a text file named .WAV.
enum class BadMaster { zeroBits, zeroChannels, zeroRate, text };

// Builds a valid two-channel 16-bit recording in memory, then blanks one format field, so that
// field is the one thing that differs from a sound file. The text kind returns early because it
// has no chunks to alter.
fs::path writeBadMaster(const fs::path& file, BadMaster kind)
{
    fs::create_directories(file.parent_path());
    if (kind == BadMaster::text) {
        test::writeAll(file, "Scene 12, take 3: boom only, lav 2 rustles\n");
        return file;
    }
    test::WavDescription d;
    d.channels = 2;
    d.bitsPerSample = 16;
    d.frames = 4800;
    test::BextInfo bext;
    // The time reference counts samples since midnight: 48000 a second for 36000 seconds is
    // 10:00:00.
    bext.timeReference = 48000ull * 36000;
    d.bext = bext;
    test::WavLayout layout = test::WavLayout::from(d);
    // A reference into the layout, not a copy, so the bytes replaced below are the ones that write
    // puts in the file.
    std::string& format = layout.find("fmt ")->body;
    // The fields of a format chunk: channels at 2, sample rate at 4, bits at 14 (little-endian).
    const size_t at = kind == BadMaster::zeroChannels ? 2 : kind == BadMaster::zeroRate ? 4 : 14;
    // The sample rate takes four bytes, the channel count and the bit depth two each. Zero-bits,
    // for example, clears bytes 14 and 15. Replacing exactly as many bytes as are removed keeps
    // the chunk's length and the neighbouring fields where they were.
    const size_t width = kind == BadMaster::zeroRate ? 4 : 2;
    format.replace(at, width, std::string(width, '\0'));
    layout.write(file);
    return file;
}

// Counts the status card's rows by how they begin, so the file name and the reason that follow may
// vary. One row is expected for each unreadable file.
size_t countCantRead(const StatusPanel& panel)
{
    return std::count_if(panel.issues().begin(), panel.issues().end(),
                         [](const IssueRow& row) { return row.text.startsWith(QStringLiteral("Can't read ")); });
}

// The master card says what became of its files once they have been tried:
// "Reading…" only while the headers are read; when none of the files could be
// read, that it can't read them (the status card says why for each); when some
// were read, what they hold.
TEST_F(ContentViewTest, TheMasterCardSaysWhatBecameOfItsFilesOnceTried)
{
    AppModel& m = h.model();
    auto* zone = named<DropZone>(*view, "ContentView.masterZone");
    auto* panel = named<StatusPanel>(*view, "StatusPanel");
    ASSERT_TRUE(zone && panel);
    // Both lambdas look the label up again on every call, so each check sees the text of that
    // moment and holds no pointer across the changes below.
    const auto detail = [&] { return named<ClampedLabel>(*zone, "DropZone.detail")->text(); };
    const auto countLabel = [&] { return named<QLabel>(*zone, "DropZone.countLabel")->text(); };

    // One file, an empty one, held while its header is read.
    {
        // The block ends the hold before the next scan begins. Its single file is empty, so once
        // released it turns from being read into unreadable, and the label uses the singular.
        test::HeldScan held(m, dir / "Held");
        test::settle();
        EXPECT_EQ(detail(), QStringLiteral("Reading…"));
        held.release();
        test::settle();
    }
    EXPECT_EQ(countLabel(), QStringLiteral("WAV file"));
    EXPECT_EQ(detail(), QStringLiteral("Can't read this file"));
    EXPECT_EQ(countCantRead(*panel), 1u);

    // Every kind of unreadable file at once.
    m.clearMasters();
    // The first file was cleared just before, so the counts below start from nothing: four files
    // and four issues, not five.
    std::vector<fs::path> bad;
    // The list needs one common element type. Each name decays to a plain character pointer inside
    // std::pair, so names of different lengths still give the same pair type.
    for (auto [name, kind] : {std::pair("ZeroBits.WAV", BadMaster::zeroBits),
                              std::pair("ZeroChannels.WAV", BadMaster::zeroChannels),
                              std::pair("ZeroRate.WAV", BadMaster::zeroRate), std::pair("Notes.WAV", BadMaster::text)})
        bad.push_back(writeBadMaster(dir / "Sound" / name, kind));
    // True sends the files to the master side. Reading goes on after add returns, so the model has
    // to settle before the window is settled and read.
    m.add(bad, true);
    ASSERT_TRUE(test::waitUntilSettled(m));
    test::settle();
    test::savePicture(*view, QStringLiteral("window_unreadable_masters"));
    EXPECT_EQ(zone->count(), 4u);
    EXPECT_EQ(countLabel(), QStringLiteral("WAV files"));
    EXPECT_EQ(detail(), QStringLiteral("Can't read any of these files"));
    EXPECT_EQ(countCantRead(*panel), 4u);
    EXPECT_FALSE(named<QWidget>(*view, "MasterStrip")->isVisible());

    // One that reads beside them: the card shows what it holds.
    test::WavDescription good;
    // 48000 frames make the 1.0 s on the card. With the start at 48000 × 36000 samples, that gives
    // 10:00:00:00 to 10:00:01:00; the 25/1 rate supplies the frame field.
    good.channels = 2;
    good.frames = 48000;
    test::BextInfo bext;
    bext.timeReference = 48000ull * 36000;
    good.bext = bext;
    test::IxmlInfo ixml;
    ixml.timecodeRate = "25/1";
    good.ixml = ixml;
    test::writeWav(dir / "Sound" / "SC12_T1.WAV", good);
    m.add({dir / "Sound" / "SC12_T1.WAV"}, true);
    ASSERT_TRUE(test::waitUntilSettled(m));
    test::settle();
    test::savePicture(*view, QStringLiteral("window_some_masters_unreadable"));
    // The zone's count covers all five files, while the detail describes the one recording that
    // could be read. The four issues stay listed, so one good file does not hide the bad ones.
    EXPECT_EQ(zone->count(), 5u);
    EXPECT_EQ(detail(), QStringLiteral("1 recording · 1.0 s · embedded TC\n10:00:00:00 – 10:00:01:00"));
    EXPECT_EQ(countCantRead(*panel), 4u);
    EXPECT_TRUE(named<QWidget>(*view, "MasterStrip")->isVisible());
}

TEST_F(ContentViewTest, StampConfirmationSaysHowManyAndCancelCallsNothing)
{
    AppModel& m = h.model();
    // Matched but not selected, so the confirmation must say one file although two rows are
    // matched.
    ClipResult other = test::clipRow(dir.path() / "A" / "A2.MP4", Status::matched, 0.9, 900100);
    other.selected = false;
    test::giveRows(m, {test::clipRow(dir.path() / "A" / "A1.MP4", Status::matched, 0.9, 900000), other});
    click("ActionBar.stampButton");
    Alert* alert = view->stampConfirmation();
    ASSERT_TRUE(alert);
    EXPECT_TRUE(m.showConfirmStamp());
    EXPECT_EQ(alert->title(), QStringLiteral("Stamp 1 file in place?"));
    EXPECT_EQ(alert->message(), stampConfirmationMessage());
    EXPECT_EQ(named<BigButton>(*alert, "ContentView.stampConfirmation.confirm")->text(),
              QStringLiteral("Stamp Timecode"));
    // A copy taken while the confirmation is open, so the comparison after Cancel covers every row
    // in full, not just its status.
    const std::vector<ClipResult> before = m.clips();
    QTest::mouseClick(named<BigButton>(*alert, "ContentView.stampConfirmation.cancel"), Qt::LeftButton);
    test::settle();
    EXPECT_FALSE(m.showConfirmStamp());
    EXPECT_EQ(m.clips(), before);
    // Neither cancelled run may leave a line beginning with this text in the log; the same check
    // is repeated at the end of the test.
    EXPECT_EQ(test::countLinesStartingWith(m, QStringLiteral("Stamping ")), 0u);
    EXPECT_FALSE(view->stampConfirmation());

    // Escape is Cancel too; the model's flag going back closes it as well.
    click("ActionBar.stampButton");
    ASSERT_TRUE(view->stampConfirmation());
    QTest::keyClick(view->stampConfirmation(), Qt::Key_Escape);
    test::settle();
    EXPECT_FALSE(m.showConfirmStamp());
    // Setting the flag opens the confirmation at once, with no settling before the check and no
    // button involved. Clearing it is checked after settling.
    m.setShowConfirmStamp(true);
    ASSERT_TRUE(view->stampConfirmation());
    m.setShowConfirmStamp(false);
    test::settle();
    EXPECT_FALSE(view->stampConfirmation());
    EXPECT_EQ(test::countLinesStartingWith(m, QStringLiteral("Stamping ")), 0u);
}

// The restore is first cancelled, then confirmed, on the same two rows. A confirmed restore logs a
// "Restored" line even when it restores nothing, so the absence of that line after Cancel shows
// that restore was not called.
TEST_F(ContentViewTest, RestoreConfirmationCallsRestoreOnlyWhenConfirmed)
{
    AppModel& m = h.model();
    std::vector<ClipResult> rows = {test::clipRow(dir.path() / "A" / "A1.MP4", Status::stamped, 0.9, 900000),
                                    test::clipRow(dir.path() / "A" / "A2.MP4", Status::stamped, 0.9, 900100)};
    // The rows are marked by hand as having an undo, which makes both count in the confirmation's
    // title. The mark alone restores nothing, as the confirmed run below shows.
    for (ClipResult& row : rows)
        row.hasUndo = true;
    test::giveRows(m, rows);
    click("ActionBar.restoreButton");
    Alert* alert = view->restoreConfirmation();
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->title(), QStringLiteral("Restore 2 files to the original?"));
    EXPECT_EQ(alert->message(), restoreConfirmationMessage());
    QTest::mouseClick(named<BigButton>(*alert, "ContentView.restoreConfirmation.cancel"), Qt::LeftButton);
    test::settle();
    EXPECT_FALSE(m.showConfirmRestore());
    EXPECT_EQ(test::countLinesStartingWith(m, QStringLiteral("Restored ")), 0u);

    click("ActionBar.restoreButton");
    // Fetched again, because the alert from the first click was closed and its pointer must not be
    // reused.
    alert = view->restoreConfirmation();
    ASSERT_TRUE(alert);
    QTest::mouseClick(named<BigButton>(*alert, "ContentView.restoreConfirmation.confirm"), Qt::LeftButton);
    test::settle();
    EXPECT_FALSE(m.showConfirmRestore());
    // These files were never stamped by us: the journal knows nothing of them.
    EXPECT_EQ(test::countLines(m, QStringLiteral("A1.MP4: restore failed — No undo record for this file")), 1u);
    // The closing count is logged once even though each file failed, with zero as its number.
    EXPECT_EQ(test::countLines(m, QStringLiteral("Restored 0 file(s)")), 1u);
}

// The pane and the sheet exist only while they are open: their accessors give null again after
// closing, so callers must check them and not keep the pointers.
TEST_F(ContentViewTest, LogPaneAndSettingsSheet)
{
    h.model().log(QStringLiteral("hello"));
    click("ActionBar.logToggle");
    ASSERT_TRUE(view->isLogShown());
    ASSERT_TRUE(view->logView());
    EXPECT_EQ(view->logView()->height(), 200);
    EXPECT_EQ(view->logView()->width(), view->width());
    // The toggle's symbol follows the pane's state; this one is expected while the log is shown.
    EXPECT_EQ(named<PlainButton>(*view, "ActionBar.logToggle")->symbol(), QStringLiteral("chevron.down"));
    click("ActionBar.logToggle");
    EXPECT_FALSE(view->isLogShown());
    EXPECT_FALSE(view->logView());

    click("ContentView.settingsButton");
    SettingsView* sheet = view->settingsSheet();
    ASSERT_TRUE(sheet);
    EXPECT_TRUE(sheet->isVisible());
    EXPECT_EQ(sheet->width(), 580);
    QTest::mouseClick(named<QWidget>(*sheet, "SettingsView.cancel"), Qt::LeftButton);
    test::settle();
    EXPECT_FALSE(view->settingsSheet()) << "a new sheet each time";
}

// The shoot's three matching clips and its stranger, copied (stamping writes
// them), with the master; everything through the window's own controls.
TEST_F(ContentViewTest, TheWholeWorkflowThroughTheWindow)
{
    AppModel& m = h.model();
    const test::SmallShoot& small = test::smallShoot();
    // The order matters further down: the three matching clips take places 0 to 2 and the stranger
    // place 3. The copies and their hashes are indexed the same way.
    std::vector<fs::path> originals;
    for (const auto& clip : small.shoot.clips)
        originals.push_back(clip.path);
    originals.push_back(small.stranger);
    const std::vector<fs::path> clips = test::copyClips(dir.path(), originals);
    // Hashes taken before anything is written are the reference for both later proofs: stamping
    // changes the three clips, and restoring brings back the exact bytes.
    std::vector<std::string> hashes;
    for (const auto& clip : clips)
        hashes.push_back(test::sha256(clip));

    // Stands in for the file dialog, answering with the master or the clips according to which
    // zone asks. It captures this test's locals by reference, so it must not be called after the
    // test body ends.
    m.desktop().openPanel = [&](bool forMaster, const QString&) {
        return std::optional<std::vector<fs::path>>(forMaster ? std::vector<fs::path>{small.shoot.master} : clips);
    };
    auto* masterZone = named<DropZone>(*view, "ContentView.masterZone");
    auto* clipZone = named<DropZone>(*view, "ContentView.clipZone");
    QTest::mouseClick(named<QWidget>(*masterZone, "DropZone.chooseButton"), Qt::LeftButton);
    QTest::mouseClick(named<QWidget>(*clipZone, "DropZone.chooseButton"), Qt::LeftButton);
    ASSERT_TRUE(test::waitUntilSettled(m, 1));
    test::settle();
    EXPECT_EQ(masterZone->count(), 1u);
    EXPECT_EQ(clipZone->count(), 4u);

    // Analyse; a drop meanwhile is refused.
    click("ActionBar.analyseButton");
    // The analysis has to be still running here, or the drop below would test nothing.
    ASSERT_EQ(m.phase(), Phase::analyzing);
    {
        // The event keeps a pointer to this data, so the data is declared first and outlives it.
        // sendEvent delivers before returning, so the answer can be read from the event on the
        // next line.
        QMimeData data;
        data.setUrls({QUrl::fromLocalFile(QString::fromStdString(small.silent.string()))});
        QDropEvent drop(QPointF(clipZone->rect().center()), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(clipZone, &drop);
        EXPECT_FALSE(drop.isAccepted());
    }
    ASSERT_TRUE(test::waitUntil([&] { return m.phase() == Phase::analyzed; }));
    test::settle();
    EXPECT_EQ(m.clips().size(), 4u) << "the refused drop added nothing, not even later";
    // Three of four: the stranger was analysed too but is not ready to stamp, which is why the
    // confirmation asks about three files.
    EXPECT_EQ(m.readyClips(), 3);

    // Stamp: the confirmation, then the bar while writing.
    click("ActionBar.stampButton");
    Alert* alert = view->stampConfirmation();
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->title(), QStringLiteral("Stamp 3 files in place?"));
    QTest::mouseClick(named<BigButton>(*alert, "ContentView.stampConfirmation.confirm"), Qt::LeftButton);
    // Checked straight after the click without settling, since running events could let the
    // stamping move on before the bar is looked at.
    ASSERT_EQ(m.phase(), Phase::stamping);
    auto* bar = named<ActionBar>(*view, "ActionBar");
    bar->refresh(); // as it stands now, before the files report
    EXPECT_TRUE(named<QWidget>(*bar, "ActionBar.analyseButton")->isVisible());
    EXPECT_FALSE(named<QWidget>(*bar, "ActionBar.analyseButton")->isEnabled());
    EXPECT_FALSE(named<QWidget>(*bar, "ActionBar.cancelButton")->isVisible());
    ASSERT_TRUE(test::waitUntil([&] { return m.phase() == Phase::done; }));
    test::settle();

    const QAbstractItemModel& table = named<ResultsTable>(*view, "ResultsTable")->resultsModel();
    // Stops at the three matching clips; the fourth is checked separately, because it must keep
    // its old hash.
    for (size_t i = 0; i < 3; ++i) {
        const ClipResult* row = test::rowNamed(m, clips[i].filename().string());
        ASSERT_TRUE(row);
        SCOPED_TRACE(row->id.string());
        EXPECT_EQ(row->status, Status::stamped);
        EXPECT_EQ(row->verified, true);
        ASSERT_TRUE(row->proposed);
        // The proposed timecode is compared with what another program reads from the file on disk,
        // so this does not rest on the model's own report of success.
        EXPECT_EQ(test::ffprobeTimecode(clips[i]), row->proposed->description()) << "read back by ffprobe";
        EXPECT_NE(test::sha256(clips[i]), hashes[i]);
        // The row pointer points into the model's clip list, so subtracting the list's start gives
        // its index, which is also its row in the table. This holds only while the list is not
        // changed or reallocated.
        const auto rowIndex = static_cast<int>(row - m.clips().data());
        EXPECT_EQ(table.index(rowIndex, ResultsModel::statusColumn).data().toString(), QStringLiteral("Stamped ✓"));
    }
    EXPECT_EQ(test::sha256(clips[3]), hashes[3]) << "the low-confidence clip is never written";
    EXPECT_EQ(test::textOf(*view, "StatusPanel.headline"), QStringLiteral("3 files stamped and verified"));

    // Restore Originals: byte for byte.
    click("ActionBar.restoreButton");
    alert = view->restoreConfirmation();
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->title(), QStringLiteral("Restore 3 files to the original?"));
    QTest::mouseClick(named<BigButton>(*alert, "ContentView.restoreConfirmation.confirm"), Qt::LeftButton);
    // Settling is enough here, with no wait for a phase as in stamping: the files are expected to
    // be back by the time it returns.
    test::settle();
    for (size_t i = 0; i < clips.size(); ++i)
        EXPECT_EQ(test::sha256(clips[i]), hashes[i]) << clips[i];
    EXPECT_EQ(test::countLines(m, QStringLiteral("Restored 3 file(s)")), 1u);
    // With every stamped file restored there is nothing left to undo, and the button goes away.
    EXPECT_FALSE(named<QWidget>(*view, "ActionBar.restoreButton")->isVisible());

    // Export Report: the CSV and the log copy beside it, then the file manager.
    const fs::path report = dir.path() / "Reports" / "shoot.csv";
    fs::create_directories(report.parent_path());
    // Replaces the save dialog with a fixed answer. The folder is created beforehand, as a real
    // dialog would normally return a path in an existing one.
    m.desktop().savePanel = [&](const QString&) { return std::optional<fs::path>(report); };
    std::vector<fs::path> revealed;
    // Records the request instead of opening a file manager, so the test can check that the report
    // alone was revealed, and once.
    m.desktop().reveal = [&](const fs::path& file) { revealed.push_back(file); };
    click("ActionBar.exportButton");
    ASSERT_TRUE(fs::exists(report));
    // The first 18 characters are the first three column names with their two commas: 4 + 1 + 6 +
    // 1 + 6.
    EXPECT_EQ(test::readAll(report).substr(0, 18), "File,Folder,Camera");
    // The log copy takes the report's name with its extension exchanged: shoot.csv gives
    // shoot.log.txt in the same folder.
    EXPECT_TRUE(fs::exists(dir.path() / "Reports" / "shoot.log.txt"));
    EXPECT_EQ(revealed, std::vector<fs::path>{report});
    EXPECT_EQ(m.log().back().text, QStringLiteral("Report saved: shoot.csv (+ log)"));
}

} // namespace
} // namespace kn
