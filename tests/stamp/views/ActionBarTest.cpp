// The action bar: its button table as a pure function and on a real model,
// the Ctrl+R shortcut, Cancel, and the newest log line.

#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QTest>

#include "ViewHarness.h"
#include "stamp/views/ActionBar.h"
#include "support/WavWriter.h"
#include "ui/style/BigButton.h"
#include "ui/style/Palette.h"
#include "ui/widgets/ClampedLabel.h"
#include "ui/widgets/PlainButton.h"

namespace kn {
namespace {

namespace fs = std::filesystem;
using Phase = AppModel::Phase;
using Status = ClipResult::Status;
using test::named;

// The arguments follow the order of ButtonState's members. The title is decoded as UTF-8 because
// "Waiting for Clips…" ends in a character outside ASCII.
ButtonState state(bool visible, bool enabled, bool prominent, const char* title)
{
    return {visible, enabled, prominent, QString::fromUtf8(title)};
}

TEST(ActionButtons, TableOfStates)
{
    // Holds one set of facts and the full state expected of each button, hidden ones included.
    struct Row {
        const char* name;
        ActionFacts facts;
        ButtonState restore, report, cancel, analyse, stamp;
    };
    // The sets build on one another by copying, and each changes just what sets it apart. An edit
    // to analysed therefore also reaches stamping, stamped, stale, dry, joined and queuedAgain.
    ActionFacts fresh;
    ActionFacts added = fresh;
    added.masterCount = 1;
    added.clipCount = 3;
    ActionFacts analysing = added;
    analysing.phase = Phase::analyzing;
    analysing.busy = true;
    ActionFacts analysed = added;
    analysed.phase = Phase::analyzed;
    analysed.hasResults = true;
    analysed.readyClips = 3;
    ActionFacts stamping = analysed;
    // Results and three ready clips are kept from analysed, so it is busy that disables Export
    // Report and Stamp here. The title still counts the three files.
    stamping.phase = Phase::stamping;
    stamping.busy = true;
    ActionFacts stamped = analysed;
    stamped.phase = Phase::done;
    // One ready clip gives the singular "Stamp 1 File", while the two restorable ones bring
    // Restore Originals into view.
    stamped.readyClips = 1;
    stamped.restorableClips = 2;
    ActionFacts stale = analysed;
    stale.stale = true;
    ActionFacts dry = analysed;
    dry.dryRun = true;
    ActionFacts joined = analysed; // a clip added while the run went on
    joined.clipCount = 4;
    // One of four clips has no result yet. That makes Analyse Again prominent as stale settings
    // would, but the three finished clips can still be stamped.
    joined.waitingClips = 1;
    ActionFacts mastersOnly = fresh;
    // Masters without clips leave nothing to match, so Analyse stays disabled.
    mastersOnly.masterCount = 2;
    ActionFacts unreadable = added; // every master file tried, none read
    unreadable.masterUnreadable = true;
    ActionFacts queued = added; // Analyse pressed while the clips are read
    // The phase stays idle and busy stays false, so this flag alone has to bring up Cancel and the
    // waiting title.
    queued.analysisQueued = true;
    ActionFacts queuedAgain = analysed; // clips added after results, Analyse Again pressed at once
    // Unlike a running analysis, a waiting one leaves Export Report enabled, since the earlier
    // results are still there. Stamp is disabled all the same, although three clips are ready.
    queuedAgain.analysisQueued = true;
    queuedAgain.clipCount = 4;
    queuedAgain.waitingClips = 1;

    // The columns are restore, report, cancel, analyse and stamp; each state reads visible,
    // enabled, prominent, title. Values of hidden buttons count as well: Restore Originals is
    // hidden in both "fresh" and "analysing", yet enabled in the first and disabled in the second,
    // because the latter is busy.
    const Row rows[] = {
        {"fresh", fresh, state(false, true, false, "Restore Originals"), state(true, false, false, "Export Report"),
         state(false, true, true, "Cancel"), state(true, false, true, "Analyse"), state(true, false, true, "Stamp 0 Files")},
        {"masters only", mastersOnly, state(false, true, false, "Restore Originals"),
         state(true, false, false, "Export Report"), state(false, true, true, "Cancel"),
         state(true, false, true, "Analyse"), state(true, false, true, "Stamp 0 Files")},
        {"files added", added, state(false, true, false, "Restore Originals"), state(true, false, false, "Export Report"),
         state(false, true, true, "Cancel"), state(true, true, true, "Analyse"), state(true, false, true, "Stamp 0 Files")},
        // As good as no master: Analyse waits for master audio it can read.
        {"no master file readable", unreadable, state(false, true, false, "Restore Originals"),
         state(true, false, false, "Export Report"), state(false, true, true, "Cancel"),
         state(true, false, true, "Analyse"), state(true, false, true, "Stamp 0 Files")},
        {"analysing", analysing, state(false, false, false, "Restore Originals"),
         state(true, false, false, "Export Report"), state(true, true, true, "Cancel"),
         state(false, false, true, "Analyse"), state(true, false, true, "Stamp 0 Files")},
        {"analysed", analysed, state(false, true, false, "Restore Originals"), state(true, true, false, "Export Report"),
         state(false, true, true, "Cancel"), state(true, true, false, "Analyse Again"),
         state(true, true, true, "Stamp 3 Files")},
        {"stamping", stamping, state(false, false, false, "Restore Originals"),
         state(true, false, false, "Export Report"), state(false, true, true, "Cancel"),
         state(true, false, false, "Analyse Again"), state(true, false, true, "Stamp 3 Files")},
        {"with stamped clips", stamped, state(true, true, false, "Restore Originals"),
         state(true, true, false, "Export Report"), state(false, true, true, "Cancel"),
         state(true, true, false, "Analyse Again"), state(true, true, true, "Stamp 1 File")},
        {"stale", stale, state(false, true, false, "Restore Originals"), state(true, true, false, "Export Report"),
         state(false, true, true, "Cancel"), state(true, true, true, "Analyse Again"),
         state(true, false, true, "Stamp 3 Files")},
        {"dry run", dry, state(false, true, false, "Restore Originals"), state(true, true, false, "Export Report"),
         state(false, true, true, "Cancel"), state(true, true, false, "Analyse Again"),
         state(false, true, true, "Stamp 3 Files")},
        {"a clip without results", joined, state(false, true, false, "Restore Originals"),
         state(true, true, false, "Export Report"), state(false, true, true, "Cancel"),
         state(true, true, true, "Analyse Again"), state(true, true, true, "Stamp 3 Files")},
        // Waiting for the probes: the analysis is on its way, so Cancel is
        // offered and neither Analyse nor Stamp can be pressed.
        {"queued", queued, state(false, true, false, "Restore Originals"), state(true, false, false, "Export Report"),
         state(true, true, true, "Cancel"), state(true, false, true, "Waiting for Clips…"),
         state(true, false, true, "Stamp 0 Files")},
        {"queued after results", queuedAgain, state(false, true, false, "Restore Originals"),
         state(true, true, false, "Export Report"), state(true, true, true, "Cancel"),
         state(true, false, true, "Waiting for Clips…"), state(true, false, true, "Stamp 3 Files")},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // The result depends on the facts passed in, so the table needs neither a model nor a
        // widget.
        const ActionButtons b = actionButtons(row.facts);
        EXPECT_EQ(b.restore, row.restore);
        EXPECT_EQ(b.report, row.report);
        EXPECT_EQ(b.cancel, row.cancel);
        EXPECT_EQ(b.analyse, row.analyse);
        EXPECT_EQ(b.stamp, row.stamp);
    }
    // The table covers the titles for 0, 1 and 3 files; zero takes the plural, as two does here.
    EXPECT_EQ(stampButtonTitle(2), QStringLiteral("Stamp 2 Files"));
    // The expected value is worked out from the facts instead of being a column. No row sets
    // stampShownAtAnalysis, so the rows with an analysis running or waiting rest on its initial
    // value; the next test varies it.
    for (const Row& row : rows)
        EXPECT_EQ(actionButtons(row.facts).holdsStampPlace,
                  row.facts.phase == Phase::analyzing || row.facts.analysisQueued)
            << row.name << ": Stamp keeps its place while an analysis runs or waits, and only then";
}

// While an analysis runs or waits, Dry run moves nothing in the bar: a Stamp
// button there at its start keeps its place (empty in a dry run), one that was
// not waits for the end.
TEST(ActionButtons, AnAnalysisHoldsTheStampButtonsPlace)
{
    // The members up to dryRun are the input, and the last two are the expected result.
    struct Case {
        const char* what;
        Phase phase;
        bool queued, shownAtStart, dryRun;
        bool visible, holds;
    };
    // While an analysis runs or waits, the place is held if Stamp was shown at its start, and the
    // button is visible if, besides that, Dry run is off. Shown at the start with Dry run turned
    // on thus gives hidden but held. Otherwise visibility is simply the opposite of Dry run and no
    // place is held, so the value from the start no longer matters, as the two "ended" cases show.
    const Case cases[] = {
        {"running, shown at its start", Phase::analyzing, false, true, false, true, true},
        {"running, Dry run turned on", Phase::analyzing, false, true, true, false, true},
        {"running, Dry run turned off", Phase::analyzing, false, false, false, false, false},
        {"running, in a dry run all along", Phase::analyzing, false, false, true, false, false},
        {"waiting for clips, Dry run turned on", Phase::idle, true, true, true, false, true},
        {"waiting for clips, Dry run turned off", Phase::analyzed, true, false, false, false, false},
        {"ended: the switch alone", Phase::analyzed, false, false, false, true, false},
        {"ended in a dry run", Phase::analyzed, false, true, true, false, false},
        {"stamping", Phase::stamping, false, false, false, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ActionFacts facts;
        facts.phase = c.phase;
        // Derived from the phase, so the cases waiting for clips are not busy and must be
        // recognised by analysisQueued.
        facts.busy = c.phase == Phase::analyzing || c.phase == Phase::stamping;
        facts.analysisQueued = c.queued;
        facts.dryRun = c.dryRun;
        // The counts are the same in every case, so differences in the result come from the phase,
        // the queue, Dry run and the remembered state.
        facts.masterCount = 1;
        facts.clipCount = 3;
        facts.stampShownAtAnalysis = c.shownAtStart;
        const ActionButtons b = actionButtons(facts);
        EXPECT_EQ(b.stamp.visible, c.visible);
        EXPECT_EQ(b.holdsStampPlace, c.holds);
    }
}

// Master audio that can be read (files none of which can be read are as
// good as none): a second of noise.
fs::path readableMaster(const fs::path& folder)
{
    test::WavDescription d;
    d.channels = 1;
    d.frames = 48000;
    d.sample = test::whiteNoise(0.2);
    // The tests pass a subfolder of a fresh temporary directory that does not exist yet, so it has
    // to be made before the file is written.
    fs::create_directories(folder);
    test::writeWav(folder / "M.wav", d);
    return folder / "M.wav";
}

// Puts a shown bar on a real model. Tests change the model, let the queued refresh run and then
// read the buttons. The bar keeps working on the harness's model, so it must not outlive it.
class ActionBarTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        test::useViewStyle();
        bar = std::make_unique<ActionBar>(h.model());
        // A fixed width gives the layout known room; the test of the long log line compares its
        // label's width with a number that depends on this one.
        bar->resize(1280, 64);
        // A Qt child widget counts as visible only when its parents are shown too. Without this
        // call every isVisible() check on a button would give false.
        bar->show();
        // Lets the queued first refresh run, so tests start from a bar that matches the model.
        test::settle();
    }
    // The bar is destroyed while the model it refers to is still there.
    void TearDown() override { bar.reset(); }

    // Finds a button by object name and type, so renaming one in the bar breaks these tests.
    BigButton* button(const char* name) { return named<BigButton>(*bar, name); }
    // The bar as the model stands now (its refresh is queued).
    void refresh() { bar->refresh(); }

    // Members are destroyed in reverse order, so the folder outlives the model that may still be
    // reading files in it.
    test::TempDir dir;
    test::ModelHarness h;
    std::unique_ptr<ActionBar> bar;
};

TEST_F(ActionBarTest, FreshBar)
{
    EXPECT_TRUE(named<ClampedLabel>(*bar, "ActionBar.lastLine")->text().isEmpty()) << "no line yet";
    EXPECT_FALSE(button("ActionBar.restoreButton")->isVisible());
    EXPECT_FALSE(button("ActionBar.exportButton")->isEnabled());
    EXPECT_FALSE(button("ActionBar.cancelButton")->isVisible());
    BigButton* analyse = button("ActionBar.analyseButton");
    EXPECT_TRUE(analyse->isVisible());
    EXPECT_FALSE(analyse->isEnabled());
    // Prominence does not depend on being enabled: Analyse is the next step even while there is
    // nothing to analyse.
    EXPECT_TRUE(analyse->buttonStyle().prominent);
    BigButton* stamp = button("ActionBar.stampButton");
    EXPECT_EQ(stamp->text(), QStringLiteral("Stamp 0 Files"));
    EXPECT_FALSE(stamp->isEnabled());
    EXPECT_EQ(stamp->buttonStyle().color, Palette::green());
    // The arrow points up while the log is closed and down once it is shown.
    EXPECT_EQ(named<PlainButton>(*bar, "ActionBar.logToggle")->symbol(), QStringLiteral("chevron.up"));
}

TEST_F(ActionBarTest, FollowsResultsStaleSettingsUndoAndDryRun)
{
    AppModel& m = h.model();
    // Two matched rows and one low one: the button counts two, because the row with confidence 0.2
    // is not ready for stamping.
    std::vector<ClipResult> rows = {test::clipRow(dir.path() / "A" / "A1.MP4", Status::matched, 0.9, 900000),
                                    test::clipRow(dir.path() / "A" / "A2.MP4", Status::matched, 0.8, 900100),
                                    test::clipRow(dir.path() / "A" / "A3.MP4", Status::low, 0.2, 900200)};
    test::giveRows(m, rows);
    EXPECT_EQ(button("ActionBar.stampButton")->text(), QStringLiteral("Stamp 2 Files"));
    EXPECT_TRUE(button("ActionBar.stampButton")->isEnabled());
    EXPECT_EQ(button("ActionBar.analyseButton")->text(), QStringLiteral("Analyse Again"));
    // Title and enabling follow different facts. The rows count as results and give "Analyse
    // Again", but without a master there is nothing to match them against.
    EXPECT_FALSE(button("ActionBar.analyseButton")->isEnabled()) << "no master audio";
    EXPECT_TRUE(button("ActionBar.exportButton")->isEnabled());

    // Takes one of the two ready rows out of the selection, so the count falls from 2 to 1 and the
    // title turns singular.
    m.toggleSelected(rows[1].id);
    // The bar refreshes through the event loop, so its buttons can be read after events have run,
    // not straight after the model changed.
    test::settle();
    EXPECT_EQ(button("ActionBar.stampButton")->text(), QStringLiteral("Stamp 1 File"));

    // A clip with an undo record brings Restore Originals; it asks the window to confirm.
    ClipResult undoable = rows[2];
    // The undo record sits on the low row, which shows that Restore Originals depends on the
    // record and not on a clip having been stamped in this session.
    undoable.hasUndo = true;
    m.replaceClip(undoable);
    test::settle();
    EXPECT_TRUE(button("ActionBar.restoreButton")->isVisible());
    QTest::mouseClick(button("ActionBar.restoreButton"), Qt::LeftButton);
    EXPECT_TRUE(m.showConfirmRestore());
    // Stamp works the same way: the click raises a request in the model and starts no writing by
    // itself.
    QTest::mouseClick(button("ActionBar.stampButton"), Qt::LeftButton);
    EXPECT_TRUE(m.showConfirmStamp());

    // Dry run: no Stamp button at all; off again, it is back.
    m.setDryRun(true);
    test::settle();
    EXPECT_FALSE(button("ActionBar.stampButton")->isVisible());
    m.setDryRun(false);
    test::settle();
    EXPECT_TRUE(button("ActionBar.stampButton")->isVisible());

    // Export asks the model for its save panel.
    int asked = 0;
    m.desktop().savePanel = [&](const QString& name) {
        ++asked;
        EXPECT_TRUE(name.startsWith(QStringLiteral("Kestrelon report ")));
        return std::optional<fs::path>();
    };
    QTest::mouseClick(button("ActionBar.exportButton"), Qt::LeftButton);
    EXPECT_EQ(asked, 1);
}

TEST_F(ActionBarTest, StaleResultsMakeAnalyseProminentAndStopStamping)
{
    AppModel& m = h.model();
    // Master audio and results after an analysis.
    m.add({readableMaster(dir.path() / "Sound")}, true);
    // The master has to be read before analyze(), since an analysis asked for while files are
    // still being read is queued.
    ASSERT_TRUE(test::waitUntilSettled(m));
    test::giveRows(m, {test::clipRow(dir.path() / "A" / "A1.MP4", Status::matched, 0.9, 900000)});
    m.analyze();
    ASSERT_TRUE(test::waitUntil([&] { return m.phase() == Phase::analyzed; }));
    // The test needs a matched row whatever the run made of this one, so the row is put back once
    // the phase is analyzed.
    m.replaceClip(test::clipRow(dir.path() / "A" / "A1.MP4", Status::matched, 0.9, 900000));
    test::settle();
    // The state before the change: results are current, so Stamp is the prominent step and Analyse
    // Again steps back.
    EXPECT_FALSE(button("ActionBar.analyseButton")->buttonStyle().prominent);
    EXPECT_TRUE(button("ActionBar.stampButton")->isEnabled());

    StampSettings changed = m.settings();
    // The row's confidence of 0.9 is still above 0.7, so Stamp is disabled below because the
    // results are stale, not because the clip would fail the new threshold.
    changed.threshold = 0.7;
    m.setSettings(changed);
    ASSERT_TRUE(m.stale());
    test::settle();
    EXPECT_TRUE(button("ActionBar.analyseButton")->buttonStyle().prominent);
    EXPECT_FALSE(button("ActionBar.stampButton")->isEnabled());
}

TEST_F(ActionBarTest, ControlRAnalysesOnlyWhileAnalyseIsEnabledAndCancelStops)
{
    AppModel& m = h.model();
    bar->activateWindow();
    // Qt delivers a shortcut to the active window, so without this wait the key presses could go
    // unnoticed and the first check would pass for the wrong reason.
    ASSERT_TRUE(QTest::qWaitForWindowActive(bar.get()));

    // Nothing to analyse: Ctrl+R does nothing.
    QTest::keyClick(bar.get(), Qt::Key_R, Qt::ControlModifier);
    EXPECT_EQ(m.phase(), Phase::idle);

    m.add({readableMaster(dir.path() / "Sound")}, true);
    ASSERT_TRUE(test::waitUntilSettled(m));
    // One waiting clip is enough besides the master: Analyse needs something to work on, not
    // earlier results.
    test::giveRows(m, {test::clipRow(dir.path() / "A" / "A1.MP4", Status::waiting)});
    EXPECT_TRUE(button("ActionBar.analyseButton")->isEnabled());

    QTest::keyClick(bar.get(), Qt::Key_R, Qt::ControlModifier);
    // Checked straight after the key press, so the shortcut has to start the analysis while the
    // key is being handled.
    ASSERT_EQ(m.phase(), Phase::analyzing);
    // Updates the bar at once. test::settle() would run the event loop instead, and this short
    // analysis could end before the buttons are read.
    refresh();
    EXPECT_TRUE(button("ActionBar.cancelButton")->isVisible());
    EXPECT_EQ(button("ActionBar.cancelButton")->buttonStyle().color, Palette::red());
    // Cancel takes the place of Analyse during a run, whereas Export Report and Stamp stay visible
    // but disabled.
    EXPECT_FALSE(button("ActionBar.analyseButton")->isVisible());
    EXPECT_FALSE(button("ActionBar.exportButton")->isEnabled());
    EXPECT_FALSE(button("ActionBar.stampButton")->isEnabled());
    // The shortcut follows Analyse, which is hidden and disabled now, so the log must still hold a
    // single start line.
    QTest::keyClick(bar.get(), Qt::Key_R, Qt::ControlModifier);
    EXPECT_EQ(test::countLines(m, QStringLiteral("Analysis started (dry: nothing is written)")), 1u);

    // The first press does not take the button away, because the run ends later; a second press is
    // therefore possible and must be handled.
    QTest::mouseClick(button("ActionBar.cancelButton"), Qt::LeftButton);
    QTest::mouseClick(button("ActionBar.cancelButton"), Qt::LeftButton);
    EXPECT_EQ(test::countLines(m, QStringLiteral("Cancelled")), 2u) << "each press logs";
    EXPECT_EQ(m.log().back().level, Issue::Severity::warning);
    // A cancelled run ends in the analyzed phase too, not in idle. Waiting for that also keeps the
    // fixture from being torn down during the run.
    ASSERT_TRUE(test::waitUntil([&] { return m.phase() == Phase::analyzed; }));
}

TEST_F(ActionBarTest, ShowsTheNewestLineInItsLevelsColourOnOneLine)
{
    AppModel& m = h.model();
    // The same label is used for every line, so the pointer stays valid while text and colour
    // change.
    auto* line = named<ClampedLabel>(*bar, "ActionBar.lastLine");
    m.log(QStringLiteral("Plain news"));
    test::settle();
    EXPECT_EQ(line->text(), QStringLiteral("Plain news"));
    // A line logged without a level gets the quiet secondary colour; warnings and errors are
    // checked against orange and red below.
    EXPECT_EQ(line->color(), Palette::textSecondary());
    m.log(QStringLiteral("Careful"), Issue::Severity::warning);
    test::settle();
    EXPECT_EQ(line->color(), Palette::orange());
    QString longText;
    // Forty times 30 characters make 1200, far more than fits beside the buttons in a bar 1280
    // wide.
    for (int i = 0; i < 40; ++i)
        longText += QStringLiteral("a rather long line of the log ");
    m.log(longText, Issue::Severity::error);
    test::settle();
    EXPECT_EQ(line->color(), Palette::red());
    // The text has to be shortened, not wrapped: one shown line, marked as cut.
    EXPECT_EQ(line->shownLines().size(), 1);
    EXPECT_TRUE(line->isCut());
    // The label has to give way, so that the buttons keep their room however long the message is.
    EXPECT_LT(line->width(), 1000);
}

TEST_F(ActionBarTest, LogSwitchReportsClicksAndShowsThePanesState)
{
    // The bar reports the click by signal and leaves its own arrow alone, so arrow and log pane
    // cannot disagree if the window does not open the pane.
    QSignalSpy toggled(bar.get(), &ActionBar::logToggled);
    auto* toggle = named<PlainButton>(*bar, "ActionBar.logToggle");
    QTest::mouseClick(toggle, Qt::LeftButton);
    EXPECT_EQ(toggled.count(), 1);
    EXPECT_EQ(toggle->symbol(), QStringLiteral("chevron.up")) << "the window decides";
    // Stands for the window's answer to the signal. The arrow changes within this call, so no
    // events need to run before the check.
    bar->setLogShown(true);
    EXPECT_EQ(toggle->symbol(), QStringLiteral("chevron.down"));
}

} // namespace
} // namespace kn
