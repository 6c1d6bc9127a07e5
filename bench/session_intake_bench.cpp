// Taking a large shoot folder into the session, in two parts.
//
// The walk: the walk alone, the whole intake into a fresh session model (WAV
// headers, cameras, names, log) and the drop preview, each on the calling
// thread, against a bare recursive listing of the same tree.
//
// The window: a drop of very many WAV files, and of very many camera folders,
// taken in as the window takes them (in the background, with the event loop
// running), measuring the longest time the window's thread went without
// running its event loop. The goal is that it never goes 100 ms without.
//
//   session_intake_bench [files] [wavs] [cameraFolders]   (defaults 10000, 100000, 20000)
//
// Builds the trees in a temporary folder (removed afterwards). The walk's
// tree: 4 shoot days of 25 camera folders each holding clips, one sound
// folder of small real WAV files (one in twenty of all files), and stills,
// sidecars and hidden files (one in twenty). Each walk measure is the best of
// five runs, the file system's caches warm. The window's trees: `wavs` small
// WAV files with timecode, a thousand to a folder, then a thousand more into
// the same session; `cameraFolders` camera folders of one clip each, a
// hundred to a shoot day, so that their names repeat from day to day.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include <time.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QElapsedTimer>
#include <QTimer>

#include "modelkit/ActivityLog.h"
#include "modelkit/SettingsStore.h"
#include "session/model/DropScan.h"
#include "session/model/SessionModel.h"
#include "support/TempDir.h"
#include "support/WavWriter.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

void touch(const fs::path& file)
{
    std::ofstream(file, std::ios::binary).put('x');
}

kn::test::WavDescription smallWav(int64_t frames)
{
    kn::test::WavDescription wav;
    wav.sampleRate = 8000;
    wav.bitsPerSample = 16;
    wav.frames = frames;
    kn::test::BextInfo bext;
    bext.timeReference = 8000ull * 3600;
    wav.bext = bext;
    return wav;
}

// Builds the walk's tree; returns the number of files made.
int64_t buildTree(const fs::path& root, int64_t files)
{
    const int64_t wavs = files / 20, others = files / 20, clips = files - wavs - others;
    const kn::test::WavDescription wav = smallWav(800);
    fs::create_directories(root / "Sound");
    for (int64_t i = 0; i < wavs; ++i)
        kn::test::writeWav(root / "Sound" / ("T" + std::to_string(i + 1) + ".wav"), wav);
    constexpr int kFolders = 100;
    for (int f = 0; f < kFolders; ++f) {
        const fs::path folder = root / ("Day" + std::to_string(f / 25 + 1)) / ("Cam" + std::to_string(f % 25 + 1));
        fs::create_directories(folder);
        for (int64_t i = f; i < clips; i += kFolders)
            touch(folder / ("C" + std::to_string(i + 1) + ".mov"));
    }
    fs::create_directories(root / "Stills" / ".cache");
    for (int64_t i = 0; i < others; ++i) {
        const char* kinds[] = {".jpg", ".xml", ".txt"};
        touch(root / "Stills" / (i % 4 == 3 ? ".cache/x" + std::to_string(i) : "S" + std::to_string(i) + kinds[i % 3]));
    }
    return wavs + others + clips;
}

void buildWavTree(const fs::path& root, int64_t wavs)
{
    const kn::test::WavDescription wav = smallWav(80);
    for (int64_t i = 0; i < wavs; ++i) {
        const fs::path folder = root / ("Card" + std::to_string(i / 1000 + 1));
        if (i % 1000 == 0)
            fs::create_directories(folder);
        kn::test::writeWav(folder / ("T" + std::to_string(i + 1) + ".wav"), wav);
    }
}

void buildCameraTree(const fs::path& root, int64_t folders)
{
    for (int64_t i = 0; i < folders; ++i) {
        const fs::path folder = root / ("Day" + std::to_string(i / 100 + 1)) / ("Cam" + std::to_string(i % 100 + 1));
        fs::create_directories(folder);
        touch(folder / "C0001.mov");
    }
}

// Runs the event loop until the condition holds or the time is up.
bool runEventsUntil(const std::function<bool()>& condition, std::chrono::milliseconds limit)
{
    const auto end = Clock::now() + limit;
    while (!condition()) {
        if (Clock::now() > end)
            return false;
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
    }
    return true;
}

// Best of five, in seconds.
double best(const std::function<void()>& work)
{
    double fastest = 1e9;
    for (int i = 0; i < 5; ++i) {
        const auto start = Clock::now();
        work();
        fastest = std::min(fastest, std::chrono::duration<double>(Clock::now() - start).count());
    }
    return fastest;
}

void walkPart(const fs::path& dir, int64_t wanted)
{
    const fs::path root = dir / "Shoot";
    const int64_t made = buildTree(root, wanted);

    int64_t listed = 0;
    const double bare = best([&] {
        listed = 0;
        for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it)
            listed += it->is_regular_file();
    });
    kn::DropScan scan;
    const double walk = best([&] { scan = kn::scanDropped({root}); });
    int64_t found = static_cast<int64_t>(scan.audio.size());
    for (const auto& [folder, clips] : scan.clipsByFolder)
        found += static_cast<int64_t>(clips.size());

    size_t cameras = 0, masters = 0;
    const double intake = best([&] {
        kn::SettingsStore settings(QString::fromStdString((dir / "Kestrelon.conf").string()));
        kn::ActivityLog activityLog(dir / "Logs");
        kn::SessionModel model(settings, activityLog);
        model.add({root});
        cameras = model.cameras().size();
        masters = model.masters().size();
    });
    kn::DropPreview preview;
    const double previewTime = best([&] { preview = kn::DropPreview::make({root}, {}, {}); });

    std::printf("tree: %lld files (%lld listed by a bare recursive walk)\n", static_cast<long long>(made),
                static_cast<long long>(listed));
    std::printf("bare recursive listing   %8.1f ms\n", bare * 1000);
    std::printf("intake walk (scan)       %8.1f ms   %lld files kept, %zu camera folders   ratio %.2f   "
                "goal < 1000 ms\n",
                walk * 1000, static_cast<long long>(found), scan.clipsByFolder.size(), walk / bare);
    std::printf("whole intake into model  %8.1f ms   %zu audio files (headers read), %zu cameras\n", intake * 1000,
                masters, cameras);
    std::printf("drop preview             %8.1f ms   %d new audio, %zu camera lines\n", previewTime * 1000,
                preview.audio, preview.cameras.size());
    fs::remove_all(root);
}

// One background intake into the model with the event loop running: how long
// it took, and the longest stretch in which the window's thread did not get
// to its event loop (a 1 ms timer that should tick all along).
struct WindowMeasure {
    double total = 0;   // s, from the drop to the files in the model
    double longest = 0; // s, the longest gap between two ticks
    double busiest = 0; // s, the most processor time the window's thread spent between two ticks
    int over = 0;       // gaps of more than 100 ms
};

// Processor time of the calling thread, s. On a machine shared with other
// work a block lasts longer than its own work: this tells the two apart.
double threadSeconds()
{
    timespec t{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

WindowMeasure takeIn(kn::SessionModel& model, const fs::path& folder)
{
    WindowMeasure m;
    const size_t lines = model.log().size();
    QElapsedTimer sinceTick;
    double cpuAtTick = threadSeconds();
    QTimer tick;
    tick.setTimerType(Qt::PreciseTimer);
    tick.setInterval(1);
    QObject::connect(&tick, &QTimer::timeout, [&] {
        const double gap = static_cast<double>(sinceTick.nsecsElapsed()) / 1e9;
        m.longest = std::max(m.longest, gap);
        m.over += gap > 0.1;
        const double cpu = threadSeconds();
        m.busiest = std::max(m.busiest, cpu - cpuAtTick);
        cpuAtTick = cpu;
        sinceTick.start();
    });
    tick.start();
    runEventsUntil([] { return false; }, std::chrono::milliseconds(20)); // the timer settles
    const auto start = Clock::now();
    sinceTick.start();
    cpuAtTick = threadSeconds();
    // The drop's own step: what the window runs when the files are let go.
    QTimer::singleShot(0, &model, [&model, folder] { model.addInBackground({folder}); });
    // Every intake ends with one line: what it added, or that nothing was new.
    runEventsUntil([&] { return model.log().size() > lines; }, std::chrono::minutes(30));
    m.total = std::chrono::duration<double>(Clock::now() - start).count();
    // The step that brought the files in counts too, also when it was the last.
    runEventsUntil([] { return false; }, std::chrono::milliseconds(20));
    tick.stop();
    return m;
}

void print(const char* what, const WindowMeasure& m, const kn::SessionModel& model)
{
    std::printf("%-34s %8.1f ms total   longest block %6.1f ms (%5.1f ms of it working)   blocks > 100 ms: %d   "
                "%s   (%zu audio files, %zu cameras)\n",
                what, m.total * 1000, m.longest * 1000, m.busiest * 1000, m.over,
                m.longest <= 0.1 ? "goal met" : "GOAL MISSED", model.masters().size(), model.cameras().size());
}

void windowPart(const fs::path& dir, int64_t wavs, int64_t cameraFolders)
{
    const QString settings = QString::fromStdString((dir / "Kestrelon.conf").string());
    const fs::path sound = dir / "Sound";
    const fs::path more = dir / "More";
    const fs::path shoot = dir / "Cameras";
    buildWavTree(sound, wavs);
    buildWavTree(more, 1000);
    buildCameraTree(shoot, cameraFolders);
    std::printf("window: %lld WAV files in %lld folders, %lld camera folders\n", static_cast<long long>(wavs),
                static_cast<long long>((wavs + 999) / 1000), static_cast<long long>(cameraFolders));
    kn::SettingsStore store(settings);
    kn::ActivityLog activityLog(fs::path(settings.toStdString()).parent_path() / "Logs");
    {
        kn::SessionModel model(store, activityLog);
        print("drop of the WAV files", takeIn(model, sound), model);
        print("the same drop again (nothing new)", takeIn(model, sound), model);
        print("1000 more WAV files", takeIn(model, more), model);
    }
    {
        kn::SessionModel model(store, activityLog);
        print("drop of the camera folders", takeIn(model, shoot), model);
        print("the same drop again (nothing new)", takeIn(model, shoot), model);
    }
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int64_t files = argc > 1 ? std::max<int64_t>(100, std::atoll(argv[1])) : 10000;
    const int64_t wavs = argc > 2 ? std::max<int64_t>(1, std::atoll(argv[2])) : 100000;
    const int64_t cameraFolders = argc > 3 ? std::max<int64_t>(1, std::atoll(argv[3])) : 20000;
    kn::test::TempDir dir;
    walkPart(dir.path(), files);
    windowPart(dir.path(), wavs, cameraFolders);
    return 0;
}
