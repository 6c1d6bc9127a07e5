// The session window with thousands of rows: a drop of many recordings, and
// of many camera folders, taken in as the window takes them (in the
// background, the window shown at its default size and painting), until every
// row is shown with its details. Then, on the full window: scrolling to the
// end and back, a key typed into a name field, the "Timecode from" menu
// opened (it lists every file to sync), a sync started and finished.
//
// For each it prints the total time, the longest time the window's thread
// went without running its event loop (a 1 ms timer that should tick all
// along) and the most processor time the thread spent in one such stretch,
// which on a busy machine tells the program's own work from waiting its turn.
// Goals: no block of 100 ms or more, and the total time growing in proportion
// to the rows (the "per 1000 rows" column stays about the same).
//
//   session_rows_bench [recordings ...] [--cameras N]   (defaults 1000 5000 20000, --cameras 2000)
//
// The recordings are tiny WAV files with timecode, a hundred to a folder;
// the camera folders hold one empty clip each, a hundred to a shoot day. All
// are made in a temporary folder that is removed afterwards.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <time.h>

#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QTimer>

#include "modelkit/ActivityLog.h"
#include "modelkit/SettingsStore.h"
#include "session/model/SessionModel.h"
#include "session/views/AudioRow.h"
#include "session/views/AudioSection.h"
#include "session/views/CameraRow.h"
#include "session/views/CameraSection.h"
#include "session/views/NameField.h"
#include "session/views/SessionCard.h"
#include "session/views/SessionView.h"
#include "support/TempDir.h"
#include "support/WavWriter.h"
#include "ui/style/Animations.h"
#include "ui/style/AppStyle.h"
#include "ui/widgets/CoalescedCall.h"

using namespace kn;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kPerFolder = 100;

void buildWavs(const fs::path& root, int64_t count)
{
    test::WavDescription wav;
    wav.sampleRate = 8000;
    wav.bitsPerSample = 16;
    wav.frames = 80;
    test::BextInfo bext;
    bext.timeReference = 8000ull * 3600;
    wav.bext = bext;
    for (int64_t i = 0; i < count; ++i) {
        const fs::path folder = root / ("Card" + std::to_string(i / kPerFolder + 1));
        if (i % kPerFolder == 0)
            fs::create_directories(folder);
        test::writeWav(folder / ("T" + std::to_string(i + 1) + ".wav"), wav);
    }
}

void buildCameras(const fs::path& root, int64_t count)
{
    for (int64_t i = 0; i < count; ++i) {
        const fs::path folder = root / ("Day" + std::to_string(i / 100 + 1)) / ("Cam" + std::to_string(i % 100 + 1));
        fs::create_directories(folder);
        std::ofstream(folder / "C0001.mov").put('x');
    }
}

double threadSeconds()
{
    timespec t{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

// The window's thread, watched by a 1 ms timer: the longest gap between two
// ticks is the longest time the window could not answer.
class BlockWatch {
public:
    BlockWatch()
    {
        tick_.setTimerType(Qt::PreciseTimer);
        tick_.setInterval(1);
        QObject::connect(&tick_, &QTimer::timeout, [this] { ticked(); });
        tick_.start();
    }

    void reset()
    {
        longest_ = 0;
        busiest_ = 0;
        since_.start();
        cpuAt_ = threadSeconds();
    }
    double longest() const { return longest_; }
    double busiest() const { return busiest_; }

private:
    void ticked()
    {
        const double gap = static_cast<double>(since_.nsecsElapsed()) / 1e9;
        const double cpu = threadSeconds();
        longest_ = std::max(longest_, gap);
        busiest_ = std::max(busiest_, cpu - cpuAt_);
        cpuAt_ = cpu;
        since_.start();
    }

    QTimer tick_;
    QElapsedTimer since_;
    double cpuAt_ = 0;
    double longest_ = 0; // s, the longest gap between two ticks
    // s, the most processor time the thread spent between two ticks: on a
    // machine shared with other work a block lasts longer than its own work,
    // and this tells the two apart.
    double busiest_ = 0;
};

bool runEventsUntil(const std::function<bool()>& condition, std::chrono::milliseconds limit)
{
    const auto end = Clock::now() + limit;
    while (!condition()) {
        if (Clock::now() > end)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return true;
}

void runEventsFor(std::chrono::milliseconds span)
{
    runEventsUntil([] { return false; }, span);
}

struct Measure {
    double total = 0; // s
    double longest = 0;
    double busiest = 0;
};

// Runs `step`, then the event loop until `done` holds and no view refresh is
// pending; the time of that and the longest block meanwhile. The watch goes
// on for a moment after, so a block at the very end counts too.
Measure measure(BlockWatch& watch, const std::function<void()>& step, const std::function<bool()>& done)
{
    runEventsFor(std::chrono::milliseconds(30));
    watch.reset();
    const auto start = Clock::now();
    step();
    const bool finished = runEventsUntil([&] { return done() && CoalescedCall::pendingCalls() == 0; },
                                         std::chrono::minutes(30));
    Measure m;
    m.total = std::chrono::duration<double>(Clock::now() - start).count();
    runEventsFor(std::chrono::milliseconds(30));
    m.longest = watch.longest();
    m.busiest = watch.busiest();
    if (!finished)
        std::printf("   (did not finish)\n");
    return m;
}

void print(const char* what, const Measure& m, size_t rows = 0)
{
    std::printf("  %-36s %9.1f ms total", what, m.total * 1000);
    if (rows > 0)
        std::printf(" (%7.1f ms per 1000 rows)", m.total * 1000 * 1000 / static_cast<double>(rows));
    else
        std::printf("                          ");
    std::printf("   longest block %6.1f ms, most work in one block %6.1f ms   %s\n", m.longest * 1000,
                m.busiest * 1000, m.longest < 0.1 ? "goal met" : "GOAL MISSED");
}

// A sync that holds until released, so the window can be measured while it runs.
class HeldRun : public SyncRun {
public:
    explicit HeldRun(std::shared_ptr<std::atomic<bool>> release) : release_(std::move(release)) {}
    SessionResult run() override
    {
        while (!*release_ && !cancelled_)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        SessionResult result;
        result.name = "Bench";
        return result;
    }
    void cancel() override { cancelled_ = true; }

private:
    std::shared_ptr<std::atomic<bool>> release_;
    std::atomic<bool> cancelled_ = false;
};

struct Window {
    explicit Window(const fs::path& dir)
    {
        settings = std::make_unique<SettingsStore>(QString::fromStdString((dir / "Kestrelon.conf").string()));
        activityLog = std::make_unique<ActivityLog>(dir / "Logs");
        session = std::make_unique<SessionModel>(*settings, *activityLog);
        session->setPersist(false);
        session->setSyncFactory(
            [release = release](SyncSetup) -> std::shared_ptr<SyncRun> { return std::make_shared<HeldRun>(release); });
        view = std::make_unique<SessionView>(*session);
        view->resize(1280, 880);
        view->show();
        runEventsFor(std::chrono::milliseconds(50));
    }
    ~Window()
    {
        view.reset();
        session.reset();
    }

    std::shared_ptr<std::atomic<bool>> release = std::make_shared<std::atomic<bool>>(false);
    std::unique_ptr<SettingsStore> settings;
    std::unique_ptr<ActivityLog> activityLog;
    std::unique_ptr<SessionModel> session;
    std::unique_ptr<SessionView> view;
};

// What the window does with many rows once they are in: scrolling, typing,
// a sync. `fieldOf` finds the name field to type into, once back at the top.
void interactions(BlockWatch& watch, Window& w, const std::function<NameField*()>& fieldOf)
{
    QScrollBar& bar = *w.view->scroller().verticalScrollBar();
    print("scroll to the end", measure(watch, [&] { bar.setValue(bar.maximum()); }, [] { return true; }));
    print("scroll by a page, 20 times", measure(watch, [&] {
        for (int i = 0; i < 20; ++i) {
            bar.setValue(bar.value() - bar.pageStep());
            QCoreApplication::processEvents();
        }
    }, [] { return true; }));
    print("scroll to the top", measure(watch, [&] { bar.setValue(0); }, [] { return true; }));
    if (NameField* field = fieldOf()) {
        field->setFocus(Qt::OtherFocusReason);
        field->setCursorPosition(static_cast<int>(field->text().size()));
        const QString before = field->text();
        print("a key typed into a name field", measure(watch, [&] { QTest::keyClick(field, Qt::Key_X); }, [&] {
            return field->text() == before + QLatin1Char('x');
        }));
    }
    QComboBox& menu = w.view->sessionCard().clockPicker();
    print("the Timecode from menu opened", measure(watch, [&] { menu.showPopup(); }, [] { return true; }));
    print("and closed", measure(watch, [&] { menu.hidePopup(); }, [] { return true; }));
    SessionModel& s = *w.session;
    if (!s.canSync()) {
        std::printf("  (no sync: the session cannot be synced)\n");
        return;
    }
    print("Sync started", measure(watch, [&] { s.startSync(); }, [&] { return s.phase() == SessionModel::Phase::running; }));
    print("sync ended", measure(watch, [&] { *w.release = true; }, [&] { return s.phase() != SessionModel::Phase::running; }));
}

size_t shownAudioRows(SessionView& view)
{
    return view.masterSection().rows().size() + view.audioToSyncSection().rows().size();
}

void recordings(BlockWatch& watch, const fs::path& dir, const fs::path& sound, const fs::path& shoot, int64_t count)
{
    Window w(dir);
    SessionModel& s = *w.session;
    std::vector<fs::path> folders;
    for (int64_t i = 0; i < count; i += kPerFolder)
        folders.push_back(sound / ("Card" + std::to_string(i / kPerFolder + 1)));
    std::printf("%lld recordings\n", static_cast<long long>(count));
    const size_t lines = s.log().size();
    // The drop's own step: what the window runs when the files are let go.
    const Measure drop = measure(watch, [&] { s.addInBackground(folders); }, [&] {
        return s.log().size() > lines && !s.isTakingIn() && s.masterInfo().size() >= s.masters().size();
    });
    print("drop until every row is shown", drop, s.masters().size());
    std::printf("  (%zu master audio, %zu audio to sync; rows made: %zu)\n", s.referenceMasters().size(),
                s.audioToSync().size(), shownAudioRows(*w.view));
    // A camera, so that a sync can start.
    s.add({shoot / "Day1" / "Cam1"});
    runEventsFor(std::chrono::milliseconds(50));
    interactions(watch, w, [&w]() -> NameField* {
        for (AudioSection* card : {&w.view->masterSection(), &w.view->audioToSyncSection()})
            if (!card->rows().empty())
                return &card->rows().front()->nameField();
        return nullptr;
    });
}

void cameras(BlockWatch& watch, const fs::path& dir, const fs::path& shoot, int64_t count, const fs::path& sound)
{
    Window w(dir);
    SessionModel& s = *w.session;
    std::printf("%lld camera folders\n", static_cast<long long>(count));
    const size_t lines = s.log().size();
    const Measure drop = measure(watch, [&] { s.addInBackground({shoot}); },
                                 [&] { return s.log().size() > lines && !s.isTakingIn(); });
    print("drop until every row is shown", drop, s.cameras().size());
    std::printf("  (%zu cameras; rows made: %zu)\n", s.cameras().size(), w.view->cameraSection().rows().size());
    // One recording, so that a sync can start.
    s.add({sound / "Card1" / "T1.wav"});
    runEventsFor(std::chrono::milliseconds(50));
    interactions(watch, w, [&w]() -> NameField* {
        const std::vector<CameraRow*> rows = w.view->cameraSection().rows();
        return rows.empty() ? nullptr : &rows.front()->nameField();
    });
}

} // namespace

int main(int argc, char** argv)
{
    std::vector<int64_t> counts;
    int64_t cameraFolders = 2000;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--cameras") == 0 && i + 1 < argc)
            cameraFolders = std::max<int64_t>(0, std::atoll(argv[++i]));
        else
            counts.push_back(std::max<int64_t>(1, std::atoll(argv[i])));
    }
    if (counts.empty())
        counts = {1000, 5000, 20000};

    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    test::TempDir dir;
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    ::setenv("HOME", dir.path().c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (dir / "config").c_str(), 1);
    ::setenv("XDG_DATA_HOME", (dir / "data").c_str(), 1);
    ::setenv("XDG_STATE_HOME", (dir / "state").c_str(), 1);
    ::setenv("XDG_CACHE_HOME", (dir / "cache").c_str(), 1);
    ::setenv("XDG_RUNTIME_DIR", (dir / "runtime").c_str(), 1);
    std::filesystem::create_directories(dir / "runtime");
    std::filesystem::permissions(dir / "runtime", std::filesystem::perms::owner_all, std::filesystem::perm_options::replace);
    // The offscreen platform says so for every window that sets a size limit.
    qInstallMessageHandler([](QtMsgType type, const QMessageLogContext& context, const QString& text) {
        if (!text.contains(QStringLiteral("propagateSizeHints")))
            std::fprintf(stderr, "%s\n", qUtf8Printable(qFormatLogMessage(type, context, text)));
    });
    QApplication app(argc, argv);
    applyAppStyle(app);
    Animations::setEnabled(false);

    const fs::path sound = dir / "Sound";
    const fs::path shoot = dir / "Cameras";
    buildWavs(sound, std::max<int64_t>(*std::max_element(counts.begin(), counts.end()), 1));
    buildCameras(shoot, std::max<int64_t>(cameraFolders, 1));

    BlockWatch watch;
    for (const int64_t count : counts)
        recordings(watch, dir.path(), sound, shoot, count);
    if (cameraFolders > 0)
        cameras(watch, dir.path(), shoot, cameraFolders, sound);
    return 0;
}
