/*
 * Gives the application's tests their shared ground: emptied user files, the application run in
 * this process or as a separate one, and models held in a busy phase. The two held classes work
 * alike: a gate shared with the model blocks its work until `release` opens it, then `release`
 * waits for the phase to move on. Waiting goes through `waitUntil` on the test's thread, and
 * failures are mostly reported as non-fatal expectations, so a test goes on after them and has to
 * check results such as `started()` itself.
 */
#include "AppHarness.h"

#include <atomic>
#include <condition_variable>
#include <fstream>
#include <mutex>
#include <stdexcept>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QSettings>
#include <QSignalSpy>

#include "app/MainWindow.h"
#include "app/Migration.h"
#include "core/io/AppPaths.h"
#include "session/model/SessionModel.h"
#include "session/sync/SyncCancelled.h"
#include "stamp/model/AppModel.h"
#include "support/qt/EventLoop.h"

namespace kn::test {

namespace {

// Counts over the whole process and is not reset by clearUserFiles, so a test should compare the
// count before and after.
std::atomic<int> standInsMade = 0;

} // namespace

QString qPath(const fs::path& path)
{
    return QFile::decodeName(QByteArray::fromStdString(path.native()));
}

fs::path home()
{
    return AppPaths::homeFolder();
}

fs::path settingsFile()
{
    // QSettings names the file itself, so this follows whatever configuration folder it uses under
    // the test's environment.
    return QFile::encodeName(QSettings(QStringLiteral("Kestrelon"), QStringLiteral("Kestrelon")).fileName())
        .toStdString();
}

fs::path activityLog()
{
    return AppPaths::logsFolder() / "activity.log";
}

void clearUserFiles()
{
    {
        // Cleared through QSettings as well as on disk, because QSettings can keep a file's
        // contents in memory and share them between objects in one process. The block ends both
        // objects before the predecessor's file is removed, so neither can write it again
        // afterwards.
        QSettings ours(QStringLiteral("Kestrelon"), QStringLiteral("Kestrelon"));
        ours.clear();
        ours.sync();
        QSettings predecessor(Migration::predecessorSettingsFile(), QSettings::IniFormat);
        predecessor.clear();
        predecessor.sync();
    }
    std::error_code error;
    // The error_code overloads do not throw, and a file or folder that was never made is the usual
    // case here.
    fs::remove(QFile::encodeName(Migration::predecessorSettingsFile()).toStdString(), error);
    fs::remove_all(AppPaths::applicationSupportFolder(), error);
    fs::remove_all(AppPaths::logsFolder(), error);
    fs::remove_all(AppPaths::applicationSupportFolder("Dallowmere"), error);
    fs::remove_all(AppPaths::logsFolder("Dallowmere"), error);
    fs::remove_all(home() / ".local/share/DaVinciResolve", error);
}

QWidget* makeStandInSessionView(SessionModel&, QWidget* parent)
{
    auto* view = new QWidget(parent);
    view->setObjectName(QStringLiteral("SessionView"));
    ++standInsMade;
    return view;
}

int standInSessionViewsMade()
{
    return standInsMade;
}

// ---- The application in this process ----

RunningApp::RunningApp(const std::vector<fs::path>& files)
{
    // The real views of both workflows, as the program has them.
    app_ = std::make_unique<Application>(*qApp, Application::Options{});
    // Watches before `start`, so a window shown during that call is counted too.
    QSignalSpy shown(app_.get(), &Application::windowShown);
    // As the program gets them: the bytes of each name.
    QByteArrayList arguments{"kestrelon"};
    for (const fs::path& file : files)
        arguments << QByteArray::fromStdString(file.native());
    // A returned code means the application ended instead of staying up; `started_` then remains
    // false.
    const std::optional<int> code = app_->start(arguments);
    EXPECT_FALSE(code) << "the application ended at start with " << code.value_or(-1);
    if (code)
        return;
    started_ = waitUntil([&] { return shown.count() > 0; }, std::chrono::seconds(20));
    EXPECT_TRUE(started_) << "the window was not shown";
}

RunningApp::~RunningApp()
{
    // Goes first, so that the events handled below run with the application already gone.
    app_.reset();
    // Close what the application left behind (message boxes) before the next test.
    processEvents();
}

// ---- Busy models ----

struct HeldScan::Gate {
    std::mutex lock;
    std::condition_variable opened;
    bool open = false;
};

HeldScan::HeldScan(AppModel& model, const fs::path& folder) : model_(model), gate_(std::make_shared<Gate>())
{
    // The hook holds its own share of the gate and no pointer to this object. It has to be in
    // place before `add`, or the header could be read without waiting. As `open` is never set
    // back, a read that comes after the release passes straight through.
    model_.setHeaderReadHookForTesting([gate = gate_](uint64_t) {
        std::unique_lock lock(gate->lock);
        gate->opened.wait(lock, [&] { return gate->open; });
    });
    const fs::path wav = folder / "Held.wav";
    writeSmallWav(wav);
    model_.add({wav}, true);
    EXPECT_EQ(model_.phase(), AppModel::Phase::scanning);
}

HeldScan::~HeldScan()
{
    release();
}

void HeldScan::release()
{
    {
        // A second call returns here, so the destructor may follow an explicit release. The lock
        // must be dropped before the wait below: the blocked reader needs it to wake, and the
        // phase would otherwise stay at scanning.
        std::lock_guard lock(gate_->lock);
        if (gate_->open)
            return;
        gate_->open = true;
    }
    gate_->opened.notify_all();
    EXPECT_TRUE(waitUntil([&] { return model_.phase() != AppModel::Phase::scanning; }));
    // Removed once the scan is over, so later scans of the same model run without the gate.
    model_.setHeaderReadHookForTesting({});
}

// The gate is itself the run that the session gets, so `cancel` from the session and `release`
// from the test wake the same wait. It never returns a result: both ways out throw.
struct HeldSync::Gate : SyncRun {
    std::mutex lock;
    std::condition_variable changed;
    bool open = false;
    bool cancelled = false;

    SessionResult run() override
    {
        std::unique_lock hold(lock);
        changed.wait(hold, [&] { return open || cancelled; });
        // Checked first, so a run that was both cancelled and released ends as cancelled.
        if (cancelled)
            throw SyncCancelled();
        throw std::runtime_error("released");
    }
    void cancel() override
    {
        {
            std::lock_guard hold(lock);
            cancelled = true;
        }
        changed.notify_all();
    }
};

HeldSync::HeldSync(SessionModel& session, const fs::path& folder)
    : session_(session), gate_(std::make_shared<Gate>())
{
    const TinyShoot shoot = makeTinyShoot(folder);
    session_.add({shoot.folder});
    // Must be set before `startSync`. It stays in place after the release, so another sync started
    // with it gets the same gate, already open, and ends at once.
    session_.setSyncFactory([gate = gate_](SyncSetup) -> std::shared_ptr<SyncRun> { return gate; });
    session_.startSync();
    EXPECT_EQ(session_.phase(), SessionModel::Phase::running);
}

HeldSync::~HeldSync()
{
    release();
}

void HeldSync::release()
{
    {
        // After a cancel the gate is still closed, so this opens it and the wait below passes as
        // soon as the phase has left `running`.
        std::lock_guard lock(gate_->lock);
        if (gate_->open)
            return;
        gate_->open = true;
    }
    gate_->changed.notify_all();
    EXPECT_TRUE(waitUntil([&] { return session_.phase() != SessionModel::Phase::running; }));
}

// ---- The real program ----

QString kestrelonProgram()
{
    return QStringLiteral(KN_KESTRELON);
}

QProcessEnvironment programEnvironment()
{
    // Starts from the test's own environment, so the program sees the same HOME and XDG folders.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    // Nothing goes out to the network, and the program runs as a user would start it.
    environment.remove(QStringLiteral("QV_UPDATE_FEED"));
    environment.remove(QStringLiteral("DLM_SNAPSHOT"));
    return environment;
}

std::unique_ptr<QProcess> startKestrelon(const QStringList& arguments)
{
    // The caller owns the process, and destroying a QProcess that still runs kills it. It is
    // returned even when the start failed.
    auto process = std::make_unique<QProcess>();
    process->setProcessEnvironment(programEnvironment());
    process->start(kestrelonProgram(), arguments);
    EXPECT_TRUE(process->waitForStarted(10'000)) << process->errorString().toStdString();
    return process;
}

bool waitForEnd(QProcess& process, std::chrono::milliseconds timeout)
{
    // A process that never started is also NotRunning, so this gives true for it at once.
    return waitUntil([&] { return process.state() == QProcess::NotRunning; }, timeout);
}

std::vector<std::string> activityLines()
{
    std::vector<std::string> lines;
    // Without a log the stream fails to open and the list is empty. The file is read anew on each
    // call, so a test can poll it.
    std::ifstream in(activityLog());
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

bool activityHas(const std::string& text)
{
    for (const std::string& line : activityLines())
        if (line.find(text) != std::string::npos)
            return true;
    return false;
}

bool hasSanitizerReport(const QByteArray& errors)
{
    // Undefined-behaviour reports may carry just "runtime error:", without a sanitizer's name.
    return errors.contains("Sanitizer") || errors.contains("runtime error:");
}

QString savePicture(QWidget& widget, const QString& name)
{
    // Does nothing when the folder is there; a picture of the same name is replaced.
    QDir().mkpath(QStringLiteral(KN_PICTURE_DIR));
    const QString path = QStringLiteral(KN_PICTURE_DIR "/") + name + QStringLiteral(".png");
    widget.grab().save(path);
    return path;
}

} // namespace kn::test
