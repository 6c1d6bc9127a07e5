// The session window's status box and action bar: what each state of the
// model shows (as tables of the decisions, then through the widgets with a
// real model), and what the buttons do.

#include <gtest/gtest.h>

#include <fstream>

#include <cmath>
#include <limits>

#include <QCheckBox>
#include <QFontMetrics>
#include <QLabel>
#include <QSignalSpy>

#include "ResultHarness.h"
#include "session/model/SessionSyncRun.h"
#include "support/ShootGenerator.h"
#include "support/qt/EventLoop.h"
#include "session/views/ActivitySpinner.h"
#include "session/views/SessionActionBar.h"
#include "session/views/SessionActions.h"
#include "session/views/SessionStatusBox.h"
#include "session/views/SymbolLabel.h"
#include "ui/style/BigButton.h"
#include "ui/style/Palette.h"
#include "ui/widgets/PlainButton.h"
#include "ui/style/SymbolView.h"
#include "ui/widgets/ClampedLabel.h"
#include "ui/widgets/LinearProgress.h"

namespace kn {
namespace {

using Kind = SessionStatusLine::Kind;
using Phase = SessionModel::Phase;

// The full text expected while the user has to act in Resolve. Both this and the next text are
// compared letter by letter, so the arrows and the menu names are part of the check.
const QString kWaiting =
    QStringLiteral("Now in DaVinci Resolve: Workspace \u2192 Scripts \u2192 Kestrelon - Bring In Synced Timeline");
const QString kCheck = QStringLiteral("Check the result, then send it to DaVinci Resolve.");

// ---- The status line ----

struct LineCase {
    const char* what;
    // This and the next fields up to hasResult are the input, copied one by one into
    // SessionActionFacts. The fields from kind on are what the line must then be.
    bool sending;
    std::optional<SessionModel::Reading> reading;
    bool waiting;
    std::optional<SessionModel::ResolveStatus> status;
    std::optional<std::filesystem::path> savedTo;
    bool hasResult;
    Kind kind;
    QString text;
    QString symbol;
    QColor color;
    // The table expects 2 for the saved, waiting, Resolve and failed save texts, which can run
    // long, and 0 for the rest.
    int maxLines;
    // Last and with a default, so the cases that have no failed save can leave it out.
    QString saveFailure = {}; // why the last save failed
};

// Several facts can hold at once, and one line has to be picked. The order the cases pin is:
// sending, reading, a failed save, waiting for Resolve, Resolve's answer, the saved file, a result
// to check, nothing. Most cases set a fact together with ones further down that order, so moving a
// condition breaks the case named after it.
TEST(SessionStatusLineTest, TheFirstConditionThatHoldsWins)
{
    // The flag tells whether Resolve's answer is good. It selects a green seal or a red triangle,
    // while the text is shown as given in both.
    const SessionModel::ResolveStatus ok{QStringLiteral("Imported: 12 clips, 5 audio items in place"), true};
    const SessionModel::ResolveStatus bad{QStringLiteral("DaVinci Resolve is not running"), false};
    // The line names the file without its folder, so the expected text has just "Wedding
    // Synced.otio" from this path.
    const std::filesystem::path saved = "/shoots/Wedding/Wedding Synced.otio";
    const QString savedText = QStringLiteral(
        "Saved Wedding Synced.otio. Send it to Resolve, or in Resolve: File \u2192 Import \u2192 Timeline\u2026");
    const QString working = QStringLiteral("Working with DaVinci Resolve\u2026");
    const SessionModel::Reading twoFolders{2, 0};
    const QString reading = QStringLiteral("Reading 2 folders\u2026");
    const QString failed = QStringLiteral("Could not save the timeline: Permission denied. Nothing was saved.");
    const LineCase cases[] = {
        {"nothing yet", false, {}, false, {}, {}, false, Kind::none, {}, {}, {}, 0},
        {"a result", false, {}, false, {}, {}, true, Kind::checkResult, kCheck, {}, Palette::textSecondary(), 0},
        {"saved", false, {}, false, {}, saved, true, Kind::saved, savedText, {}, Palette::green(), 2},
        {"sent", false, {}, false, ok, saved, true, Kind::resolveStatus, ok.text,
         QStringLiteral("checkmark.seal.fill"), Palette::green(), 2},
        {"send failed after saving", false, {}, false, bad, saved, true, Kind::resolveStatus, bad.text,
         QStringLiteral("exclamationmark.triangle.fill"), Palette::red(), 2},
        {"waiting beats saved", false, {}, true, {}, saved, true, Kind::waiting, kWaiting,
         QStringLiteral("hourglass"), Palette::amber(), 2},
        {"waiting beats a status", false, {}, true, bad, saved, true, Kind::waiting, kWaiting,
         QStringLiteral("hourglass"), Palette::amber(), 2},
        {"reading beats waiting and the rest", false, twoFolders, true, bad, saved, true, Kind::reading, reading, {},
         Palette::textSecondary(), 0},
        {"reading before any result", false, twoFolders, false, {}, {}, false, Kind::reading, reading, {},
         Palette::textSecondary(), 0},
        {"sending beats everything", true, twoFolders, true, ok, saved, true, Kind::working, working, {},
         Palette::textSecondary(), 0},
        {"sending while a sync runs (no result)", true, {}, false, {}, {}, false, Kind::working, working, {},
         Palette::textSecondary(), 0},
        {"saved without a result", false, {}, false, {}, saved, false, Kind::saved, savedText, {}, Palette::green(),
         2},
        {"a failed save beats waiting, a status and an earlier save", false, {}, true, ok, saved, true,
         Kind::saveFailed, failed, QStringLiteral("exclamationmark.triangle.fill"), Palette::red(), 2, failed},
        {"a failed save with a result only", false, {}, false, {}, {}, true, Kind::saveFailed, failed,
         QStringLiteral("exclamationmark.triangle.fill"), Palette::red(), 2, failed},
        {"reading beats a failed save", false, twoFolders, false, {}, {}, true, Kind::reading, reading, {},
         Palette::textSecondary(), 0, failed},
        {"sending beats a failed save", true, {}, false, {}, {}, true, Kind::working, working, {},
         Palette::textSecondary(), 0, failed},
    };
    for (const LineCase& c : cases) {
        // A fresh set of facts for each case, so nothing carries over from the one before.
        SessionActionFacts facts;
        facts.sending = c.sending;
        facts.reading = c.reading;
        facts.waitingForResolve = c.waiting;
        facts.resolveStatus = c.status;
        facts.saveFailure = c.saveFailure;
        facts.savedTo = c.savedTo;
        facts.hasResult = c.hasResult;
        const SessionStatusLine line = sessionStatusLine(facts);
        SCOPED_TRACE(c.what);
        EXPECT_EQ(line.kind, c.kind);
        EXPECT_EQ(line.text, c.text);
        EXPECT_EQ(line.symbol, c.symbol);
        // Without a line there is nothing to colour, so the colour is left open for that kind.
        if (c.kind != Kind::none) {
            EXPECT_EQ(line.color, c.color);
        }
        EXPECT_EQ(line.maxLines, c.maxLines);
        // The spinner marks the two kinds where the program itself is busy. Waiting has none,
        // since it is the user's turn in Resolve then.
        EXPECT_EQ(line.spinner, c.kind == Kind::working || c.kind == Kind::reading);
        // The cancel button beside the line depends on sending alone, not on which kind of line
        // was picked. It appears and becomes usable together, and never stands out.
        EXPECT_EQ(sessionCommands(facts).cancelSend,
                  (ButtonState{c.sending, c.sending, false, QStringLiteral("Cancel")}));
    }
}

// Folders come first, then files. A part that is zero is left out, one is singular, and with
// neither known the text falls back to a bare "Reading".
TEST(SessionStatusLineTest, ReadingSaysWhatWasGiven)
{
    const struct {
        SessionModel::Reading reading;
        const char* text;
    } cases[] = {
        {{2, 0}, "Reading 2 folders\u2026"},           {{1, 0}, "Reading 1 folder\u2026"},
        {{0, 1}, "Reading 1 file\u2026"},              {{0, 12}, "Reading 12 files\u2026"},
        {{1, 3}, "Reading 1 folder and 3 files\u2026"}, {{0, 0}, "Reading\u2026"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(readingText(c.reading), QString::fromUtf8(c.text)) << c.text;
}

// ---- The percentage ----

TEST(SessionStatusBoxTest, PercentageDropsTheFraction)
{
    // Values outside 0 to 1 are held to the range, -0.2 to 0% and 1.7 to 100%. Infinity and NaN
    // both give 0%, so they have to be caught before that step: held to the range, infinity would
    // come out as 100%.
    const struct {
        double progress;
        const char* text;
    } cases[] = {
        {0.0, "0%"},    {0.5, "50%"},  {0.999, "99%"}, {1.0, "100%"}, {0.004, "0%"},  {0.427, "42%"},
        {0.0999, "9%"}, {-0.2, "0%"},  {1.7, "100%"},  {std::numeric_limits<double>::quiet_NaN(), "0%"},
        {std::numeric_limits<double>::infinity(), "0%"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(progressPercentText(c.progress), QString::fromLatin1(c.text)) << c.progress;
}

// ---- The commands ----

struct CommandCase {
    const char* what;
    Phase phase;
    bool canSync;
    bool hasResult;
    bool sending;
    // Expected: cancel shown; checkbox shown; sync enabled / prominent / title;
    // save enabled; send enabled / prominent.
    bool cancel;
    // True in each case where no sync is running: the checkbox gives way to Cancel for the time of
    // a run.
    bool checkbox;
    bool syncEnabled;
    bool syncProminent;
    // Empty in the cases where Cancel is shown. The button is not visible then, and the loop
    // leaves before comparing it.
    const char* syncTitle;
    bool saveEnabled;
    bool sendEnabled;
    bool sendProminent;
};

// The rules behind the table: a running sync leaves just Cancel and the log button. Otherwise Sync
// is usable when the session can sync, Save and Send when there is a result and no send is under
// way, and having a result decides both the title "Sync Again" and which button stands out.
TEST(SessionCommandsTest, ButtonsFollowThePhaseAndTheResult)
{
    const CommandCase cases[] = {
        {"empty session", Phase::setup, false, false, false, false, true, false, true, "Sync", false, false, false},
        {"ready to sync", Phase::setup, true, false, false, false, true, true, true, "Sync", false, false, false},
        {"sync running", Phase::running, false, false, false, true, false, false, false, "", false, false, false},
        {"sync running, send under way", Phase::running, false, false, true, true, false, false, false, "", false,
         false, false},
        {"sync finished", Phase::done, true, true, false, false, true, true, false, "Sync Again", true, true, true},
        {"sync failed", Phase::failed, true, false, false, false, true, true, true, "Sync", false, false, false},
        // The model's canSync is no while a send is under way; Save waits too.
        {"send under way", Phase::done, false, true, true, false, true, false, false, "Sync Again", false, false,
         true},
        {"result, session no longer syncable", Phase::done, false, true, false, false, true, false, false,
         "Sync Again", true, true, true},
    };
    for (const CommandCase& c : cases) {
        SessionActionFacts facts;
        facts.phase = c.phase;
        facts.canSync = c.canSync;
        facts.hasResult = c.hasResult;
        facts.sending = c.sending;
        const SessionCommands commands = sessionCommands(facts);
        SCOPED_TRACE(c.what);
        // The log button is checked ahead of the phases because it is the one command that stays
        // the same in all of them.
        EXPECT_TRUE(commands.log.visible && commands.log.enabled && !commands.log.prominent);
        EXPECT_EQ(commands.cancel.visible, c.cancel);
        EXPECT_EQ(commands.cancel.enabled, c.cancel);
        EXPECT_FALSE(commands.cancel.prominent);
        EXPECT_EQ(commands.checkbox, c.checkbox);
        // Sync, Save and Send come and go together, as the exact opposite of Cancel.
        EXPECT_EQ(commands.sync.visible, !c.cancel);
        EXPECT_EQ(commands.save.visible, !c.cancel);
        EXPECT_EQ(commands.send.visible, !c.cancel);
        // The remaining expectations describe buttons that are hidden in this case, so their
        // values are not laid down.
        if (c.cancel)
            continue;
        EXPECT_EQ(commands.sync.enabled, c.syncEnabled);
        // Standing out does not depend on being usable: in an empty session Sync is prominent but
        // disabled, and during a send the same goes for Send. The emphasis thus stays put while
        // buttons are briefly blocked.
        EXPECT_EQ(commands.sync.prominent, c.syncProminent);
        EXPECT_EQ(commands.sync.title, QString::fromLatin1(c.syncTitle));
        EXPECT_EQ(commands.save.enabled, c.saveEnabled);
        EXPECT_FALSE(commands.save.prominent);
        EXPECT_EQ(commands.send.enabled, c.sendEnabled);
        EXPECT_EQ(commands.send.prominent, c.sendProminent);
        // Exactly one of Sync and Send stands out.
        EXPECT_NE(commands.sync.prominent, commands.send.prominent);
    }
}

// The title depends on whether the pane is open and not on the phase, so starting a sync must not
// change it back.
TEST(SessionCommandsTest, LogButtonTitleFollowsThePane)
{
    SessionActionFacts facts;
    EXPECT_EQ(sessionCommands(facts).log.title, QStringLiteral("Log"));
    facts.showLog = true;
    EXPECT_EQ(sessionCommands(facts).log.title, QStringLiteral("Hide Log"));
    facts.phase = Phase::running;
    EXPECT_EQ(sessionCommands(facts).log.title, QStringLiteral("Hide Log"));
}

// ---- The widgets on a real model ----

class SessionActionBarTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        test::useViewStyle();
        holder.resize(1140, 200);
        // Bar and box are children of the holder and deleted with it. They sit on the same model
        // but do not know of each other; what one does reaches the other through the model.
        bar = new SessionActionBar(h.model(), &holder);
        // Placed by hand, without a layout. The bar's fixed 1140 by 64 is what later tests rely on
        // when they expect a long text to be cut and its two lines to fit.
        bar->setGeometry(0, 0, 1140, 64);
        box = new SessionStatusBox(h.model(), &holder);
        box->setGeometry(0, 80, 600, 60);
        holder.show();
        test::settle();
    }

    // Asks whether the widget would be seen if its parent were, so the answer is about the
    // widget's own state and not about the holder. A part inside a hidden group can therefore
    // count as shown, which is why groups and their parts are checked separately.
    static bool shown(const QWidget& widget) { return widget.isVisibleTo(widget.parentWidget()); }

    // First of the members, so the model outlives the holder and the two views in it.
    test::ResultHarness h;
    QWidget holder;
    SessionActionBar* bar = nullptr;
    SessionStatusBox* box = nullptr;
};

TEST_F(SessionActionBarTest, BeforeTheFirstSync)
{
    EXPECT_TRUE(shown(bar->logButton()));
    EXPECT_EQ(bar->logButton().label(), iconLabel(QStringLiteral("Log"), QStringLiteral("text.alignleft")));
    EXPECT_FALSE(shown(bar->cancelButton()));
    EXPECT_TRUE(shown(bar->sampleAccurate()));
    EXPECT_EQ(bar->syncButton().label(), iconLabel(QStringLiteral("Sync"), QStringLiteral("waveform.path")));
    // The colour, then whether the button stands out. Sync is already the prominent one before it
    // can be pressed.
    EXPECT_EQ(bar->syncButton().buttonStyle(), (BigButtonStyle{Palette::amber(), true}));
    EXPECT_FALSE(bar->syncButton().isEnabled()) << "nothing to sync yet";
    EXPECT_FALSE(bar->saveButton().isEnabled());
    EXPECT_FALSE(bar->sendButton().isEnabled());
    EXPECT_FALSE(shown(bar->statusLine()));
    EXPECT_FALSE(shown(bar->spinner()));

    // Files make the session syncable.
    SessionMaster master;
    master.url = h.dir() / "T01.WAV";
    master.name = "T01";
    // Sound alone is not the whole set: a master and a camera with a clip are both given before
    // the button is expected to be enabled. The test writes no files at these paths.
    h.model().setMasters({master});
    SessionCamera camera;
    camera.name = "CamA";
    camera.folder = h.dir() / "CamA";
    camera.clips = {h.dir() / "CamA" / "A001.mov"};
    h.model().setCameras({camera});
    test::settle();
    EXPECT_TRUE(bar->syncButton().isEnabled());
}

TEST_F(SessionActionBarTest, WhileSyncingOnlyCancelAndTheProgress)
{
    // The sync is held at this step and this fraction, so the widgets can be examined in the
    // middle of a run without racing its end.
    h.startHeldSync("Matching clips", 0.427);
    EXPECT_TRUE(shown(bar->cancelButton()));
    EXPECT_EQ(bar->cancelButton().label().title, QStringLiteral("Cancel"));
    EXPECT_EQ(bar->cancelButton().buttonStyle(), (BigButtonStyle{Palette::amber(), false}));
    EXPECT_TRUE(bar->cancelButton().isEnabled());
    // The type is written out because the list mixes a checkbox with buttons, and pointers to
    // different classes have no common type the loop could deduce.
    for (const QWidget* gone : std::initializer_list<const QWidget*>{&bar->sampleAccurate(), &bar->syncButton(),
                                                                    &bar->saveButton(), &bar->sendButton()})
        EXPECT_FALSE(shown(*gone)) << gone->objectName().toStdString();
    EXPECT_FALSE(shown(bar->statusLine())) << "a new sync cleared the result";

    EXPECT_TRUE(shown(box->runningProgress()));
    EXPECT_FALSE(shown(box->failure()));
    EXPECT_EQ(box->phaseName().text(), QStringLiteral("Matching clips"));
    EXPECT_EQ(box->percent().text(), QStringLiteral("42%"));
    // The bar gets the exact 0.427, while the text beside it is cut to 42%. Feeding the bar from
    // the text would make it move in steps.
    EXPECT_DOUBLE_EQ(box->progressBar().value(), 0.427);
    EXPECT_EQ(box->progressBar().tint(), Palette::amber());
}

TEST_F(SessionActionBarTest, CancelStopsTheRunAndShowsWhy)
{
    h.startHeldSync("Reading audio", 0.1);
    // The bar hands out its buttons as const, for looking at. Pressing one changes it, so the
    // const is taken off; the button itself was not made const.
    const_cast<BigButton&>(bar->cancelButton()).click();
    EXPECT_TRUE(h.heldCancelled());
    // Cancelling asks the run to stop, and the phase changes when the run has ended. So this
    // waits, with a limit that keeps a run that does not stop from hanging the test.
    ASSERT_TRUE(test::waitUntil([&] { return h.model().phase() == Phase::failed; }, std::chrono::seconds(20)));
    test::settle();

    EXPECT_FALSE(shown(box->runningProgress()));
    EXPECT_FALSE(shown(box->progressBar()));
    ASSERT_TRUE(shown(box->failure()));
    // A cancelled run ends in the failed phase like an error does, with this word as its reason.
    // There is no separate phase for it.
    EXPECT_EQ(box->failure().text(), QStringLiteral("Cancelled"));
    EXPECT_EQ(box->failure().symbol(), QStringLiteral("exclamationmark.triangle.fill"));
    EXPECT_EQ(box->failure().color(), Palette::red());
    // The colour set for the line has to reach both of its parts, the text and the symbol, so each
    // is asked for its own.
    EXPECT_EQ(box->failure().textLabel().color(), Palette::red());
    EXPECT_EQ(box->failure().symbolView().color(), Palette::red());

    // Back to the checkbox and a prominent Sync.
    EXPECT_FALSE(shown(bar->cancelButton()));
    EXPECT_TRUE(shown(bar->sampleAccurate()));
    EXPECT_TRUE(shown(bar->syncButton()));
    EXPECT_TRUE(bar->syncButton().buttonStyle().prominent);
    EXPECT_EQ(bar->syncButton().label().title, QStringLiteral("Sync"));
    // The cancelled run left no result, so there is nothing to save.
    EXPECT_FALSE(bar->saveButton().isEnabled());
}

// The same path with the real sync instead of a held one. The waits matter here, because the
// objects that Cancel has to reach appear one after another on another thread.
TEST_F(SessionActionBarTest, SyncAndCancelFromTheBarDriveARealSyncOfTheShoot)
{
    h.model().add({test::sharedSessionShoot().folder});
    test::settle();
    ASSERT_TRUE(bar->syncButton().isEnabled());
    const_cast<BigButton&>(bar->syncButton()).click();
    ASSERT_EQ(h.model().phase(), Phase::running);
    // The model holds its sync through a general type. The cast gives null if it is another kind
    // of run, which would mean that the test is not exercising the real one.
    auto* run = dynamic_cast<SessionSyncRun*>(h.model().sync().get());
    ASSERT_NE(run, nullptr) << "the model made the real sync";
    // Made on the run's own thread, once it starts.
    ASSERT_TRUE(test::waitUntil([&] { return run->sessionSync() != nullptr; }, std::chrono::minutes(2)));
    SessionSync& sync = *run->sessionSync();
    test::settle();
    EXPECT_TRUE(shown(bar->cancelButton()));

    // Once the engine works, Cancel reaches it too.
    ASSERT_TRUE(test::waitUntil([&] { return sync.engine() != nullptr; }, std::chrono::minutes(2)));
    const_cast<BigButton&>(bar->cancelButton()).click();
    // Read straight after the click, without waiting: pressing the button sets the flag on the
    // sync and on its engine before it returns. The work itself notices later.
    EXPECT_TRUE(sync.cancelled.load());
    EXPECT_TRUE(sync.engine()->cancelled.load());
    // Waits for the run to end in whatever way and checks the phase afterwards. A run that
    // finished in spite of the cancel then fails at once on the phase instead of using up the two
    // minutes.
    ASSERT_TRUE(test::waitUntil([&] { return h.model().phase() != Phase::running; }, std::chrono::minutes(2)));
    test::settle();
    EXPECT_EQ(h.model().phase(), Phase::failed);
    EXPECT_EQ(box->failure().text(), QStringLiteral("Cancelled"));
    EXPECT_TRUE(shown(bar->syncButton()));
    EXPECT_FALSE(h.model().result());
}

// The bar's cancel can be called at a moment when no run exists. It must cope with that and leave
// no trace in the phase or in the log.
TEST_F(SessionActionBarTest, CancelWithoutASyncDoesNothing)
{
    bar->cancelSync();
    test::settle();
    EXPECT_EQ(h.model().phase(), Phase::setup);
    EXPECT_TRUE(h.model().log().empty());
}

// The same rules as in the table of commands, now seen on the real buttons, with their icons and
// colours.
TEST_F(SessionActionBarTest, AfterAResultSendStandsOut)
{
    h.finishWith(test::allPlacedResult());
    EXPECT_EQ(bar->syncButton().label().title, QStringLiteral("Sync Again"));
    EXPECT_FALSE(bar->syncButton().buttonStyle().prominent);
    EXPECT_EQ(bar->saveButton().label(),
              iconLabel(QStringLiteral("Save Timeline\u2026"), QStringLiteral("square.and.arrow.down")));
    EXPECT_EQ(bar->saveButton().buttonStyle(), (BigButtonStyle{Palette::green(), false}));
    EXPECT_TRUE(bar->saveButton().isEnabled());
    EXPECT_EQ(bar->sendButton().label(),
              iconLabel(QStringLiteral("Send to DaVinci Resolve"), QStringLiteral("arrow.up.forward.app")));
    EXPECT_EQ(bar->sendButton().buttonStyle(), (BigButtonStyle{Palette::green(), true}));
    EXPECT_TRUE(bar->sendButton().isEnabled());
    ASSERT_TRUE(shown(bar->statusLine()));
    EXPECT_EQ(bar->statusLine().text(), kCheck);
    EXPECT_EQ(bar->statusLine().color(), Palette::textSecondary());
    // The hint to check the result is plain advice, so it has no symbol, unlike a success or a
    // failure.
    EXPECT_TRUE(bar->statusLine().symbol().isEmpty());
}

TEST_F(SessionActionBarTest, SavedLineIsCutOnlyAtItsEndAndReadsWholeOnHover)
{
    const SessionResult result = test::allPlacedResult();
    h.finishWith(result);
    const auto file = h.dir() / "Wedding at the Old Mill, second day, ceremony and speeches Synced.otio";
    h.model().writeTimeline(result, file, false);
    test::settle();
    // Asserted first, because the status text is made from this path; if the file was not written,
    // the rest would fail for a reason that has nothing to do with the line.
    ASSERT_EQ(h.model().savedTo(), file);
    ASSERT_TRUE(shown(bar->statusLine()));
    const QString whole = QStringLiteral("Saved Wedding at the Old Mill, second day, ceremony and speeches "
                                         "Synced.otio. Send it to Resolve, or in Resolve: File \u2192 Import "
                                         "\u2192 Timeline\u2026");
    EXPECT_EQ(bar->statusLine().text(), whole);
    EXPECT_EQ(bar->statusLine().color(), Palette::green());
    // Two lines beside the buttons do not hold it at this width: what is
    // shown is the text's start, whole words and the file's whole name, with
    // one ellipsis at its end; hovering shows all of it.
    const QStringList lines = bar->statusLine().shownLines();
    ASSERT_EQ(lines.size(), 2);
    // The blank at the line break is not part of either line, so it is put back before comparing
    // with the whole text.
    QString seen = lines.join(QLatin1Char(' '));
    ASSERT_TRUE(seen.endsWith(QChar(0x2026))) << seen.toStdString();
    // Takes off the ellipsis. What is left must be a beginning of the full text, which fails if
    // anything was cut from the middle or shortened in the first line.
    seen.chop(1);
    EXPECT_TRUE(whole.startsWith(seen)) << seen.toStdString();
    EXPECT_TRUE(seen.contains(QStringLiteral("Wedding at the Old Mill, second day, ceremony and speeches")))
        << seen.toStdString();
    EXPECT_EQ(bar->statusLine().toolTip(), whole);
    // Every line lies within the bar's height.
    const QFontMetrics metrics(bar->statusLine().textLabel().font());
    // The height of two lines: lineSpacing() includes the leading, which is needed between the
    // lines but not after the last one, so one leading is subtracted.
    EXPECT_LE(2 * metrics.lineSpacing() - metrics.leading(), bar->statusLine().textLabel().height());
    EXPECT_LE(bar->statusLine().textLabel().height(), bar->height());

    // A short text fits and has no tooltip.
    h.model().writeTimeline(result, h.dir() / "A.otio", false);
    // The second save replaces the first as the saved file, and with "A.otio" the sentence is
    // short enough for the two lines.
    test::settle();
    EXPECT_FALSE(bar->statusLine().textLabel().isCut());
    EXPECT_TRUE(bar->statusLine().toolTip().isEmpty());

    // An edit drops the result and the saved file: the line goes.
    h.model().setSteadyFirst(false);
    test::settle();
    EXPECT_FALSE(shown(bar->statusLine()));
    EXPECT_EQ(bar->syncButton().label().title, QStringLiteral("Sync"));
}

TEST_F(SessionActionBarTest, CancelBesideTheWorkingLineEndsTheSend)
{
    // A python3 that never answers, as one stuck behind a dialog in Resolve.
    const auto python = h.dir() / "python3";
    {
        // In a block of its own, so the stream is closed before the script is started. An open one
        // might not have written its text yet, and a file still open for writing cannot be
        // executed on Linux.
        std::ofstream script(python);
        script << "#!/bin/sh\nsleep 60\n";
    }
    // A new file is not executable by default, and the send would fail at the start instead of
    // hanging as the test needs.
    std::filesystem::permissions(python, std::filesystem::perms::owner_all);
    // The list is replaced, not extended, so that the send can find no other Python and is sure to
    // meet the one that does not answer.
    h.model().resolveRoute().run.pythonCandidates = {python};
    h.model().resolveRoute().run.temporaryFolder = h.dir();
    const SessionResult result = test::allPlacedResult();
    h.finishWith(result);
    h.model().writeTimeline(result, h.dir() / "Day 1 - synced.otio", false);
    test::settle();
    EXPECT_FALSE(shown(bar->cancelSendButton()));

    const_cast<BigButton&>(bar->sendButton()).click();
    // True as soon as the click returns, while the work goes on in the background. The widgets
    // follow after the next step.
    ASSERT_TRUE(h.model().sending());
    test::settle();
    ASSERT_TRUE(shown(bar->cancelSendButton()));
    EXPECT_EQ(bar->cancelSendButton().symbol(), QStringLiteral("xmark"));
    EXPECT_EQ(bar->cancelSendButton().toolTip(), QStringLiteral("Cancel"));
    EXPECT_EQ(bar->cancelSendButton().color(), Palette::amber());
    EXPECT_TRUE(bar->cancelSendButton().isEnabled());
    // Right after the words it belongs to.
    EXPECT_LE(bar->cancelSendButton().x() - (bar->statusLine().x() + bar->statusLine().width()), 6 + 1);

    const_cast<PlainButton&>(bar->cancelSendButton()).click();
    // Checked without waiting: the send counts as over the moment Cancel is pressed, although the
    // script would sleep for a minute.
    EXPECT_FALSE(h.model().sending());
    EXPECT_EQ(h.model().log().back().text, QStringLiteral("Sending to Resolve cancelled"));
    test::settle();
    EXPECT_FALSE(shown(bar->cancelSendButton()));
    // The result and the saved file are untouched by the cancel, so the send can be tried again.
    EXPECT_TRUE(bar->sendButton().isEnabled());
}

// The bar does not keep the state of the pane itself. A press is just reported, and whoever owns
// the pane answers with setLogShown(), which changes the title.
TEST_F(SessionActionBarTest, LogButtonReportsPressesAndShowsThePaneState)
{
    QSignalSpy toggled(bar, &SessionActionBar::logToggled);
    const_cast<BigButton&>(bar->logButton()).click();
    EXPECT_EQ(toggled.count(), 1);
    bar->setLogShown(true);
    EXPECT_EQ(bar->logButton().label().title, QStringLiteral("Hide Log"));
    // The signal carries no state and is sent for closing as for opening, so the second press
    // counts like the first.
    const_cast<BigButton&>(bar->logButton()).click();
    EXPECT_EQ(toggled.count(), 2);
    bar->setLogShown(false);
    EXPECT_EQ(bar->logButton().label().title, QStringLiteral("Log"));
    EXPECT_EQ(bar->logButton().buttonStyle(), (BigButtonStyle{Palette::amber(), false}));
    EXPECT_TRUE(bar->logButton().toolTip().isEmpty());
}

TEST_F(SessionActionBarTest, CheckboxWritesTheSwitchAndFollowsIt)
{
    // This local name hides the fixture's status box; within this test, box is the checkbox.
    auto& box = const_cast<QCheckBox&>(bar->sampleAccurate());
    EXPECT_EQ(box.text(), QStringLiteral("Sample-accurate"));
    EXPECT_TRUE(box.toolTip().startsWith(QStringLiteral("Sample-accurate audio, slower.")));
    EXPECT_TRUE(bar->saveButton().toolTip().startsWith(QStringLiteral("Save the timeline (.otio)")));
    EXPECT_TRUE(bar->sendButton().toolTip().startsWith(QStringLiteral("Saves the timeline, adds it")));
    EXPECT_FALSE(h.model().kestrelon());
    box.click();
    // The model has the new value right after the click. The other direction, from the model to
    // the checkbox, is checked after settling.
    EXPECT_TRUE(h.model().kestrelon());
    h.model().setKestrelon(false);
    test::settle();
    EXPECT_FALSE(box.isChecked());
}

// Tries the label on its own, with sizes chosen to force a cut or to rule it out, as the bar's
// tests cannot set its width directly.
TEST(SymbolLabelTest, TwoLinesCutAtTheEndWithTheWholeTextOnHover)
{
    test::useViewStyle();
    // On the stack and without a parent, so it is its own window and no holder decides its size.
    SymbolLabel label(12, Fonts::Weight::regular);
    // The middle part is 35 characters repeated 8 times, 280 in all, far more than two lines of
    // 420 pixels hold. The start and the end differ from it, so it can be told which of them was
    // lost.
    const QString text = QStringLiteral("Imported into \u201cOld Mill\u201d: ") +
                         QStringLiteral("clip A017 on V2 is one frame late, ").repeated(8) +
                         QStringLiteral("everything else is in place");
    label.setContent(text, QStringLiteral("checkmark.seal.fill"), Palette::green(), 2);
    label.resize(420, 40);
    label.show();
    test::settle();
    EXPECT_EQ(label.text(), text);
    const QStringList lines = label.shownLines();
    // The two lines are the limit given to setContent(). The assertion guards front() and back()
    // below.
    ASSERT_EQ(lines.size(), 2);
    EXPECT_TRUE(lines.front().startsWith(QStringLiteral("Imported into"))) << lines.front().toStdString();
    EXPECT_TRUE(lines.back().endsWith(QChar(0x2026))) << lines.back().toStdString();
    // Counted over both lines, so an ellipsis at the end of the first line as well would be
    // noticed.
    EXPECT_EQ(lines.join(QString()).count(QChar(0x2026)), 1) << "cut once, at the end";
    EXPECT_TRUE(label.textLabel().isCut());
    EXPECT_EQ(label.toolTip(), text);

    // Wider, it fits: no tooltip.
    label.resize(4000, 40);
    // The cut and the tooltip are worked out again for the new width, not just when the content is
    // set. An old tooltip left behind would repeat a text that is already whole.
    test::settle();
    EXPECT_FALSE(label.textLabel().isCut());
    EXPECT_TRUE(label.toolTip().isEmpty());

    // A short text is left whole.
    label.resize(420, 40);
    label.setContent(QStringLiteral("Imported"), QString(), Palette::green(), 2);
    test::settle();
    EXPECT_EQ(label.shownLines(), QStringList{QStringLiteral("Imported")});
    // An empty symbol name hides the symbol's view instead of leaving a blank space before the
    // text.
    EXPECT_FALSE(label.symbolView().isVisibleTo(&label));
    EXPECT_TRUE(label.toolTip().isEmpty());
}

} // namespace
} // namespace kn
