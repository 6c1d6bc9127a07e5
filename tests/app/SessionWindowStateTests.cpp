// The session window's state as the program builds it, driven as a user
// drives it: keys pressed after Sync or Send land nowhere, nothing replaces
// the result or the saved file while a send is under way, a drop followed at
// once by Sync is in the sync, a read that fails is logged and the next
// drop goes on, long status texts are cut only at their end, and the track
// badge of the five thousandth recording is whole. Pictures of the action bar
// and of the badges go into <build>/pictures.

#include <condition_variable>
#include <mutex>
#include <stdexcept>

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QFontMetrics>
#include <QLineEdit>
#include <QMenuBar>
#include <QLabel>
#include <QMimeData>
#include <QRegularExpression>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QUrl>

#include "AppHarness.h"
#include "FakeResolve.h"
#include "WindowDriving.h"
#include "app/MainWindow.h"
#include "session/model/IntakeScan.h"
#include "session/model/SessionModel.h"
#include "session/resolve/ResolveHandoff.h"
#include "session/sync/SyncCancelled.h"
#include "session/views/AudioRow.h"
#include "session/views/AudioSection.h"
#include "session/views/NameField.h"
#include "session/views/RowList.h"
#include "session/views/SessionLog.h"
#include "session/views/SessionView.h"
#include "session/views/SymbolLabel.h"
#include "support/Process.h"
#include "support/WavWriter.h"
#include "support/qt/EventLoop.h"
#include "ui/style/Animations.h"
#include "ui/widgets/ClampedLabel.h"
#include "ui/widgets/CoalescedCall.h"

namespace kn {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::named;

// Holds whatever waits on it until it is opened; opened at the latest when
// it goes, so that no worker of the model is left waiting.
class Gate {
public:
    ~Gate() { open(); }
    void open()
    {
        {
            std::lock_guard hold(lock_);
            open_ = true;
        }
        changed_.notify_all();
    }
    // Waits until opened; false when `stop` came first.
    bool wait(const std::atomic<bool>* stop = nullptr)
    {
        std::unique_lock hold(lock_);
        while (!open_) {
            if (stop && stop->load())
                return false;
            changed_.wait_for(hold, 20ms);
        }
        return true;
    }

private:
    std::mutex lock_;
    std::condition_variable changed_;
    bool open_ = false;
};

// A sync that runs until its gate opens (then gives FixedSync's result) or it
// is cancelled.
class GatedSync : public SyncRun {
public:
    explicit GatedSync(std::shared_ptr<Gate> gate) : gate_(std::move(gate)) {}
    SessionResult run() override
    {
        if (!gate_->wait(&cancelled_))
            throw SyncCancelled();
        return test::FixedSync().run();
    }
    void cancel() override { cancelled_ = true; }

private:
    std::shared_ptr<Gate> gate_;
    std::atomic<bool> cancelled_ = false;
};

struct WindowState : ::testing::Test {
    void SetUp() override
    {
        Animations::setEnabled(false);
        test::clearUserFiles();
        running = std::make_unique<test::RunningApp>();
        ASSERT_TRUE(running->started());
        window().activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window()));
        session().resolveRoute().run = fake.options();
        // Resolve has run for this user: the menu route is open.
        fs::create_directories(ResolveBridge::userPlaces().resolveFolder());
        fs::create_directories(dir / "Out");
        answers.typedName = test::qPath(dir / "Out" / "Day 1 - synced.otio");
        // Every sync is recorded, and gives its result at once.
        session().setSyncFactory([this](SyncSetup setup) -> std::shared_ptr<SyncRun> {
            setups.push_back(std::move(setup));
            return std::make_shared<test::FixedSync>();
        });
        shoot = test::makeTinyShoot(dir / "Shoot");
    }
    void TearDown() override
    {
        // A worker that waits on the gate must end before the model can.
        intakeGate.open();
        if (running && session().sending())
            session().cancelSend();
        running.reset();
        test::clearUserFiles();
    }

    SessionModel& session() { return running->session(); }
    MainWindow& window() { return running->window(); }
    SessionView& view() { return *window().findChild<SessionView*>(QStringLiteral("SessionView")); }
    QWidget& bar() { return *named<QWidget>(window(), "SessionView.actionBar"); }

    // Lets the window catch up with the model.
    static void settle()
    {
        test::waitUntil([] { return CoalescedCall::pendingCalls() == 0; }, 5s);
        test::processEvents();
    }

    // A click of the mouse on the control, once the window shows it usable:
    // it takes the keyboard focus as a real click does.
    void press(const char* name)
    {
        auto* button = named<QAbstractButton>(window(), name);
        ASSERT_TRUE(button);
        ASSERT_TRUE(test::waitUntil([&] { return button->isVisible() && button->isEnabled(); }, 5s)) << name;
        QTest::mouseClick(button, Qt::LeftButton);
    }
    bool usable(const char* name) { return named<QWidget>(window(), name)->isEnabled(); }

    // Keys typed as the keyboard types them: into whatever holds the focus.
    void type(const QString& keys)
    {
        QWidget* focus = QApplication::focusWidget();
        ASSERT_TRUE(focus) << "nothing holds the keyboard focus";
        QTest::keyClicks(focus, keys);
        settle();
    }

    // A drop of these files and folders on the window, as the file manager
    // makes one; whether the window took it.
    bool drop(const std::vector<fs::path>& paths)
    {
        QMimeData data;
        QList<QUrl> urls;
        for (const fs::path& path : paths)
            urls << QUrl::fromLocalFile(test::qPath(path));
        data.setUrls(urls);
        const QPoint at = view().rect().center();
        QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&view(), &enter);
        QDragMoveEvent move(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&view(), &move);
        QDropEvent dropped(QPointF(at), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&view(), &dropped);
        return dropped.isAccepted();
    }

    // Reads every intake only once the gate opens.
    void holdIntakes()
    {
        session().setIntakeReader([this](const std::vector<fs::path>& given, AudioHeaderCache& headers,
                                          const std::atomic<bool>* stop) {
            intakeGate.wait(stop);
            return IntakeScan::read(given, headers, stop);
        });
    }

    QString statusLine()
    {
        settle();
        auto* line = named<SymbolLabel>(window(), "SessionView.statusLine");
        return line && line->isVisible() ? line->text() : QString();
    }

    test::TempDir dir;
    test::FakeResolve fake;
    test::TinyShoot shoot;
    std::vector<SyncSetup> setups;
    Gate intakeGate;
    std::unique_ptr<test::RunningApp> running;
    test::ModalAnswers answers;
};

TEST_F(WindowState, KeysPressedAfterSyncOrSendRenameNothingAndTheResultStays)
{
    auto syncGate = std::make_shared<Gate>();
    session().setSyncFactory([&](SyncSetup setup) -> std::shared_ptr<SyncRun> {
        setups.push_back(std::move(setup));
        return std::make_shared<GatedSync>(syncGate);
    });
    session().add({shoot.folder});
    settle();
    const auto names = [&] {
        return QStringList{session().name(), QString::fromStdString(session().masters().at(0).name),
                           QString::fromStdString(session().cameras().at(0).name)};
    };
    const QStringList before = names();

    // Sync goes while the sync runs: the bar keeps the focus, the keys do nothing.
    ASSERT_NO_FATAL_FAILURE(press("SessionView.syncButton"));
    ASSERT_EQ(session().phase(), SessionModel::Phase::running);
    settle();
    EXPECT_EQ(QApplication::focusWidget(), &bar());
    ASSERT_NO_FATAL_FAILURE(type(QStringLiteral("x")));
    EXPECT_EQ(names(), before) << "typed while the sync ran";

    // The result arrives; keys pressed then keep it.
    syncGate->open();
    ASSERT_TRUE(answers.waitFor([&] { return session().phase() == SessionModel::Phase::done; }, 20s));
    settle();
    ASSERT_NO_FATAL_FAILURE(type(QStringLiteral("y")));
    EXPECT_EQ(session().phase(), SessionModel::Phase::done);
    EXPECT_TRUE(session().result());
    EXPECT_EQ(names(), before);

    // Send saves first, then stays under way (Resolve never answers): the
    // disabled Send keeps no focus to hand on.
    fake.scenario["hang"] = true;
    fake.writeScenario();
    ASSERT_NO_FATAL_FAILURE(press("SessionView.sendButton"));
    ASSERT_TRUE(answers.waitFor([&] { return session().sending(); }));
    settle();
    EXPECT_FALSE(usable("SessionView.sendButton"));
    // The desktop gives the window back its focus once the save panel has
    // closed (the offscreen platform does not).
    window().activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window()));
    EXPECT_EQ(QApplication::focusWidget(), &bar());
    ASSERT_NO_FATAL_FAILURE(type(QStringLiteral("z")));
    EXPECT_TRUE(session().result());
    EXPECT_TRUE(session().savedTo());
    EXPECT_EQ(names(), before);
}

TEST_F(WindowState, WhileASendRunsNothingReplacesWhatIsSentOrTheFileItImports)
{
    session().add({shoot.folder});
    ASSERT_NO_FATAL_FAILURE(press("SessionView.syncButton"));
    ASSERT_TRUE(answers.waitFor([&] { return session().phase() == SessionModel::Phase::done; }, 20s));
    fake.scenario["hang"] = true;
    fake.writeScenario();
    ASSERT_NO_FATAL_FAILURE(press("SessionView.sendButton"));
    ASSERT_TRUE(answers.waitFor([&] { return session().sending(); }));
    ASSERT_EQ(answers.panels, 1);
    const SessionResult sent = *session().result();
    const fs::path saved = *session().savedTo();
    const std::string savedText = test::readAll(saved);
    ASSERT_FALSE(savedText.empty());
    settle();

    // The commands that would make a new result or a new file wait.
    for (const char* name : {"SessionView.syncButton", "SessionView.saveButton", "SessionView.sendButton",
                             "SessionView.addButton", "SessionView.clearButton", "SessionView.clockPicker"})
        EXPECT_FALSE(usable(name)) << name;
    EXPECT_EQ(statusLine(), QStringLiteral("Working with DaVinci Resolve…"));
    // The rows too: a rename, a move, a removal or a track would change the
    // session under the result being sent.
    const auto rows = window().findChildren<QWidget*>(QRegularExpression(QStringLiteral("^SessionView\\.(audio|camera)Row$")));
    ASSERT_FALSE(rows.empty());
    for (const QWidget* row : rows) {
        for (const QAbstractButton* button : row->findChildren<QAbstractButton*>())
            EXPECT_FALSE(button->isEnabled()) << button->objectName().toStdString();
        for (const QLineEdit* name : row->findChildren<QLineEdit*>())
            EXPECT_TRUE(name->isReadOnly()) << name->text().toStdString();
    }

    // Also for a click quicker than the window, a drop, and an edit.
    session().startSync();
    session().saveTimeline(true);
    EXPECT_FALSE(drop({shoot.folder / "CamA"}));
    session().setSteadyFirst(false);
    EXPECT_EQ(session().phase(), SessionModel::Phase::done);
    EXPECT_EQ(session().result(), sent);
    EXPECT_EQ(session().savedTo(), saved);
    EXPECT_EQ(answers.panels, 1) << "no save panel";
    EXPECT_EQ(test::readAll(saved), savedText);
    EXPECT_EQ(setups.size(), 1u);

    // Once the send ends, all of it is there again.
    session().cancelSend();
    settle();
    for (const char* name : {"SessionView.syncButton", "SessionView.saveButton", "SessionView.sendButton",
                             "SessionView.addButton", "SessionView.clearButton"})
        EXPECT_TRUE(usable(name)) << name;
}

TEST_F(WindowState, ADropFollowedAtOnceBySyncIsInTheSync)
{
    test::touch(dir / "Shoot" / "CamB" / "B001.mov");
    session().add({shoot.folder / "Sound", shoot.folder / "CamA"});
    settle();
    ASSERT_TRUE(usable("SessionView.syncButton"));
    holdIntakes();

    // The second camera is dropped and Sync clicked before the window has
    // caught up: the sync does not go without it.
    ASSERT_TRUE(drop({shoot.folder / "CamB"}));
    named<QAbstractButton>(window(), "SessionView.syncButton")->click();
    EXPECT_NE(session().phase(), SessionModel::Phase::running);
    EXPECT_TRUE(setups.empty());
    // The window says why Sync waits.
    EXPECT_EQ(statusLine(), QStringLiteral("Reading 1 folder…"));
    EXPECT_FALSE(usable("SessionView.syncButton"));

    intakeGate.open();
    ASSERT_TRUE(answers.waitFor([&] { return !session().isTakingIn(); }, 10s));
    ASSERT_NO_FATAL_FAILURE(press("SessionView.syncButton"));
    ASSERT_EQ(setups.size(), 1u);
    std::vector<std::string> cameras;
    for (const SessionCamera& camera : setups[0].cameras)
        cameras.push_back(camera.name);
    EXPECT_EQ(cameras, (std::vector<std::string>{"CamA", "CamB"}));
    EXPECT_NE(statusLine(), QStringLiteral("Reading 1 folder…"));
}

TEST_F(WindowState, AReadThatFailsIsLoggedAndTheNextDropIsTakenIn)
{
    for (int i = 0; i < 40; ++i)
        session().appendLog(QStringLiteral("an earlier line %1").arg(i));
    fs::create_directories(dir / "Broken");
    session().setIntakeReader(
        [](const std::vector<fs::path>& given, AudioHeaderCache& headers, const std::atomic<bool>* stop) {
            for (const fs::path& path : given)
                if (path.filename() == "Broken")
                    throw std::runtime_error("the disk went away");
            return IntakeScan::read(given, headers, stop);
        });

    ASSERT_TRUE(drop({dir / "Broken"}));
    ASSERT_TRUE(drop({shoot.folder}));
    ASSERT_TRUE(answers.waitFor([&] { return !session().isTakingIn(); }, 10s)) << "the next drop waits for ever";
    EXPECT_EQ(session().masters().size(), 1u);
    EXPECT_EQ(session().cameras().size(), 1u);
    const std::vector<LogLine>& log = session().log();
    ASSERT_GE(log.size(), 2u);
    EXPECT_EQ(log.end()[-2].text, QStringLiteral("Could not read ") + test::qPath(dir / "Broken") +
                                      QStringLiteral(": the disk went away"));
    EXPECT_EQ(log.end()[-2].level, Issue::Severity::warning);
    EXPECT_EQ(log.back().text, QStringLiteral("Added 1 audio file(s) and 1 camera folder(s)"));

    // The log opens on what just happened.
    ASSERT_NO_FATAL_FAILURE(press("SessionView.logButton"));
    settle();
    SessionLog* pane = view().logPane();
    ASSERT_TRUE(pane);
    test::runEventsFor(50ms);
    const QScrollBar& scroll = *pane->verticalScrollBar();
    EXPECT_GT(scroll.maximum(), 0);
    EXPECT_EQ(scroll.value(), scroll.maximum());
    EXPECT_EQ(pane->textOfLine(pane->lineCount() - 1), log.back().text);
}

// The status line's text as shown: the start of the whole text, whole
// lines, cut once at its end when it does not fit, and whole on hover; every
// line inside the bar.
void expectReadable(const SymbolLabel& line, const QWidget& container, const QString& whole, const char* what)
{
    SCOPED_TRACE(what);
    ASSERT_TRUE(line.isVisible());
    EXPECT_EQ(line.text(), whole);
    const QStringList lines = line.shownLines();
    ASSERT_FALSE(lines.isEmpty());
    QString shown = lines.join(QLatin1Char(' '));
    if (shown != whole) {
        ASSERT_TRUE(shown.endsWith(QChar(0x2026))) << shown.toStdString();
        shown.chop(1);
        EXPECT_TRUE(whole.startsWith(shown.trimmed())) << shown.toStdString();
        EXPECT_EQ(line.toolTip(), whole);
    }
    const ClampedLabel& text = line.textLabel();
    const QFontMetrics metrics(text.font());
    EXPECT_LE(int(lines.size()) * metrics.lineSpacing() - metrics.leading(), text.height()) << "a line cut off";
    const QRect inBar(text.mapTo(&container, QPoint(0, 0)), text.size());
    EXPECT_TRUE(container.rect().contains(inBar)) << "outside the bar";
}

TEST_F(WindowState, LongStatusTextsAreCutOnlyAtTheirEndAtTheSmallestAndALargeSize)
{
    session().add({shoot.folder});
    ASSERT_NO_FATAL_FAILURE(press("SessionView.syncButton"));
    ASSERT_TRUE(answers.waitFor([&] { return session().phase() == SessionModel::Phase::done; }, 20s));
    answers.typedName = test::qPath(dir / "Out" / "Day 1 at the Old Mill - synced.otio");

    // Resolve cannot be reached from outside, and was never installed.
    fs::remove_all(ResolveBridge::userPlaces().resolveFolder());
    fake.scenario["noResolve"] = true;
    fake.writeScenario();
    ASSERT_NO_FATAL_FAILURE(press("SessionView.sendButton"));
    ASSERT_TRUE(answers.waitFor([&] { return !session().sending() && session().resolveStatus(); }));
    const QString notFound = QStringLiteral(
        "DaVinci Resolve was not found on this computer. Install it and open it once, then send again. Or use Save "
        "Timeline… and in Resolve choose File → Import → Timeline.");
    ASSERT_EQ(session().resolveStatus(), (SessionModel::ResolveStatus{notFound, false}));
    // Nothing is left behind for a Resolve installed later to import unasked.
    EXPECT_FALSE(fs::exists(ResolveBridge::userPlaces().handoffFolder / "job.json"));
    EXPECT_EQ(session().log().back().text, notFound) << "the whole text is in the log too";

    auto& container = *named<QWidget>(window(), "SessionView.actionBarContainer");
    auto& line = *named<SymbolLabel>(window(), "SessionView.statusLine");
    const int menu = window().menuBar()->height();
    for (const QSize size : {QSize(1100, 760), QSize(1600, 1000)}) {
        window().resize(size.width(), size.height() + menu);
        test::runEventsFor(100ms);
        settle();
        ASSERT_EQ(window().centralWidget()->size(), size);
        const QString at = QStringLiteral("%1x%2").arg(size.width()).arg(size.height());
        test::savePicture(container, QStringLiteral("session-bar-not-found-") + at);
        expectReadable(line, container, notFound, "not found");
        if (size.width() == 1100)
            test::savePicture(window(), QStringLiteral("session-window-not-found-") + at);
    }

    // A new result, saved under a long name.
    const fs::path saved = dir / "Out" / "Day 1 at the Old Mill, second camera unit, ceremony and speeches - "
                                         "synced.otio";
    answers.typedName = test::qPath(saved);
    ASSERT_NO_FATAL_FAILURE(press("SessionView.syncButton"));
    ASSERT_TRUE(answers.waitFor([&] { return session().result().has_value(); }, 20s));
    ASSERT_NO_FATAL_FAILURE(press("SessionView.saveButton"));
    ASSERT_TRUE(answers.waitFor([&] { return session().savedTo() == saved; }));
    const QString savedLine = QStringLiteral("Saved ") + test::qPath(saved.filename()) +
                              QStringLiteral(". Send it to Resolve, or in Resolve: File → Import → Timeline…");
    for (const QSize size : {QSize(1100, 760), QSize(1600, 1000)}) {
        window().resize(size.width(), size.height() + menu);
        test::runEventsFor(100ms);
        settle();
        const QString at = QStringLiteral("%1x%2").arg(size.width()).arg(size.height());
        test::savePicture(container, QStringLiteral("session-bar-saved-") + at);
        expectReadable(line, container, savedLine, "saved");
        // The file's name is never cut inside.
        EXPECT_TRUE(line.shownLines().join(QLatin1Char(' ')).startsWith(QStringLiteral("Saved Day 1 at the Old Mill, "
                                                                                       "second camera unit,")));
    }
}

TEST_F(WindowState, TheBadgeOfTheFiveThousandthRecordingIsWhole)
{
    // A long day of a small recorder: 5,000 takes without timecode, so every
    // one is audio to sync, numbered A1 to A5000.
    const fs::path sound = dir / "Sound";
    fs::create_directories(sound);
    test::WavDescription wav;
    wav.sampleRate = 8000;
    wav.frames = 80;
    for (int i = 1; i <= 5000; ++i)
        test::writeWav(sound / ("T" + std::to_string(i) + ".WAV"), wav);
    session().add({sound});
    const int menu = window().menuBar()->height();
    window().resize(1400, 900 + menu);
    settle();
    ASSERT_EQ(session().masters().size(), 5000u);

    AudioSection& toSync = view().audioToSyncSection();
    RowList& list = toSync.rowList();
    ASSERT_EQ(list.ids().size(), 5000u);
    QScrollArea& scroller = view().scroller();
    const int top = list.mapTo(scroller.widget(), list.rowRect(4999).topLeft()).y();
    scroller.verticalScrollBar()->setValue(top - scroller.viewport()->height() / 2);
    test::runEventsFor(100ms);
    settle();
    AudioRow* row = toSync.row(list.ids()[4999]);
    ASSERT_TRUE(row);
    EXPECT_EQ(row->nameField().text(), QStringLiteral("T5000"));
    QLabel& badge = row->badge();
    EXPECT_EQ(badge.text(), QStringLiteral("A5000"));
    EXPECT_GE(badge.contentsRect().width(), QFontMetrics(badge.font()).horizontalAdvance(badge.text()))
        << "the whole text fits its label";
    EXPECT_LE(badge.geometry().right(), row->nameField().geometry().left());
    for (AudioRow* made : toSync.rows())
        EXPECT_EQ(made->nameField().x(), row->nameField().x()) << "the names line up under each other";
    test::savePicture(*row, QStringLiteral("session-row-badge-A5000"));
    test::savePicture(window(), QStringLiteral("session-window-badge-A5000"));
}

} // namespace
} // namespace kn
