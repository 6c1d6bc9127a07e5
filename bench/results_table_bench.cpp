// The stamp window under a stream of row updates, as during the analysis of a
// large batch: 2,000 clips in the results table (sorted by status, so rows
// move), 20,000 row updates sent from a worker thread as the engine sends
// them, the window shown and painting. Prints the main thread's time per
// update (handling the update, the coalesced refreshes and the painting) and
// the longest stall of its event loop.
//
//   build/bench/results_table_bench [updates per second]   (default 5000; 0 = all at once)
//
// Goals: under 2 ms of main-thread time per update, no stall over 50 ms.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <thread>
#include <vector>

#include <QApplication>
#include <QElapsedTimer>
#include <QHeaderView>
#include <QTableView>
#include <QTimer>

#include <pthread.h>
#include <time.h>

#include "modelkit/ActivityLog.h"
#include "modelkit/SettingsStore.h"
#include "stamp/model/AppModel.h"
#include "stamp/views/ContentView.h"
#include "stamp/views/ResultsModel.h"
#include "stamp/views/ResultsTable.h"
#include "support/TempDir.h"
#include "ui/style/Animations.h"
#include "ui/style/AppStyle.h"

using namespace kn;
namespace fs = std::filesystem;

namespace {

constexpr int kRows = 2000;
constexpr int kUpdates = 20000;

double threadCpuSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

// The updates a worker sends: clips going from analysing (with progress) to a verdict.
std::vector<ClipResult> makeUpdates(const std::vector<fs::path>& files)
{
    std::mt19937 random(7);
    std::uniform_int_distribution<int> pick(0, kRows - 1);
    std::uniform_real_distribution<double> unit(0, 1);
    std::vector<ClipResult> updates;
    updates.reserve(kUpdates);
    for (int i = 0; i < kUpdates; ++i) {
        ClipResult row(files[size_t(pick(random))]);
        row.rate = FrameRate{25, 1};
        row.duration = 20 + 40 * unit(random);
        const int step = i % 5;
        if (step < 3) {
            row.status = ClipResult::Status::analyzing;
            row.progress = unit(random);
        } else {
            row.status = unit(random) < 0.9 ? ClipResult::Status::matched : ClipResult::Status::low;
            row.confidence = unit(random);
            row.proposed = Timecode{900000 + int64_t(unit(random) * 90000), FrameRate{25, 1}, false};
            row.master = "SC12_T1";
            row.offsetInMaster = unit(random) * 3600;
            row.driftPPM = unit(random) * 20 - 10;
            row.agreeing = 5;
            row.windows = 6;
            row.psr = 3;
            row.selected = row.status == ClipResult::Status::matched;
            row.note = row.status == ClipResult::Status::low ? "Only 2 of 6 audio windows agree" : "";
        }
        updates.push_back(std::move(row));
    }
    return updates;
}

} // namespace

int main(int argc, char** argv)
{
    const double rate = argc > 1 ? std::atof(argv[1]) : 5000;
    test::TempDir dir;
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    ::setenv("XDG_CONFIG_HOME", (dir / "config").c_str(), 1);
    ::setenv("XDG_STATE_HOME", (dir / "state").c_str(), 1);
    QApplication app(argc, argv);
    applyAppStyle(app);
    Animations::setEnabled(false);

    std::vector<fs::path> files;
    for (int i = 0; i < kRows; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "C%04d.MP4", i + 1);
        const fs::path file = dir / ("Cam" + std::to_string(i % 4)) / name;
        fs::create_directories(file.parent_path());
        std::ofstream(file).put('\0');
        files.push_back(file);
    }

    SettingsStore settings(QString::fromStdString((dir / "Kestrelon.conf").string()));
    ActivityLog activityLog(dir / "Logs");
    AppModel model(settings, activityLog);
    std::unique_ptr<QWidget> windowPtr;
    if (std::getenv("KN_TABLE_ONLY"))
        windowPtr = std::make_unique<ResultsTable>(model);
    else
        windowPtr = std::make_unique<ContentView>(model);
    QWidget& window = *windowPtr;
    window.resize(1280, 880);
    window.show();

    // The rows, probed (empty files fail at once) and shown.
    model.add(files, false);
    QElapsedTimer waiting;
    waiting.start();
    while (!std::any_of(model.log().begin(), model.log().end(),
                        [](const LogLine& l) { return l.text.startsWith(QStringLiteral("Camera: ")); })) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        if (waiting.elapsed() > 120000) {
            std::fprintf(stderr, "probing did not finish\n");
            return 1;
        }
    }
    auto* table = std::getenv("KN_TABLE_ONLY") ? static_cast<ResultsTable*>(&window) : window.findChild<ResultsTable*>();
    table->table().horizontalHeader()->setSortIndicator(ResultsModel::statusColumn, Qt::AscendingOrder);
    for (int i = 0; i < 20; ++i)
        QCoreApplication::processEvents();

    const std::vector<ClipResult> updates = makeUpdates(files);

    int handled = 0;
    // The event loop's stalls: a probe posted every 2 ms from another thread,
    // as input arrives, and how long each waited to be handled, in wall time
    // and in the main thread's own CPU time meanwhile (on a machine shared
    // with other work the wall time also holds the waits for a processor).
    constexpr int kProbeMs = 2;
    QElapsedTimer clock;
    clock.start();
    clockid_t mainClock{};
    pthread_getcpuclockid(pthread_self(), &mainClock);
    const auto mainCpu = [mainClock] {
        timespec t{};
        clock_gettime(mainClock, &t);
        return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
    };
    qint64 longestWaitNs = 0;
    double longestWaitCpu = 0;
    std::atomic<bool> probing{true};
    std::thread prober([&] {
        while (probing) {
            const qint64 posted = clock.nsecsElapsed();
            const double postedCpu = mainCpu();
            QMetaObject::invokeMethod(
                &app,
                [&, posted, postedCpu] {
                    longestWaitNs = std::max(longestWaitNs, clock.nsecsElapsed() - posted);
                    longestWaitCpu = std::max(longestWaitCpu, threadCpuSeconds() - postedCpu);
                },
                Qt::QueuedConnection);
            std::this_thread::sleep_for(std::chrono::milliseconds(kProbeMs));
        }
    });

    double handlerSeconds = 0;
    double longestHandler = 0;
    const double cpuBefore = threadCpuSeconds();
    const qint64 wallBefore = clock.nsecsElapsed();
    std::thread worker([&] {
        const auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < kUpdates; ++i) {
            if (rate > 0)
                std::this_thread::sleep_until(start + std::chrono::duration<double>(i / rate));
            QMetaObject::invokeMethod(
                &app,
                [&, row = updates[size_t(i)]] {
                    const double t0 = threadCpuSeconds();
                    model.replaceClip(row);
                    const double spent = threadCpuSeconds() - t0;
                    handlerSeconds += spent;
                    longestHandler = std::max(longestHandler, spent);
                    ++handled;
                },
                Qt::QueuedConnection);
        }
    });
    // The loop sleeps between events, as the application's does.
    QEventLoop loop;
    QTimer::singleShot(0, &loop, [&] {
        if (handled >= kUpdates)
            loop.quit();
    });
    QTimer done;
    QObject::connect(&done, &QTimer::timeout, &loop, [&] {
        if (handled >= kUpdates)
            loop.quit();
    });
    done.start(10);
    loop.exec();
    // The last coalesced refreshes and paints.
    QTimer::singleShot(200, &loop, &QEventLoop::quit);
    loop.exec();
    probing = false;
    prober.join();
    worker.join();
    QCoreApplication::processEvents();
    const double cpu = threadCpuSeconds() - cpuBefore;
    const double wall = double(clock.nsecsElapsed() - wallBefore) * 1e-9;

    std::printf("rows %d, updates %d, sent at %s\n", kRows, kUpdates,
                rate > 0 ? (std::to_string(int(rate)) + " per second").c_str() : "once (all at once)");
    std::printf("main thread: %.3f ms per update in all (%.1f s CPU over %.1f s), handling alone %.3f ms, "
                "longest handling %.2f ms\n",
                cpu / kUpdates * 1e3, cpu, wall, handlerSeconds / kUpdates * 1e3, longestHandler * 1e3);
    std::printf("longest stall of the event loop (the longest wait of an event posted every %d ms): "
                "%.1f ms of the main thread's work, %.1f ms of wall time\n",
                kProbeMs, longestWaitCpu * 1e3, double(longestWaitNs) * 1e-6);
    std::printf("goals: < 2 ms per update %s, no stall > 50 ms %s\n", cpu / kUpdates < 2e-3 ? "met" : "MISSED",
                longestWaitCpu * 1e3 < 50 ? "met" : "MISSED");
    return 0;
}
