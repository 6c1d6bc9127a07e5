// The stamp window with a master whose header claims 65,535 channels (16
// frames of silence, two megabytes): how long the window's thread is held
// while the header summary arrives and the master card and strip show it, and
// how long each layout of the window takes afterwards (the window made
// narrower and wider, and painted).
//
//   build/bench/stamp_window_bench [channels]   (default 65535)
//
// Goal: every layout well under 100 ms (a few milliseconds); painting costs
// what it costs with a master of two channels.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>

#include <QApplication>
#include <QElapsedTimer>
#include <QLayout>
#include <QTimer>

#include <time.h>

#include "WindowWatch.h"
#include "modelkit/ActivityLog.h"
#include "modelkit/SettingsStore.h"
#include "stamp/model/AppModel.h"
#include "stamp/views/ContentView.h"
#include "support/TempDir.h"
#include "support/WavWriter.h"
#include "ui/style/Animations.h"
#include "ui/style/AppStyle.h"
#include "ui/widgets/CoalescedCall.h"

using namespace kn;
using kn::bench::BlockWatch;
using kn::bench::runEventsUntil;
using kn::bench::threadSeconds;
namespace fs = std::filesystem;

namespace {

using Clock = std::chrono::steady_clock;

// One layout of the whole window at `width`, then its painting: the thread's
// time of each in ms (on a machine shared with other work the wall time also
// holds the waits for a processor).
void layoutAt(ContentView& view, int width)
{
    double cpu = threadSeconds();
    view.resize(width, 880);
    view.layout()->activate();
    QCoreApplication::sendPostedEvents();
    const double layout = threadSeconds() - cpu;
    cpu = threadSeconds();
    view.grab();
    const double paint = threadSeconds() - cpu;
    std::printf("  at %4d px wide: laid out in %6.1f ms, painted in %6.1f ms\n", width, layout * 1e3, paint * 1e3);
}

} // namespace

int main(int argc, char** argv)
{
    const int channels = argc > 1 ? std::max(1, std::atoi(argv[1])) : 65535;
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    test::TempDir dir;
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    ::setenv("HOME", dir.path().c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (dir / "config").c_str(), 1);
    ::setenv("XDG_DATA_HOME", (dir / "data").c_str(), 1);
    ::setenv("XDG_STATE_HOME", (dir / "state").c_str(), 1);
    QApplication app(argc, argv);
    applyAppStyle(app);
    Animations::setEnabled(false);

    test::WavDescription wav;
    wav.sampleRate = 48000;
    wav.bitsPerSample = 16;
    wav.channels = channels;
    wav.frames = 16;
    test::BextInfo bext;
    bext.timeReference = 48000ull * 36000; // 10:00:00:00
    wav.bext = bext;
    const fs::path file = dir / "Sound" / "WIDE.WAV";
    fs::create_directories(file.parent_path());
    test::writeWav(file, wav);

    SettingsStore settings(QString::fromStdString((dir / "Kestrelon.conf").string()));
    ActivityLog activityLog(dir / "Logs");
    AppModel model(settings, activityLog);
    ContentView view(model);
    view.resize(1280, 880);
    view.show();
    runEventsUntil([] { return false; }, std::chrono::milliseconds(50));

    std::printf("a master whose header claims %d channels, in the stamp window\n", channels);
    BlockWatch watch;
    QElapsedTimer wall;
    wall.start();
    model.add({file}, true);
    const bool shown = runEventsUntil(
        [&] { return model.phase() != AppModel::Phase::scanning && CoalescedCall::pendingCalls() == 0; },
        std::chrono::minutes(5));
    runEventsUntil([] { return false; }, std::chrono::milliseconds(30));
    std::printf("  header read until shown           %8.1f ms%s; the thread held at most %.1f ms\n",
                static_cast<double>(wall.nsecsElapsed()) / 1e6, shown ? "" : " (did not finish)",
                watch.longest() * 1e3);
    if (model.segments().empty()) {
        std::fprintf(stderr, "no summary of the master\n");
        return 1;
    }
    for (const int width : {1280, 1000, 1600, 1100, 1280})
        layoutAt(view, width);
    return 0;
}
