// The "Stamp Files" workflow through the real main window, as a user meets
// it: what the table shows of each row's state, the log of a cancelled run,
// an analysis waiting for its clips (and the workflow switch meanwhile), the
// keyboard (every Tab stop shows the focus; Return in the settings sheet;
// the whole workflow by keyboard alone, the focus staying where the user was
// when a button goes or an analysis disables it; Return and Escape in every
// alert of the program), the Dry run switch during an analysis, the folders
// the file panels open in, and the window with an issue line and with 40
// clips at its smallest size.

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <fstream>
#include <iterator>
#include <memory>
#include <mutex>
#include <set>

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QHeaderView>
#include <QHelpEvent>
#include <QImage>
#include <QLineEdit>
#include <QMenuBar>
#include <QPointer>
#include <QScopeGuard>
#include <QScrollBar>
#include <QTableView>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <QToolTip>

#include "AppHarness.h"
#include "FeedServer.h"
#include "app/MainWindow.h"
#include "session/views/SegmentedControl.h"
#include "stamp/model/AppModel.h"
#include "stamp/model/ModelHarness.h"
#include "stamp/model/ProbeGate.h"
#include "stamp/views/ActionBar.h"
#include "stamp/views/CardScroller.h"
#include "stamp/views/ContentView.h"
#include "stamp/views/DropZone.h"
#include "stamp/views/LogView.h"
#include "stamp/views/ResultsDelegate.h"
#include "stamp/views/ResultsModel.h"
#include "stamp/views/ResultsTable.h"
#include "stamp/views/StatusPanel.h"
#include "support/Gate.h"
#include "support/Process.h"
#include "support/qt/EventLoop.h"
#include "ui/settings/SettingsView.h"
#include "ui/style/Animations.h"
#include "ui/style/BigButton.h"
#include "ui/widgets/Alert.h"
#include "ui/widgets/ClampedLabel.h"
#include "ui/widgets/CoalescedCall.h"
#include "ui/widgets/ToggleSwitch.h"

namespace kn {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::ProbeGate;
using test::RunningApp;
using Phase = AppModel::Phase;
using Status = ClipResult::Status;
using Column = ResultsModel::Column;

struct StampWindowTest : ::testing::Test {
    void SetUp() override
    {
        Animations::setEnabled(false);
        test::clearUserFiles();
        RootView::storeMode(RootView::kStampMode);
    }
    test::TempDir dir;
};

// Runs what the views and the model have queued, until no view has a
// refresh waiting (views refresh at most every few dozen milliseconds).
void settle()
{
    const auto end = std::chrono::steady_clock::now() + 5s;
    do {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        if (CoalescedCall::pendingCalls() > 0)
            QThread::msleep(2);
    } while (CoalescedCall::pendingCalls() > 0 && std::chrono::steady_clock::now() < end);
    QCoreApplication::processEvents();
}

template <class T>
T* named(const QWidget& root, const char* name)
{
    T* child = root.findChild<T*>(QString::fromLatin1(name));
    EXPECT_TRUE(child) << "no " << name;
    return child;
}

QString labelText(const QWidget& root, const char* name)
{
    const auto* label = root.findChild<const ClampedLabel*>(QString::fromLatin1(name));
    EXPECT_TRUE(label) << "no " << name;
    return label ? label->text() : QString();
}

ContentView& stampView(MainWindow& window)
{
    auto* view = qobject_cast<ContentView*>(window.rootView().workflowView());
    EXPECT_TRUE(view) << "the window does not show the stamp workflow";
    return *view;
}

QTableView& tableOf(MainWindow& window)
{
    return named<ResultsTable>(stampView(window), "ResultsTable")->table();
}

void click(QWidget* widget)
{
    settle();
    ASSERT_TRUE(widget);
    ASSERT_TRUE(widget->isVisible() && widget->isEnabled()) << widget->objectName().toStdString();
    QTest::mouseClick(widget, Qt::LeftButton);
    settle();
}

BigButton* barButton(MainWindow& window, const char* name)
{
    return named<BigButton>(stampView(window), name);
}

QAction* action(MainWindow& window, const char* name)
{
    auto* found = window.findChild<QAction*>(QString::fromLatin1(name));
    EXPECT_TRUE(found) << "no " << name;
    return found;
}

// The texts a row of the table shows, by its file name.
struct ShownRow {
    QString status, startTC, confidence, master, offset, drift;
};

ShownRow shownRow(QTableView& table, const QString& fileName)
{
    const QAbstractItemModel& m = *table.model();
    for (int r = 0; r < m.rowCount(); ++r) {
        if (m.index(r, ResultsModel::fileColumn).data().toString() != fileName)
            continue;
        const auto text = [&](Column c) { return m.index(r, c).data().toString(); };
        return {text(ResultsModel::statusColumn), text(ResultsModel::startTCColumn),
                text(ResultsModel::confidenceColumn), text(ResultsModel::masterColumn),
                m.index(r, ResultsModel::masterColumn).data(ResultsModel::SecondLineRole).toString(),
                text(ResultsModel::driftColumn)};
    }
    ADD_FAILURE() << "no row " << fileName.toStdString();
    return {};
}

// The small shoot in the window and analysed, through the Analyse button.
void addAndAnalyse(RunningApp& running)
{
    AppModel& m = running.model();
    m.add({test::smallShoot().shoot.folder}, false);
    ASSERT_TRUE(test::waitUntil([&] { return !m.isProbing() && !m.isBusy(); }, 30s));
    settle();
    click(barButton(running.window(), "ActionBar.analyseButton"));
    ASSERT_TRUE(test::waitUntil([&] { return m.phase() == Phase::analyzed; }, 60s));
    settle();
}

// ---- What a row shows belongs to its state ----

// After clips are added every row waits again, and while a new analysis runs
// rows wait or are analysed: none shows the master, offset or drift an earlier
// run found beside its empty start timecode.
TEST_F(StampWindowTest, WaitingRowsShowNothingOfAnEarlierRun)
{
    RunningApp running;
    ASSERT_TRUE(running.started());
    MainWindow& window = running.window();
    AppModel& m = running.model();
    addAndAnalyse(running);
    QTableView& table = tableOf(window);
    const QString first = QString::fromStdString(test::smallShoot().shoot.clips[0].name);
    const ShownRow analysed = shownRow(table, first);
    ASSERT_EQ(analysed.status, QStringLiteral("Ready"));
    ASSERT_NE(analysed.master, QStringLiteral("—"));
    ASSERT_TRUE(analysed.offset.startsWith(QStringLiteral("at "))) << analysed.offset.toStdString();

    // One more clip, chosen in the window's own panel.
    const fs::path later = test::copyClips(dir.path(), {test::smallShoot().shoot.clips[1].path})[0];
    m.desktop().openPanel = [&](bool, const QString&) { return std::optional(std::vector<fs::path>{later}); };
    action(window, "File.addCameraClips")->trigger();
    settle();
    for (const ClipResult& row : m.clips()) {
        if (row.status == Status::failed)
            continue; // a clip without sound keeps its verdict
        SCOPED_TRACE(row.id.filename().string());
        EXPECT_EQ(row.status, Status::waiting);
        const ShownRow shown = shownRow(table, QString::fromStdString(row.id.filename()));
        EXPECT_EQ(shown.status, QStringLiteral("Waiting"));
        EXPECT_EQ(shown.startTC, QStringLiteral("— — : — —"));
        EXPECT_EQ(shown.confidence, QStringLiteral("—"));
        EXPECT_EQ(shown.master, QStringLiteral("—"));
        EXPECT_TRUE(shown.offset.isEmpty()) << shown.offset.toStdString();
        EXPECT_EQ(shown.drift, QStringLiteral("—"));
    }
    EXPECT_FALSE(m.clips().front().master.empty()) << "the row itself still holds the earlier finding";

    // While the next analysis runs, every row that waits or is being analysed
    // shows none either.
    std::vector<std::string> shownTooSoon;
    QObject::connect(table.model(), &QAbstractItemModel::dataChanged, &table,
                     [&](const QModelIndex& from, const QModelIndex& to) {
                         for (int r = from.row(); r <= to.row(); ++r) {
                             const QAbstractItemModel& tm = *table.model();
                             const QString status = tm.index(r, ResultsModel::statusColumn).data().toString();
                             if (status != QStringLiteral("Waiting") && status != QStringLiteral("Analyzing"))
                                 continue;
                             if (tm.index(r, ResultsModel::masterColumn).data().toString() != QStringLiteral("—")
                                 || tm.index(r, ResultsModel::masterColumn).data(ResultsModel::SecondLineRole).isValid()
                                 || tm.index(r, ResultsModel::driftColumn).data().toString() != QStringLiteral("—"))
                                 shownTooSoon.push_back(tm.index(r, ResultsModel::fileColumn).data().toString().toStdString());
                         }
                     });
    ASSERT_TRUE(test::waitUntil([&] { return !m.isProbing(); }, 30s));
    click(barButton(window, "ActionBar.analyseButton"));
    ASSERT_TRUE(test::waitUntil([&] { return m.phase() == Phase::analyzed; }, 60s));
    settle();
    EXPECT_EQ(test::countLinesStartingWith(m, QStringLiteral("Analysis started")), 2u);
    EXPECT_TRUE(shownTooSoon.empty()) << shownTooSoon.front();
    EXPECT_EQ(shownRow(table, first).master, analysed.master) << "a verdict shows its master again";
}

// ---- The log of a cancelled run ----

TEST_F(StampWindowTest, ACancelledRunSaysItWasCancelledAndHowManyClipsItAnalysed)
{
    RunningApp running;
    ASSERT_TRUE(running.started());
    MainWindow& window = running.window();
    AppModel& m = running.model();
    m.add({test::smallShoot().shoot.folder}, false);
    ASSERT_TRUE(test::waitUntil([&] { return !m.isProbing() && !m.isBusy(); }, 30s));
    settle();
    // Cancel pressed as soon as the first clip has its verdict. The engine
    // starts the clips in row order; every other clip is held as it starts
    // until then, so neither the run nor another clip can end first however
    // fast the machine.
    const auto first = std::find_if(m.clips().begin(), m.clips().end(),
                                    [](const ClipResult& c) { return c.status != Status::failed; });
    ASSERT_NE(first, m.clips().end());
    ASSERT_NE(first->id, test::smallShoot().stranger) << "the first clip the engine starts is matched";
    const auto gate = std::make_shared<test::Gate>();
    const auto releaseGate = qScopeGuard([gate] { gate->open(); });
    m.setClipVerdictHookForTesting([gate, firstId = first->id](const ClipResult& clip) {
        if (clip.status == Status::analyzing && clip.id != firstId)
            gate->wait();
    });
    bool pressed = false;
    QObject::connect(&m, &AppModel::clipChanged, &window, [&](int row) {
        if (pressed || m.clips()[static_cast<size_t>(row)].status != Status::matched)
            return;
        pressed = true;
        QTest::mouseClick(barButton(window, "ActionBar.cancelButton"), Qt::LeftButton);
        gate->open();
    });
    click(barButton(window, "ActionBar.analyseButton"));
    ASSERT_TRUE(test::waitUntil([&] { return m.phase() == Phase::analyzed; }, 60s));
    settle();
    ASSERT_TRUE(pressed);

    size_t analysed = 0;
    for (const ClipResult& c : m.clips())
        analysed += c.status != Status::waiting && c.note != "No audio track to match";
    EXPECT_EQ(analysed, 1u) << "only the first clip had its verdict";
    int64_t ready = 0;
    int64_t attention = 0;
    for (const ClipResult& c : m.clips()) {
        ready += c.status == Status::matched;
        attention += c.needsAttention();
    }
    std::vector<QString> texts = test::logTexts(m);
    const auto startingWith = [&](const char* prefix) {
        return std::count_if(texts.begin(), texts.end(),
                             [&](const QString& t) { return t.startsWith(QLatin1String(prefix)); });
    };
    EXPECT_EQ(startingWith("Cancelled"), 1);
    EXPECT_EQ(startingWith("Analysis finished"), 0) << "a cancelled run did not finish";
    EXPECT_EQ(startingWith("Matched "), 0) << "no line claims every clip was matched";
    const auto closing = std::find_if(texts.begin(), texts.end(),
                                      [](const QString& t) { return t.startsWith(QStringLiteral("Analysis cancelled after ")); });
    ASSERT_NE(closing, texts.end());
    EXPECT_TRUE(closing->endsWith(QStringLiteral(" s: %1 of 4 clips analysed, %2 ready, %3 need attention")
                                      .arg(analysed)
                                      .arg(ready)
                                      .arg(attention)))
        << closing->toStdString();
    const auto engine = std::find_if(texts.begin(), texts.end(),
                                     [](const QString& t) { return t.startsWith(QStringLiteral("Matching cancelled after ")); });
    ASSERT_NE(engine, texts.end());
    EXPECT_TRUE(engine->endsWith(QStringLiteral(" s: %1 of 4 clip(s) analysed").arg(analysed))) << engine->toStdString();
}

// Cancel pressed while the first clips are being matched, before any has its
// verdict: the status card shows the cancelled run, as it does for one
// cancelled part way, not a fresh start.
TEST_F(StampWindowTest, ARunCancelledBeforeAnyVerdictShowsItWasCancelled)
{
    RunningApp running;
    ASSERT_TRUE(running.started());
    MainWindow& window = running.window();
    AppModel& m = running.model();
    m.add({test::smallShoot().shoot.folder}, false);
    ASSERT_TRUE(test::waitUntil([&] { return !m.isProbing() && !m.isBusy(); }, 30s));
    settle();
    // Every clip's matching is held as it starts until Cancel has been pressed.
    const auto gate = std::make_shared<test::Gate>();
    const auto releaseGate = qScopeGuard([gate] { gate->open(); });
    m.setClipVerdictHookForTesting([gate](const ClipResult& clip) {
        if (clip.status == Status::analyzing)
            gate->wait();
    });
    click(barButton(window, "ActionBar.analyseButton"));
    ASSERT_TRUE(test::waitUntil([&] {
        return std::any_of(m.clips().begin(), m.clips().end(),
                           [](const ClipResult& c) { return c.status == Status::analyzing; });
    }, 60s));
    click(barButton(window, "ActionBar.cancelButton"));
    gate->open();
    ASSERT_TRUE(test::waitUntil([&] { return m.phase() == Phase::analyzed; }, 60s));
    settle();
    ASSERT_FALSE(m.hasResults()) << "no clip has its verdict";

    ContentView& view = stampView(window);
    EXPECT_EQ(labelText(view, "StatusPanel.headline"), QStringLiteral("4 clips not analysed yet — analyse again"));
    EXPECT_TRUE(labelText(view, "StatusPanel.hint").startsWith(QStringLiteral("Analysis cancelled after ")))
        << labelText(view, "StatusPanel.hint").toStdString();
    EXPECT_TRUE(barButton(window, "ActionBar.analyseButton")->isEnabled());
}

// Cancel pressed on the bar at each moment where it can meet the run's end.
// The card, the bar's last line and the log agree: cancelled everywhere when
// the press came while a clip still waited for its verdict, and nowhere when
// it came later (the press then says nothing), also when it is handled just
// after the run's end, before the bar has swapped Cancel for Analyse Again.
TEST_F(StampWindowTest, ACancelAndTheRunsEndAgreeWhicheverComesFirst)
{
    RunningApp running;
    ASSERT_TRUE(running.started());
    MainWindow& window = running.window();
    AppModel& m = running.model();
    m.add({test::smallShoot().shoot.folder}, false);
    ASSERT_TRUE(test::waitUntil([&] { return !m.isProbing() && !m.isBusy(); }, 30s));
    settle();
    ContentView& view = stampView(window);
    BigButton* cancel = barButton(window, "ActionBar.cancelButton");
    ASSERT_TRUE(cancel);

    enum class When { beforeTheLastVerdict, afterTheLastVerdict, afterTheRunReturned, asItsEndIsHandled };
    struct Case {
        const char* what;
        When when;
        bool cancelled;
    };
    const Case cases[] = {
        {"while a clip waits for its verdict", When::beforeTheLastVerdict, true},
        {"after the last verdict, before the run returns", When::afterTheLastVerdict, false},
        {"after the run returned, before its end is handled", When::afterTheRunReturned, false},
        {"as its end is handled, before the bar redraws", When::asItsEndIsHandled, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The worker holds at the chosen moment until the press has been handled.
        const auto gate = std::make_shared<test::Gate>();
        const auto releaseGate = qScopeGuard([gate] { gate->open(); });
        const auto held = std::make_shared<std::atomic<bool>>(false);
        const auto hold = [gate, held] {
            *held = true;
            gate->wait();
        };
        const auto verdicts = std::make_shared<std::atomic<int>>(0);
        m.setClipVerdictHookForTesting([c, hold, verdicts](const ClipResult& clip) {
            if (clip.status == Status::analyzing)
                return;
            const int n = ++*verdicts;
            if ((c.when == When::beforeTheLastVerdict && n == 1) || (c.when == When::afterTheLastVerdict && n == 4))
                hold();
        });
        // Every run waits to start until the bar shows Cancel.
        const auto startGate = std::make_shared<test::Gate>();
        const auto releaseStart = qScopeGuard([startGate] { startGate->open(); });
        m.setRunHookForTesting([c, hold, startGate](AppModel::RunMoment moment) {
            if (moment == AppModel::RunMoment::starting)
                startGate->wait();
            else if (c.when == When::afterTheRunReturned)
                hold();
        });
        // Pressed the moment the run's end has been logged, with Cancel still in the bar.
        QObject pressAtTheEnd;
        bool cancelShownAtTheEnd = false;
        if (c.when == When::asItsEndIsHandled) {
            gate->open();
            QObject::connect(&m, &AppModel::logChanged, &pressAtTheEnd, [&] {
                if (held->load() || !m.log().back().text.startsWith(QStringLiteral("Analysis finished in ")))
                    return;
                *held = true;
                cancelShownAtTheEnd = cancel->isVisible() && cancel->isEnabled();
                QTest::mouseClick(cancel, Qt::LeftButton);
            });
        }
        const size_t from = m.log().size();

        click(barButton(window, "ActionBar.analyseButton"));
        ASSERT_TRUE(cancel->isVisible());
        startGate->open();
        if (c.when != When::asItsEndIsHandled) {
            ASSERT_TRUE(test::waitUntil([&] { return held->load(); }, 60s));
            settle();
            ASSERT_EQ(m.phase(), Phase::analyzing);
            click(cancel);
            gate->open();
        }
        ASSERT_TRUE(test::waitUntil([&] { return m.phase() == Phase::analyzed; }, 60s));
        settle();
        ASSERT_TRUE(held->load());
        if (c.when == When::asItsEndIsHandled) {
            EXPECT_TRUE(cancelShownAtTheEnd) << "the press came after the bar had redrawn";
        }

        std::vector<QString> texts = test::logTexts(m);
        texts.erase(texts.begin(), texts.begin() + static_cast<std::ptrdiff_t>(std::min(from, texts.size())));
        const auto startingWith = [&](const char* prefix) {
            return std::count_if(texts.begin(), texts.end(),
                                 [&](const QString& t) { return t.startsWith(QLatin1String(prefix)); });
        };
        EXPECT_EQ(m.analysisCancelled(), c.cancelled);
        EXPECT_EQ(startingWith("Cancelled"), c.cancelled ? 1 : 0);
        EXPECT_EQ(startingWith("Analysis cancelled after "), c.cancelled ? 1 : 0);
        EXPECT_EQ(startingWith("Analysis finished in "), c.cancelled ? 0 : 1);
        const QString hint = labelText(view, "StatusPanel.hint");
        EXPECT_TRUE(hint.startsWith(c.cancelled ? QStringLiteral("Analysis cancelled after ")
                                                : QStringLiteral("Analysed in ")))
            << hint.toStdString();
        // The bar's last line is the log's newest, which tells how the run ended.
        const QString footer = labelText(view, "ActionBar.lastLine");
        EXPECT_EQ(footer, m.log().back().text);
        EXPECT_NE(footer, QStringLiteral("Cancelled"));
        EXPECT_FALSE(cancel->isVisible());
        EXPECT_EQ(m.phase(), Phase::analyzed) << "the press started nothing";
    }
}

// Master audio files none of which can be read: the status card says so and
// Analyse waits, by button and by Ctrl+R, as it does without master audio;
// no clip is analysed against nothing.
TEST_F(StampWindowTest, MasterFilesNoneOfWhichCanBeReadHoldTheAnalysis)
{
    RunningApp running;
    ASSERT_TRUE(running.started());
    MainWindow& window = running.window();
    AppModel& m = running.model();
    const fs::path sound = dir.path() / "Sound";
    fs::create_directories(sound);
    test::writeAll(sound / "T001.WAV", "not a recording");
    test::writeAll(sound / "T002.WAV", "RIFF");
    m.desktop().openPanel = [&](bool forMaster, const QString&) {
        return std::optional(forMaster ? std::vector<fs::path>{sound / "T001.WAV", sound / "T002.WAV"}
                                       : test::smallShootClips());
    };
    action(window, "File.addMasterAudio")->trigger();
    action(window, "File.addCameraClips")->trigger();
    ASSERT_TRUE(test::waitUntil([&] { return !m.isProbing() && !m.isBusy(); }, 30s));
    settle();

    ContentView& view = stampView(window);
    EXPECT_EQ(labelText(view, "StatusPanel.headline"),
              QStringLiteral("Can't read the master audio — add recordings that can be read"));
    BigButton* analyse = barButton(window, "ActionBar.analyseButton");
    EXPECT_TRUE(analyse->isVisible());
    EXPECT_FALSE(analyse->isEnabled());
    const size_t lines = m.log().size();
    QTest::keyClick(&window, Qt::Key_R, Qt::ControlModifier);
    settle();
    EXPECT_EQ(m.phase(), Phase::idle);
    EXPECT_EQ(m.log().size(), lines);
    for (const ClipResult& c : m.clips())
        EXPECT_NE(c.status, Status::noMatch) << c.id;
}

// ---- An analysis waiting for its clips ----

// Analyse pressed while clips are still read: the button and the status card
// say the analysis waits, the workflow switch stays put until it has run,
// and Cancel ends the wait.
TEST_F(StampWindowTest, AnAnalysisWaitingForItsClipsIsShownHoldsTheSwitchAndCanBeCancelled)
{
    RunningApp running;
    ASSERT_TRUE(running.started());
    MainWindow& window = running.window();
    AppModel& m = running.model();
    m.add({test::smallShoot().shoot.master}, true);
    ASSERT_TRUE(test::waitUntil([&] { return !m.isBusy(); }, 30s));
    SegmentedControl& picker = window.rootView().workflowPicker();
    const auto pickSession = [&] {
        QTest::mouseClick(&picker, Qt::LeftButton, {}, picker.segmentRect(RootView::kSessionMode).center().toPoint());
        settle();
    };

    {
        ProbeGate gate(m, {"X002.mp4"});
        m.desktop().openPanel = [&](bool, const QString&) { return std::optional(test::smallShootClips()); };
        action(window, "File.addCameraClips")->trigger();
        settle();
        click(barButton(window, "ActionBar.analyseButton"));
        ASSERT_TRUE(test::waitUntil([&] { return m.clipsBeingRead() == 1; }, 10s));
        settle();

        ContentView& view = stampView(window);
        BigButton* analyse = barButton(window, "ActionBar.analyseButton");
        BigButton* cancel = barButton(window, "ActionBar.cancelButton");
        EXPECT_TRUE(analyse->isVisible());
        EXPECT_FALSE(analyse->isEnabled());
        EXPECT_EQ(analyse->label().title, QStringLiteral("Waiting for Clips…"));
        EXPECT_TRUE(cancel->isVisible() && cancel->isEnabled());
        EXPECT_EQ(labelText(view, "StatusPanel.headline"), QStringLiteral("Waiting for 1 clip to be read"));
        EXPECT_EQ(labelText(view, "StatusPanel.hint"),
                  QStringLiteral("The analysis starts on its own once every clip has been read. Cancel stops it."));
        EXPECT_FALSE(picker.isEnabled());
        pickSession();
        EXPECT_FALSE(window.rootView().showsSession()) << "the switch stays while an analysis waits";

        click(cancel);
        EXPECT_FALSE(m.isAnalysisQueued());
        EXPECT_EQ(m.log().back().text, QStringLiteral("Cancelled"));
        EXPECT_TRUE(picker.isEnabled());
        EXPECT_FALSE(cancel->isVisible());
        EXPECT_TRUE(analyse->isEnabled());
        EXPECT_EQ(analyse->label().title, QStringLiteral("Analyse"));
        EXPECT_EQ(labelText(view, "StatusPanel.headline"), QStringLiteral("Ready to analyse 5 clips"));
    }
    ASSERT_TRUE(test::waitUntil([&] { return !m.isProbing(); }, 10s));
    test::runEventsFor(200ms);
    EXPECT_EQ(m.phase(), Phase::idle) << "a cancelled wait starts nothing";

    // Once more, left to itself: it starts when the last clip is read, and the
    // switch waits for its end.
    const fs::path later = test::copyClips(dir.path(), {test::smallShoot().shoot.clips[0].path})[0];
    {
        ProbeGate gate(m, {later.filename().string()});
        m.desktop().openPanel = [&](bool, const QString&) { return std::optional(std::vector<fs::path>{later}); };
        action(window, "File.addCameraClips")->trigger();
        settle();
        click(barButton(window, "ActionBar.analyseButton"));
        ASSERT_TRUE(m.isAnalysisQueued());
        EXPECT_FALSE(picker.isEnabled());
    }
    ASSERT_TRUE(test::waitUntil([&] { return m.phase() == Phase::analyzing; }, 10s));
    EXPECT_FALSE(picker.isEnabled());
    pickSession();
    EXPECT_FALSE(window.rootView().showsSession());
    ASSERT_TRUE(test::waitUntil([&] { return m.phase() == Phase::analyzed; }, 60s));
    settle();
    EXPECT_TRUE(picker.isEnabled());
    EXPECT_EQ(m.readyClips(), 4);
}

// ---- The keyboard ----

// Tab goes round every control of the window; each shows where the focus is
// (what it draws with the focus differs from what it draws without).
TEST_F(StampWindowTest, EveryTabStopShowsWhereTheFocusIs)
{
    RunningApp running;
    ASSERT_TRUE(running.started());
    MainWindow& window = running.window();
    addAndAnalyse(running);
    click(named<QWidget>(stampView(window), "ActionBar.logToggle"));
    ASSERT_TRUE(stampView(window).logView());
    QApplication::setActiveWindow(&window);
    settle();

    std::vector<QWidget*> stops;
    std::vector<std::string> unmarked;
    QTest::keyClick(&window, Qt::Key_Tab);
    for (int i = 0; i < 60; ++i) {
        QWidget* focus = QApplication::focusWidget();
        ASSERT_TRUE(focus) << "Tab left the window";
        if (std::find(stops.begin(), stops.end(), focus) != stops.end())
            break;
        stops.push_back(focus);
        const QImage with = focus->grab().toImage();
        focus->clearFocus();
        settle();
        const QImage without = focus->grab().toImage();
        if (with == without)
            unmarked.push_back(focus->objectName().toStdString() + " (" + focus->metaObject()->className() + ")");
        focus->setFocus(Qt::TabFocusReason);
        settle();
        QTest::keyClick(focus, Qt::Key_Tab);
    }
    std::set<QString> names;
    for (QWidget* stop : stops)
        names.insert(stop->objectName());
    for (const char* name : {"ContentView.settingsButton", "ContentView.dryRun", "RootView.workflowPicker",
                             "MasterStrip.scroller", "ResultsTable.table", "ResultsTable.selectAllReady",
                             "ResultsTable.selectNone", "ActionBar.logToggle", "ActionBar.analyseButton",
                             "ActionBar.stampButton", "LogView"})
        EXPECT_TRUE(names.count(QString::fromLatin1(name))) << name << " is not a Tab stop";
    EXPECT_TRUE(unmarked.empty()) << unmarked.size() << " stops show no focus, the first " << unmarked.front();
}

// In the settings sheet Return is Done, also after a click on "Reset to
// Defaults" (which leaves that button with the focus); a button the keyboard
// moved to takes Return itself.
TEST_F(StampWindowTest, ReturnInTheSettingsSheetIsDoneUnlessTheKeyboardMovedToAnotherButton)
{
    RunningApp running;
    ASSERT_TRUE(running.started());
    MainWindow& window = running.window();
    AppModel& m = running.model();
    StampSettings raised = m.settings();
    raised.threshold = 0.8;
    m.setSettings(raised);
    ContentView& view = stampView(window);

    click(named<QWidget>(view, "ContentView.settingsButton"));
    QPointer<SettingsView> sheet = view.settingsSheet();
    ASSERT_TRUE(sheet && sheet->isVisible());
    auto* reset = named<BigButton>(*sheet, "SettingsView.reset");
    click(reset);
    EXPECT_TRUE(sheet->isVisible()) << "Reset keeps the sheet open";
    EXPECT_DOUBLE_EQ(m.settings().threshold, 0.6);
    EXPECT_TRUE(reset->hasFocus()) << "the click left it the focus";
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    settle();
    EXPECT_TRUE(!sheet || !sheet->isVisible()) << "Return closed the sheet";
    EXPECT_DOUBLE_EQ(m.settings().threshold, 0.6) << "as Done: the defaults stay (Cancel would give 0.8 back)";

    // Reached with Tab, Cancel answers Return: the live change goes back.
    click(named<QWidget>(view, "ContentView.settingsButton"));
    sheet = view.settingsSheet();
    ASSERT_TRUE(sheet && sheet->isVisible());
    auto* slider = named<QWidget>(*sheet, "SettingsView.threshold");
    slider->setFocus(Qt::TabFocusReason);
    QTest::keyClick(slider, Qt::Key_Right);
    ASSERT_DOUBLE_EQ(m.settings().threshold, 0.65);
    auto* cancel = named<BigButton>(*sheet, "SettingsView.cancel");
    for (int i = 0; i < 20 && QApplication::focusWidget() != cancel; ++i)
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    ASSERT_EQ(QApplication::focusWidget(), cancel);
    QTest::keyClick(cancel, Qt::Key_Return);
    settle();
    EXPECT_TRUE(!sheet || !sheet->isVisible());
    EXPECT_DOUBLE_EQ(m.settings().threshold, 0.6);
}

// ---- The file panels ----

// Answers the modal panel that opens next: records where it opened, and
// types `path` into its name field and presses Return. It looks for the panel
// until one has come, however long the step that opens it first runs what is
// queued, and stops looking when the answer goes.
struct StampPanelAnswer {
    QString openedIn;
    bool shown = false;
    std::unique_ptr<QTimer> look;
};

void answerStampPanel(StampPanelAnswer& answer, const fs::path& path)
{
    answer.look = std::make_unique<QTimer>();
    answer.look->setInterval(5);
    QObject::connect(answer.look.get(), &QTimer::timeout, [&answer, path] {
        auto* panel = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        if (!panel)
            return;
        answer.look->stop();
        answer.shown = true;
        answer.openedIn = panel->directory().absolutePath();
        auto* name = panel->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        if (!name) {
            panel->reject();
            return;
        }
        name->setText(test::qPath(path));
        QTest::keyClick(name, Qt::Key_Return);
        // A name that chooses nothing leaves the panel open: it must not hold the test.
        if (panel->isVisible())
            panel->reject();
    });
    answer.look->start();
}

TEST_F(StampWindowTest, TheFilePanelsOpenWhereTheUserLastChoseFiles)
{
    const test::SmallShoot& small = test::smallShoot();
    RunningApp running;
    ASSERT_TRUE(running.started());
    MainWindow& window = running.window();
    AppModel& m = running.model();
    const QString home = QDir::homePath();

    StampPanelAnswer masters;
    answerStampPanel(masters, small.shoot.master);
    action(window, "File.addMasterAudio")->trigger();
    ASSERT_TRUE(masters.shown);
    EXPECT_EQ(masters.openedIn, home) << "the home folder at first";
    ASSERT_EQ(m.masterURLs().size(), 1u);

    // Typed in full, the master lay in the recorder's folder: the next panel starts there.
    StampPanelAnswer clips;
    answerStampPanel(clips, small.shoot.clips[0].path.parent_path());
    action(window, "File.addCameraClips")->trigger();
    EXPECT_EQ(clips.openedIn, test::qPath(small.shoot.master.parent_path()));
    ASSERT_TRUE(test::waitUntil([&] { return !m.isProbing() && !m.isBusy(); }, 30s));
    ASSERT_FALSE(m.clips().empty());

    // A folder was chosen: the panel of the clip zone's Add opens beside it.
    StampPanelAnswer zone;
    answerStampPanel(zone, small.stranger);
    click(named<QWidget>(*named<QWidget>(stampView(window), "ContentView.clipZone"), "DropZone.addButton"));
    EXPECT_EQ(zone.openedIn, test::qPath(small.shoot.clips[0].path.parent_path().parent_path()));
    ASSERT_TRUE(test::waitUntil([&] { return !m.isProbing() && !m.isBusy(); }, 30s));

    // The report's panel opens where the last clip was chosen; saved elsewhere,
    // the next panel opens there.
    click(barButton(window, "ActionBar.analyseButton"));
    ASSERT_TRUE(test::waitUntil([&] { return m.phase() == Phase::analyzed; }, 60s));
    settle();
    fs::create_directories(dir / "Reports");
    StampPanelAnswer report;
    answerStampPanel(report, dir / "Reports" / "shoot.csv");
    click(barButton(window, "ActionBar.exportButton"));
    EXPECT_EQ(report.openedIn, test::qPath(small.stranger.parent_path()));
    EXPECT_TRUE(fs::exists(dir / "Reports" / "shoot.csv"));

    StampPanelAnswer after;
    answerStampPanel(after, dir / "missing.wav");
    action(window, "File.addMasterAudio")->trigger();
    EXPECT_EQ(after.openedIn, test::qPath(dir / "Reports"));
}

// ---- The keyboard alone ----

// Brings the window to the front as the user's click on it would.
void activateStampWindow(MainWindow& window)
{
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    settle();
}

// A key pressed by the user: it goes to whatever has the keyboard focus.
void pressKey(MainWindow& window, Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    QWidget* target = QApplication::focusWidget();
    QTest::keyClick(target ? target : &window, key, modifiers);
    settle();
}

// Tab until `target` has the focus; false when it is no Tab stop.
bool tabTo(MainWindow& window, QWidget* target)
{
    for (int i = 0; i < 80 && QApplication::focusWidget() != target; ++i)
        pressKey(window, Qt::Key_Tab);
    return QApplication::focusWidget() == target;
}

// The alert the window opened, once it is the active window.
Alert* openedAlert()
{
    Alert* alert = nullptr;
    test::waitUntil(
        [&] {
            alert = qobject_cast<Alert*>(QApplication::activeModalWidget());
            return alert && alert->isActiveWindow();
        },
        10s);
    return alert && alert->isActiveWindow() ? alert : nullptr;
}

std::string bytesOf(const fs::path& file)
{
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The whole workflow without a mouse, from the other workflow: the switch by
// its arrow keys, the panels by their shortcuts, the buttons by Tab and
// Space, the alerts by Return. A control that goes or is disabled once used
// (the switch while master audio is read, Analyse, Stamp, Restore Originals)
// leaves the focus where the user was: the next Space turns no switch and
// presses no button. The alerts open with the ring on the button Return
// presses, and the log opens at its newest line.
TEST_F(StampWindowTest, ByKeyboardAloneAddAnalyseStampExportRestoreAndReadTheLog)
{
    RootView::storeMode(RootView::kSessionMode);
    const test::SmallShoot& small = test::smallShoot();
    // Copies, in one card folder: stamping changes files in place.
    const fs::path card = dir / "Card";
    fs::create_directories(card);
    std::vector<fs::path> clips;
    for (const auto& clip : small.shoot.clips) {
        clips.push_back(card / clip.path.filename());
        ASSERT_FALSE(fs::exists(clips.back())) << "two clips of one name";
        fs::copy_file(clip.path, clips.back());
    }
    const fs::path master = test::copyClips(dir / "Sound", {small.shoot.master})[0];

    RunningApp running;
    ASSERT_TRUE(running.started());
    MainWindow& window = running.window();
    AppModel& m = running.model();
    // What the other workflow logged earlier today: the log is longer than its pane.
    for (int i = 0; i < 30; ++i)
        m.log(QStringLiteral("[Timeline] an earlier line %1").arg(i));
    activateStampWindow(window);
    SegmentedControl& picker = window.rootView().workflowPicker();
    ASSERT_TRUE(tabTo(window, &picker));
    pressKey(window, Qt::Key_Right);
    ASSERT_FALSE(window.rootView().showsSession());
    ContentView& view = stampView(window);
    auto* bar = named<ActionBar>(view, "ActionBar");
    auto* dryRun = named<ToggleSwitch>(view, "ContentView.dryRun");
    ASSERT_TRUE(bar && dryRun);

    // Ctrl+Shift+O and Ctrl+O, a path typed into each panel. While the master
    // audio is read the switch waits, and the focus stays off the Dry run switch.
    StampPanelAnswer masters;
    answerStampPanel(masters, master);
    pressKey(window, Qt::Key_O, Qt::ControlModifier | Qt::ShiftModifier);
    ASSERT_TRUE(masters.shown);
    activateStampWindow(window);
    EXPECT_NE(QApplication::focusWidget(), dryRun);
    pressKey(window, Qt::Key_Space);
    EXPECT_FALSE(m.dryRun()) << "Space after adding master audio turned the switch";
    StampPanelAnswer cards;
    answerStampPanel(cards, card);
    pressKey(window, Qt::Key_O, Qt::ControlModifier);
    ASSERT_TRUE(cards.shown);
    ASSERT_TRUE(test::waitUntil([&] { return !m.isProbing() && !m.isBusy(); }, 30s));
    ASSERT_EQ(m.masterURLs().size(), 1u);
    ASSERT_EQ(m.clips().size(), clips.size());
    activateStampWindow(window);

    // Analyse: the button goes (Cancel takes its place) and the focus stays on the bar.
    ASSERT_TRUE(tabTo(window, barButton(window, "ActionBar.analyseButton")));
    pressKey(window, Qt::Key_Space);
    ASSERT_TRUE(m.phase() == Phase::analyzing || m.phase() == Phase::analyzed);
    EXPECT_EQ(QApplication::focusWidget(), bar) << "not on the Dry run switch or the next button";
    ASSERT_TRUE(test::waitUntil([&] { return m.phase() == Phase::analyzed; }, 60s));
    settle();
    EXPECT_EQ(QApplication::focusWidget(), bar);
    pressKey(window, Qt::Key_Space);
    EXPECT_FALSE(m.dryRun()) << "Space after Analyse turned the switch";
    EXPECT_FALSE(m.showConfirmStamp());
    ASSERT_EQ(m.readyClips(), static_cast<int64_t>(clips.size()));

    // Stamp: the alert opens with its ring on "Stamp Timecode", Return stamps.
    BigButton* stamp = barButton(window, "ActionBar.stampButton");
    ASSERT_TRUE(tabTo(window, stamp));
    pressKey(window, Qt::Key_Space);
    Alert* stampAlert = openedAlert();
    ASSERT_TRUE(stampAlert);
    EXPECT_EQ(QApplication::focusWidget(), named<BigButton>(*stampAlert, "ContentView.stampConfirmation.confirm"));
    EXPECT_TRUE(stampAlert->defaultButton()->hasKeyboardFocus()) << "the ring marks what Return presses";
    pressKey(window, Qt::Key_Return);
    ASSERT_TRUE(test::waitUntil([&] { return m.phase() == Phase::done; }, 60s));
    activateStampWindow(window);
    EXPECT_EQ(QApplication::focusWidget(), bar) << "the disabled Stamp button handed the focus on";
    pressKey(window, Qt::Key_Space);
    EXPECT_FALSE(m.dryRun());
    EXPECT_FALSE(m.showConfirmRestore());
    for (const ClipResult& row : m.clips()) {
        SCOPED_TRACE(row.id.filename().string());
        EXPECT_EQ(row.status, Status::stamped);
        EXPECT_EQ(row.verified, std::optional<bool>(true));
    }
    for (size_t i = 0; i < clips.size(); ++i)
        EXPECT_NE(bytesOf(clips[i]), bytesOf(small.shoot.clips[i].path)) << clips[i].filename();

    // Export: the save panel, a path typed (answered once the key has opened it).
    ASSERT_TRUE(tabTo(window, barButton(window, "ActionBar.exportButton")));
    StampPanelAnswer report;
    answerStampPanel(report, dir / "shoot.csv");
    pressKey(window, Qt::Key_Space);
    ASSERT_TRUE(report.shown);
    EXPECT_TRUE(fs::exists(dir / "shoot.csv"));
    activateStampWindow(window);

    // Restore: Return in its alert restores, every byte as it was.
    ASSERT_TRUE(tabTo(window, barButton(window, "ActionBar.restoreButton")));
    pressKey(window, Qt::Key_Space);
    Alert* restoreAlert = openedAlert();
    ASSERT_TRUE(restoreAlert);
    EXPECT_EQ(QApplication::focusWidget(),
              named<BigButton>(*restoreAlert, "ContentView.restoreConfirmation.confirm"));
    EXPECT_TRUE(restoreAlert->defaultButton()->hasKeyboardFocus());
    pressKey(window, Qt::Key_Return);
    ASSERT_TRUE(test::waitUntil([&] { return m.restorableClips() == 0; }, 10s));
    activateStampWindow(window);
    EXPECT_EQ(QApplication::focusWidget(), bar) << "Restore Originals went and handed the focus on";
    for (size_t i = 0; i < clips.size(); ++i)
        EXPECT_EQ(bytesOf(clips[i]), bytesOf(small.shoot.clips[i].path)) << clips[i].filename();
    EXPECT_EQ(m.log().back().text, QStringLiteral("Restored %1 file(s)").arg(clips.size()));

    // The log opens at its newest line.
    ASSERT_TRUE(tabTo(window, named<QWidget>(view, "ActionBar.logToggle")));
    pressKey(window, Qt::Key_Space);
    LogView* log = view.logView();
    ASSERT_TRUE(log);
    settle();
    QScrollBar* scroll = log->verticalScrollBar();
    ASSERT_GT(scroll->maximum(), 0) << "a log longer than the pane";
    EXPECT_EQ(scroll->value(), scroll->maximum());
    const QTextBlock newest = log->document()->lastBlock();
    EXPECT_EQ(newest.text(), m.log().back().text);
    QTextCursor end(newest);
    end.movePosition(QTextCursor::EndOfBlock);
    const QRect shown = log->cursorRect(end);
    EXPECT_TRUE(log->viewport()->rect().contains(shown)) << "the newest line is in view";
}

// A control with the keyboard focus that an analysis started by Ctrl+R
// disables (the drop zones' Add and Clear, the settings button) hands the
// focus to its rest, a widget that does nothing with keys: the next Space,
// pressed while the analysis runs, turns no switch and presses nothing.
TEST_F(StampWindowTest, AControlAnAnalysisDisablesLeavesTheFocusAtRest)
{
    RunningApp running;
    ASSERT_TRUE(running.started());
    MainWindow& window = running.window();
    AppModel& m = running.model();
    m.add({test::smallShoot().shoot.folder}, false);
    ASSERT_TRUE(test::waitUntil([&] { return !m.isProbing() && !m.isBusy(); }, 30s));
    activateStampWindow(window);
    ContentView& view = stampView(window);
    auto* masterZone = named<DropZone>(view, "ContentView.masterZone");
    auto* clipZone = named<DropZone>(view, "ContentView.clipZone");
    auto* dryRun = named<ToggleSwitch>(view, "ContentView.dryRun");
    ASSERT_TRUE(masterZone && clipZone && dryRun);
    int panels = 0;
    m.desktop().openPanel = [&](bool, const QString&) {
        ++panels;
        return std::optional<std::vector<fs::path>>();
    };
    const size_t masters = m.masterURLs().size();
    const size_t clips = m.clips().size();

    // Each analysis is held as its clips start, until the case has been checked.
    const auto gate = std::make_shared<test::Gate>();
    const auto releaseGate = qScopeGuard([gate] { gate->open(); });
    m.setClipVerdictHookForTesting([gate](const ClipResult&) {
        gate->wait();
    });

    struct Case {
        const char* what;
        QWidget* control;
        QWidget* rest;
    };
    const std::vector<Case> cases = {
        {"the master zone's Add", named<QWidget>(*masterZone, "DropZone.addButton"), masterZone},
        {"the master zone's Clear", named<QWidget>(*masterZone, "DropZone.clearButton"), masterZone},
        {"the clip zone's Add", named<QWidget>(*clipZone, "DropZone.addButton"), clipZone},
        {"the clip zone's Clear", named<QWidget>(*clipZone, "DropZone.clearButton"), clipZone},
        {"the settings button", named<QWidget>(view, "ContentView.settingsButton"), &view},
    };
    size_t cancelledRuns = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(c.control);
        gate->close();
        ASSERT_TRUE(tabTo(window, c.control));
        pressKey(window, Qt::Key_R, Qt::ControlModifier);
        ASSERT_EQ(m.phase(), Phase::analyzing);
        EXPECT_FALSE(c.control->isEnabled());
        EXPECT_EQ(QApplication::focusWidget(), c.rest) << "not on "
            << (QApplication::focusWidget() ? QApplication::focusWidget()->objectName().toStdString() : "nothing");
        pressKey(window, Qt::Key_Space);
        EXPECT_FALSE(m.dryRun()) << "Space during the analysis turned Dry run";
        EXPECT_EQ(panels, 0) << "Space opened a file panel";
        EXPECT_FALSE(view.settingsSheet()) << "Space opened the settings";
        EXPECT_EQ(test::countLines(m, QStringLiteral("Cancelled")), cancelledRuns) << "Space pressed Cancel";
        EXPECT_EQ(m.masterURLs().size(), masters);
        EXPECT_EQ(m.clips().size(), clips);

        // The run ends; the next case starts from a window at rest.
        m.cancel();
        ++cancelledRuns;
        gate->open();
        ASSERT_TRUE(test::waitUntil([&] { return m.phase() == Phase::analyzed; }, 60s));
        settle();
        m.setDryRun(false);
        panels = 0;
        if (QWidget* sheet = view.settingsSheet())
            sheet->close();
        settle();
    }
}

// ---- Every alert of the program ----

// What an alert showed when it opened and how it ended.
struct AlertOutcome {
    bool opened = false;
    QString title;
    std::vector<QString> prominent; // the titles of the buttons drawn as the default
    QString ringed;                 // the button with the keyboard's ring when it opened
    QString defaultButton;
    int result = -100;              // QDialog::finished
};

enum class AlertAnswer { returnKey, clickRinged, escapeKey };

// Opens an alert with `open` (which may return only once the alert has
// closed), looks at it once it is the active window, then answers it.
AlertOutcome throughAlert(const std::function<void()>& open, AlertAnswer answer)
{
    AlertOutcome outcome;
    bool ended = false;
    QPointer<Alert> seen;
    QTimer look;
    look.setInterval(5);
    // An alert that never becomes the active window must not hold the test in its own loop.
    const auto deadline = std::chrono::steady_clock::now() + 15s;
    QObject::connect(&look, &QTimer::timeout, [&] {
        auto* alert = qobject_cast<Alert*>(QApplication::activeModalWidget());
        if (seen || !alert)
            return;
        if (!alert->isActiveWindow()) {
            if (std::chrono::steady_clock::now() > deadline)
                alert->done(-60);
            return;
        }
        seen = alert;
        look.stop();
        outcome.opened = true;
        outcome.title = alert->title();
        for (BigButton* button : alert->findChildren<BigButton*>()) {
            if (button->buttonStyle().prominent)
                outcome.prominent.push_back(button->label().title);
            if (button->hasKeyboardFocus())
                outcome.ringed = button->label().title;
        }
        if (alert->defaultButton())
            outcome.defaultButton = alert->defaultButton()->label().title;
        QObject::connect(alert, &QDialog::finished, [&](int result) {
            outcome.result = result;
            ended = true;
        });
        QWidget* focus = QApplication::focusWidget();
        switch (answer) {
        case AlertAnswer::returnKey:
            QTest::keyClick(focus ? focus : alert, Qt::Key_Return);
            break;
        case AlertAnswer::escapeKey:
            QTest::keyClick(focus ? focus : alert, Qt::Key_Escape);
            break;
        case AlertAnswer::clickRinged:
            if (auto* ringed = qobject_cast<BigButton*>(focus); ringed && ringed->hasKeyboardFocus())
                QTest::mouseClick(ringed, Qt::LeftButton);
            break;
        }
        // An answer that did not end it must not hold the test.
        if (!ended && alert->isVisible())
            alert->done(-50);
    });
    look.start();
    open();
    test::waitUntil([&] { return ended; }, 15s);
    look.stop();
    return outcome;
}

// A feed that offers version 9.0 with a web page.
QByteArray feedOfferingANewVersion()
{
    return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
           "<rss version=\"2.0\" xmlns:sparkle=\"http://www.andymatuschak.org/xml-namespaces/sparkle\">\n"
           "<channel><item><title>Kestrelon 9.0</title><link>https://example.org/kestrelon/9.0</link>"
           "<sparkle:version>9.0</sparkle:version></item></channel></rss>\n";
}

// In every alert the program shows (About, both update notices, the session
// window's questions and notices, the stamp window's two confirmations) the
// one button drawn as the default (filled) opens with the keyboard's ring,
// Return ends the alert as a click on it does, and Escape ends it as
// Cancel does, never as the default.
TEST_F(StampWindowTest, InEveryAlertReturnPressesTheButtonThatLooksLikeTheDefaultAndEscapeCancels)
{
    test::FeedServer feed;
    feed.setAnswer(feedOfferingANewVersion());
    qunsetenv("QV_UPDATE_FEED");
    RunningApp running;
    ASSERT_TRUE(running.started());
    MainWindow& window = running.window();
    AppModel& m = running.model();
    SessionModel& session = running.session();
    activateStampWindow(window);
    const auto sessionAlert = [&](SessionModel::Alert alert) {
        return [&session, alert] { session.desktop().alert(alert); };
    };

    struct Case {
        const char* what;
        std::function<void()> open;
        QString defaultButton;
    };
    const std::vector<Case> cases = {
        {"About", [&] { action(window, "Help.about")->trigger(); }, QStringLiteral("OK")},
        {"no update feed", [&] { action(window, "Help.checkForUpdates")->trigger(); }, QStringLiteral("OK")},
        {"a new version",
         [&] {
             qputenv("QV_UPDATE_FEED", feed.address().toUtf8());
             action(window, "Help.checkForUpdates")->trigger();
             qunsetenv("QV_UPDATE_FEED");
         },
         QStringLiteral("Open Page")},
        {"the session's question before replacing a report",
         sessionAlert({QStringLiteral("Replace “Shoot - synced.txt”?"), QStringLiteral("Replacing it loses what it holds."),
                       {QStringLiteral("Replace"), QStringLiteral("Cancel")}}),
         QStringLiteral("Replace")},
        {"the session's confirmation before sending",
         sessionAlert({QStringLiteral("Add the timeline to “Shoot”?"), QStringLiteral("It is added as a new timeline."),
                       {QStringLiteral("Add to Resolve"), QStringLiteral("Cancel")}}),
         QStringLiteral("Add to Resolve")},
        {"the session's steps in Resolve",
         sessionAlert({QStringLiteral("Bring the timeline in from DaVinci Resolve"), QStringLiteral("The steps."),
                       {QStringLiteral("OK")}}),
         QStringLiteral("OK")},
        {"the stamp confirmation", [&] { m.setShowConfirmStamp(true); }, QStringLiteral("Stamp Timecode")},
        {"the restore confirmation", [&] { m.setShowConfirmRestore(true); }, QStringLiteral("Restore Originals")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const AlertOutcome byReturn = throughAlert(c.open, AlertAnswer::returnKey);
        ASSERT_TRUE(byReturn.opened);
        EXPECT_EQ(byReturn.defaultButton, c.defaultButton);
        EXPECT_EQ(byReturn.prominent, std::vector<QString>{c.defaultButton}) << "one button looks like the default";
        EXPECT_EQ(byReturn.ringed, c.defaultButton) << "it has the ring when the alert opens";
        const AlertOutcome byClick = throughAlert(c.open, AlertAnswer::clickRinged);
        ASSERT_TRUE(byClick.opened);
        EXPECT_EQ(byReturn.result, byClick.result) << "Return is a click on it";
        EXPECT_NE(byClick.result, QDialog::Rejected);
        const AlertOutcome byEscape = throughAlert(c.open, AlertAnswer::escapeKey);
        ASSERT_TRUE(byEscape.opened);
        EXPECT_EQ(byEscape.result, QDialog::Rejected) << "Escape cancels";
        activateStampWindow(window);
    }
    EXPECT_FALSE(m.showConfirmStamp());
    EXPECT_FALSE(m.showConfirmRestore());
}

// ---- The Dry run switch during an analysis ----

// Dry run can be turned while an analysis waits or runs, but nothing in the
// bar moves meanwhile: Cancel stays where the user aims at it. Stamp keeps
// its place when it goes, and one that comes back waits for the end.
TEST_F(StampWindowTest, TurningDryRunWhileAnAnalysisWaitsOrRunsLeavesCancelWhereItIs)
{
    RunningApp running;
    ASSERT_TRUE(running.started());
    MainWindow& window = running.window();
    AppModel& m = running.model();
    m.add({test::smallShoot().shoot.master}, true);
    ASSERT_TRUE(test::waitUntil([&] { return !m.isBusy(); }, 30s));
    ContentView& view = stampView(window);
    auto* bar = named<ActionBar>(view, "ActionBar");
    auto* dryRun = named<ToggleSwitch>(view, "ContentView.dryRun");
    BigButton* cancel = barButton(window, "ActionBar.cancelButton");
    BigButton* stamp = barButton(window, "ActionBar.stampButton");
    ASSERT_TRUE(bar && dryRun && cancel && stamp);
    // The bar as the model stands, laid out at once (a step inside the analysis cannot wait for the loop).
    const auto barNow = [&] {
        bar->refresh();
        bar->layout()->activate();
        return cancel->geometry();
    };

    // Round one: Stamp in the bar when Analyse is pressed; the analysis waits
    // for a clip being read, then runs.
    QRect waiting;
    QRect running1;
    bool turnedWhileRunning = false;
    bool stampWhileOn = true;
    QObject::connect(&m, &AppModel::clipChanged, &window, [&] {
        if (turnedWhileRunning || m.phase() != Phase::analyzing)
            return;
        turnedWhileRunning = true;
        running1 = barNow();
        QTest::mouseClick(dryRun, Qt::LeftButton);
        EXPECT_EQ(barNow(), running1) << "Dry run on while the analysis runs";
        stampWhileOn = stamp->isVisibleTo(bar);
        EXPECT_EQ(bar->childAt(running1.center()), cancel) << "a click aimed at Cancel lands on it";
        QTest::mouseClick(dryRun, Qt::LeftButton);
        EXPECT_EQ(barNow(), running1) << "Dry run off again";
    });
    {
        ProbeGate gate(m, {"X002.mp4"});
        m.desktop().openPanel = [&](bool, const QString&) { return std::optional(test::smallShootClips()); };
        action(window, "File.addCameraClips")->trigger();
        settle();
        click(barButton(window, "ActionBar.analyseButton"));
        ASSERT_TRUE(m.isAnalysisQueued());
        waiting = barNow();
        ASSERT_TRUE(cancel->isVisible());
        click(dryRun);
        ASSERT_TRUE(m.dryRun());
        EXPECT_EQ(barNow(), waiting) << "Dry run on while the analysis waits";
        EXPECT_FALSE(stamp->isVisible()) << "the Stamp button goes, its place stays";
        click(dryRun);
        ASSERT_FALSE(m.dryRun());
        EXPECT_EQ(barNow(), waiting);
        EXPECT_TRUE(stamp->isVisible());
    }
    ASSERT_TRUE(test::waitUntil([&] { return m.phase() == Phase::analyzed; }, 60s));
    settle();
    ASSERT_TRUE(turnedWhileRunning);
    EXPECT_EQ(running1, waiting) << "\"Waiting for Clips…\" went and Cancel stayed";
    EXPECT_FALSE(stampWhileOn);
    EXPECT_TRUE(stamp->isVisible());

    // Round two: Dry run on when Analyse Again is pressed; turned off while
    // the analysis runs, the Stamp button comes back once it has ended.
    click(dryRun);
    ASSERT_TRUE(m.dryRun());
    bool turnedOff = false;
    bool stampWhileOff = true;
    QRect before;
    QObject::disconnect(&m, &AppModel::clipChanged, &window, nullptr);
    QObject::connect(&m, &AppModel::clipChanged, &window, [&] {
        if (turnedOff || m.phase() != Phase::analyzing)
            return;
        turnedOff = true;
        before = barNow();
        QTest::mouseClick(dryRun, Qt::LeftButton);
        EXPECT_EQ(barNow(), before) << "Dry run off while the analysis runs";
        stampWhileOff = stamp->isVisibleTo(bar);
    });
    click(barButton(window, "ActionBar.analyseButton"));
    ASSERT_TRUE(test::waitUntil([&] { return m.phase() == Phase::analyzed; }, 60s));
    settle();
    ASSERT_TRUE(turnedOff);
    EXPECT_FALSE(m.dryRun());
    EXPECT_FALSE(stampWhileOff) << "it could not be pressed before the end";
    EXPECT_TRUE(stamp->isVisible());
    EXPECT_TRUE(stamp->isEnabled());
}

// ---- The status card at the smallest size ----

// Whether all of `widget` lies in the part of the scroller's column on show.
bool wholeInView(const CardScroller& scroller, const QWidget& widget)
{
    const QRect inViewport(widget.mapTo(scroller.viewport(), QPoint(0, 0)), widget.size());
    return scroller.viewport()->rect().contains(inViewport);
}

// The least the column must be scrolled for all of `card` to show: the cards above it stay in view as far as they can.
int leastScrollFor(const CardScroller& scroller, const QWidget& card)
{
    const int bottom = card.mapTo(scroller.widget(), QPoint(0, card.height())).y();
    return std::max(0, bottom - scroller.viewport()->height());
}

// At the smallest size, with the master strip and the table, and with the
// log pane open as well, the status card and its issue lines are in view;
// the cards above it may scroll.
TEST_F(StampWindowTest, AtTheSmallestSizeTheStatusCardAndItsIssueLinesAreInView)
{
    RunningApp running;
    ASSERT_TRUE(running.started());
    MainWindow& window = running.window();
    addAndAnalyse(running);
    window.resize(MainWindow::kMinimumWidth, MainWindow::kMinimumHeight + window.menuBar()->height());
    test::runEventsFor(100ms);
    settle();
    ContentView& view = stampView(window);
    auto* scroller = named<CardScroller>(view, "ContentView.scroller");
    auto* status = named<StatusPanel>(view, "StatusPanel");
    ASSERT_TRUE(scroller && status);
    ASSERT_FALSE(status->issues().empty()) << "the shoot's clip without sound and its stranger";
    ASSERT_TRUE(named<QWidget>(view, "MasterStrip")->isVisible());
    ASSERT_TRUE(named<QWidget>(view, "ResultsTable")->isVisible());
    ASSERT_GT(scroller->widget()->height(), scroller->viewport()->height()) << "the cards do not all fit";

    const auto issueLinesInView = [&] {
        int shown = 0;
        for (const ClampedLabel* line : status->findChildren<const ClampedLabel*>(QStringLiteral("StatusPanel.issueText")))
            if (line->isVisibleTo(status)) {
                ++shown;
                EXPECT_TRUE(wholeInView(*scroller, *line)) << line->text().toStdString();
            }
        return shown;
    };
    EXPECT_TRUE(wholeInView(*scroller, *status));
    EXPECT_EQ(issueLinesInView(), int(status->issues().size()));
    EXPECT_EQ(scroller->verticalScrollBar()->value(), leastScrollFor(*scroller, *status));
    test::savePicture(window, QStringLiteral("stamp_window_smallest_with_issues"));

    // The user scrolls the strip into view; the next change of the card brings it back.
    scroller->verticalScrollBar()->setValue(scroller->verticalScrollBar()->maximum());
    click(named<QWidget>(view, "ActionBar.logToggle"));
    ASSERT_TRUE(view.logView());
    test::runEventsFor(50ms);
    settle();
    EXPECT_TRUE(wholeInView(*scroller, *status)) << "with the log pane open";
    EXPECT_EQ(issueLinesInView(), int(status->issues().size()));
    EXPECT_EQ(scroller->verticalScrollBar()->value(), leastScrollFor(*scroller, *status))
        << "no further than the card needs";

    // Closed again: more room, and the cards above come back into view.
    click(named<QWidget>(view, "ActionBar.logToggle"));
    test::runEventsFor(50ms);
    settle();
    EXPECT_TRUE(wholeInView(*scroller, *status));
    EXPECT_EQ(scroller->verticalScrollBar()->value(), leastScrollFor(*scroller, *status));
    test::savePicture(window, QStringLiteral("stamp_window_smallest_with_issues_and_log"));
}

// ---- The window with 40 clips ----

// Forty rows as an analysis leaves them: every state, clips of a minute and
// more, long names and notes.
std::vector<ClipResult> fortyRows(const fs::path& folder)
{
    std::vector<ClipResult> rows;
    const Status states[] = {Status::matched, Status::matched, Status::matched, Status::low,
                             Status::noMatch, Status::stamped, Status::waiting, Status::failed};
    for (int i = 0; i < 40; ++i) {
        const std::string camera = "Cam" + std::to_string(1 + i % 4);
        std::string name = "C" + std::to_string(1000 + i) + (i % 2 ? ".MOV" : ".MP4");
        if (i == 7)
            name = "A very long clip name from the second camera card 0042.MP4";
        ClipResult row(folder / camera / name);
        row.status = states[i % 8];
        row.rate = i % 3 == 0 ? FrameRate{24000, 1001} : FrameRate{25, 1};
        row.duration = 20 + (i * 37) % 80; // up to 1 min 39 s
        row.existingTC = "07:0" + std::to_string(i % 10) + ":12:00";
        if (row.status != Status::waiting && row.status != Status::failed) {
            row.proposed = Timecode{900000 + i * 1500, FrameRate{25, 1}, false};
            row.confidence = row.status == Status::matched || row.status == Status::stamped ? 0.9 : 0.3;
            row.master = "T00" + std::to_string(1 + i % 3);
            row.offsetInMaster = 4.0 + i * 12.5;
            row.driftPPM = i % 5 == 0 ? -0.3 : 58.0 - i;
            row.agreeing = 5;
            row.windows = 6;
            row.psr = 3.1;
            row.selected = row.status == Status::matched;
        }
        if (row.status == Status::stamped)
            row.verified = true;
        if (row.status == Status::low)
            row.note = "Only 2 of 6 audio windows agree; check the clip by ear before stamping it";
        if (row.status == Status::noMatch)
            row.note = "No place in the master audio sounds like this clip";
        if (row.status == Status::failed)
            row.note = "No audio track to match";
        rows.push_back(row);
    }
    return rows;
}

TEST_F(StampWindowTest, FortyClipsAtTheSmallestAndALargeSize)
{
    RunningApp running;
    ASSERT_TRUE(running.started());
    MainWindow& window = running.window();
    AppModel& m = running.model();
    m.add({test::smallShoot().shoot.master}, true);
    const std::vector<ClipResult> rows = fortyRows(dir.path());
    std::vector<fs::path> files;
    for (const ClipResult& row : rows) {
        test::touch(row.id);
        files.push_back(row.id);
    }
    m.add(files, false);
    ASSERT_TRUE(test::waitUntil([&] { return !m.isProbing() && !m.isBusy(); }, 30s));
    for (const ClipResult& row : rows)
        m.replaceClip(row);
    settle();

    ContentView& view = stampView(window);
    auto* scroller = named<CardScroller>(view, "ContentView.scroller");
    auto* results = named<ResultsTable>(view, "ResultsTable");
    QTableView& table = results->table();
    struct Size {
        const char* picture;
        QSize content;
    };
    for (const Size& size : {Size{"stamp_window_40_clips_1100x760", {1100, 760}},
                             Size{"stamp_window_40_clips_1600x1000", {1600, 1000}}}) {
        SCOPED_TRACE(size.picture);
        window.resize(size.content.width(), size.content.height() + window.menuBar()->height());
        test::runEventsFor(100ms);
        ASSERT_EQ(window.centralWidget()->size(), size.content);
        test::savePicture(window, QString::fromLatin1(size.picture));

        // Rows in view, moved by the table's own scroll bar, which sits in no
        // other scrolling area.
        const int rowsInView = table.viewport()->height() / ResultsTable::kRowHeight;
        EXPECT_GE(rowsInView, 3);
        EXPECT_GT(table.verticalScrollBar()->maximum(), 0);
        EXPECT_FALSE(scroller->isAncestorOf(&table));
        const QRect tableOnScreen(table.mapTo(&window, QPoint(0, 0)), table.size());
        EXPECT_TRUE(window.rect().contains(tableOnScreen)) << "the whole table is in the window";
        // And all the status card says: eight findings and the line that counts the rest.
        auto* status = named<StatusPanel>(view, "StatusPanel");
        ASSERT_GT(status->issues().size(), 8u);
        EXPECT_TRUE(wholeInView(*scroller, *status));

        // The columns fill the table's width exactly; a length, a rate, a start
        // timecode and a drift are never cut, whatever the row.
        QHeaderView* header = table.horizontalHeader();
        EXPECT_EQ(header->length(), table.viewport()->width());
        for (int r = 0; r < table.model()->rowCount(); ++r)
            for (Column c : {ResultsModel::statusColumn, ResultsModel::fpsColumn, ResultsModel::lengthColumn,
                             ResultsModel::startTCColumn, ResultsModel::driftColumn}) {
                const QModelIndex index = table.model()->index(r, c);
                const QRect cell(header->sectionViewportPosition(c), 0, header->sectionSize(c), 36);
                EXPECT_TRUE(ResultsDelegate::hoverText(cell, index).isEmpty())
                    << index.data().toString().toStdString() << " is cut";
            }
    }

    // At the smallest size a long name is cut, and shows whole on hover.
    window.resize(1100, 760 + window.menuBar()->height());
    test::runEventsFor(100ms);
    const QAbstractItemModel& proxy = *table.model();
    int longRow = -1;
    for (int r = 0; r < proxy.rowCount(); ++r)
        if (proxy.index(r, ResultsModel::fileColumn).data().toString().startsWith(QStringLiteral("A very long")))
            longRow = r;
    ASSERT_GE(longRow, 0);
    const QModelIndex file = proxy.index(longRow, ResultsModel::fileColumn);
    table.scrollTo(file);
    settle();
    const QRect cell = table.visualRect(file);
    QHelpEvent hover(QEvent::ToolTip, cell.center(), table.viewport()->mapToGlobal(cell.center()));
    QApplication::sendEvent(table.viewport(), &hover);
    EXPECT_EQ(QToolTip::text(), QStringLiteral("A very long clip name from the second camera card 0042.MP4\nCam4"));
    QToolTip::hideText();
}

} // namespace
} // namespace kn
