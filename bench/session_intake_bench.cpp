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
// The harness: a session description of many recordings (each with a name,
// a master-audio flag and a track flag, one edit of the list each, as the
// harness makes them) and of many cameras (one intake each, then a name and a
// sound flag), applied to a fresh session model, against the intake of the
// same files alone. The goal is a time in proportion to the entries (the
// "per 1000 entries" column stays about the same). A digest of what the
// session holds afterwards tells whether a change kept the outcome.
//
//   session_intake_bench [files] [wavs] [cameraFolders] [--descriptions N ...] [--description-cameras N]
//   (defaults 10000, 100000, 20000, descriptions of 1000 and 5000 recordings with 100 cameras;
//    0 leaves a part out)
//
// Builds the trees in a temporary folder (removed afterwards). The walk's
// tree: 4 shoot days of 25 camera folders each holding clips, one sound
// folder of small real WAV files (one in twenty of all files), and stills,
// sidecars and hidden files (one in twenty). Each walk measure is the best of
// five runs, the file system's caches warm. The window's trees: `wavs` small
// WAV files with timecode, a thousand to a folder, then a thousand more into
// the same session; `cameraFolders` camera folders of one clip each, a
// hundred to a shoot day, so that their names repeat from day to day. The
// descriptions' trees: the same WAV files, and camera folders of one clip
// each, named in the description in reverse order of the intake's.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include <time.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QElapsedTimer>
#include <QTimer>

#include "app/automation/SessionDescription.h"
#include "app/automation/Snapshot.h"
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

// FNV-1a over what the session holds after a description was applied:
// every audio file's path, name and flags, every camera's folder, name,
// flags and clips, the clock, the shoot's name and the log's texts (not
// the ids, which are new every run). The temporary folder, whose name is new
// every run too, is taken out of every text.
class Digest {
public:
    explicit Digest(std::string root) : root_(std::move(root)) {}

    void add(std::string text)
    {
        for (size_t at = text.find(root_); at != std::string::npos; at = text.find(root_, at))
            text.erase(at, root_.size());
        for (const unsigned char c : text)
            hash_ = (hash_ ^ c) * 1099511628211ull;
        hash_ = (hash_ ^ 0xFF) * 1099511628211ull; // ends the piece
    }
    void addFlag(const std::optional<bool>& flag) { add(flag ? (*flag ? "1" : "0") : "-"); }
    uint64_t value() const { return hash_; }

private:
    std::string root_;
    uint64_t hash_ = 14695981039346656037ull;
};

uint64_t sessionDigest(const kn::SessionModel& model, const fs::path& root)
{
    Digest d(root.native());
    for (const kn::SessionMaster& m : model.masters()) {
        d.add(m.url.native());
        d.add(m.name);
        d.addFlag(m.reference);
        d.addFlag(m.track);
    }
    for (const kn::SessionCamera& c : model.cameras()) {
        d.add(c.folder.native());
        d.add(c.name);
        d.add(c.trustOwnTC ? "1" : "0");
        d.addFlag(c.audioTrack);
        for (const fs::path& clip : c.clips)
            d.add(clip.native());
    }
    const kn::ClockChoice& clock = model.clock();
    d.add(std::to_string(static_cast<int>(clock.kind)));
    d.add(model.name().toStdString());
    for (const kn::LogLine& line : model.log())
        d.add(line.text.toStdString());
    return d.value();
}

// A description of `recordings` recordings and `cameras` cameras, named in
// reverse order of the intake's, so each entry is found by its path: the
// first recording of every folder master audio, every other one audio to
// sync, every seventh left off the timeline; every third camera's sound on
// the timeline.
kn::SessionDescription makeDescription(const fs::path& sound, int64_t recordings, const fs::path& shoot,
                                       int64_t cameras)
{
    kn::SessionDescription d;
    d.name = "Bench shoot";
    for (int64_t i = recordings - 1; i >= 0; --i) {
        kn::SessionDescription::Audio a;
        a.path = sound / ("Card" + std::to_string(i / 1000 + 1)) / ("T" + std::to_string(i + 1) + ".wav");
        a.name = "Take " + std::to_string(i + 1);
        a.master = i % 1000 == 0;
        if (i % 7 == 3)
            a.track = false;
        d.masters.push_back(std::move(a));
    }
    for (int64_t i = cameras - 1; i >= 0; --i) {
        kn::SessionDescription::Camera c;
        c.name = "Cam " + std::to_string(i + 1);
        c.folder = shoot / ("Day" + std::to_string(i / 100 + 1)) / ("Cam" + std::to_string(i % 100 + 1));
        c.trust = true;
        if (i % 3 == 0)
            c.audio = true;
        d.cameras.push_back(std::move(c));
    }
    return d;
}

// One description applied to a fresh session model, and the same files taken
// in by one intake alone; each the best of three (the file system's caches
// warm after the first).
void descriptionPart(const fs::path& dir, const std::vector<int64_t>& counts, int64_t cameras)
{
    const int64_t most = *std::max_element(counts.begin(), counts.end());
    const fs::path sound = dir / "DescriptionSound";
    const fs::path shoot = dir / "DescriptionCameras";
    buildWavTree(sound, most);
    if (cameras > 0)
        buildCameraTree(shoot, cameras);
    const QString settingsFile = QString::fromStdString((dir / "Kestrelon.conf").string());
    kn::SettingsStore store(settingsFile);
    kn::ActivityLog activityLog(dir / "Logs");
    std::printf("harness: descriptions of recordings (a name, a master flag, a track flag each) and %lld cameras\n",
                static_cast<long long>(cameras));
    for (const int64_t count : counts) {
        const kn::SessionDescription description = makeDescription(sound, count, shoot, cameras);
        std::vector<fs::path> all;
        for (const auto& a : description.masters)
            all.push_back(a.path);
        for (const auto& c : description.cameras)
            all.push_back(c.folder);
        const auto time = [&](const std::function<void(kn::SessionModel&)>& work, uint64_t* digest) {
            double fastest = 1e9;
            for (int i = 0; i < 3; ++i) {
                kn::SessionModel model(store, activityLog);
                model.setPersist(false);
                const auto start = Clock::now();
                work(model);
                fastest = std::min(fastest, std::chrono::duration<double>(Clock::now() - start).count());
                if (digest)
                    *digest = sessionDigest(model, dir);
            }
            return fastest;
        };
        uint64_t digest = 0;
        const double applied =
            time([&](kn::SessionModel& model) { kn::Snapshot::applyDescription(model, description); }, &digest);
        const double intake = time([&](kn::SessionModel& model) { model.add(all); }, nullptr);
        const double entries = static_cast<double>(count + cameras);
        std::printf("  %6lld recordings: applied in %9.1f ms (%7.1f ms per 1000 entries), the intake alone "
                    "%8.1f ms, ratio %5.1f   digest %016llx\n",
                    static_cast<long long>(count), applied * 1000, applied * 1000 * 1000 / entries, intake * 1000,
                    applied / intake, static_cast<unsigned long long>(digest));
    }
    fs::remove_all(sound);
    fs::remove_all(shoot);
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    std::vector<int64_t> numbers;
    std::vector<int64_t> descriptions;
    int64_t descriptionCameras = 100;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--descriptions") == 0) {
            while (i + 1 < argc && argv[i + 1][0] != '-')
                descriptions.push_back(std::max<int64_t>(0, std::atoll(argv[++i])));
        } else if (std::strcmp(argv[i], "--description-cameras") == 0 && i + 1 < argc) {
            descriptionCameras = std::max<int64_t>(0, std::atoll(argv[++i]));
        } else {
            numbers.push_back(std::max<int64_t>(0, std::atoll(argv[i])));
        }
    }
    const auto number = [&numbers](size_t at, int64_t otherwise) {
        return at < numbers.size() ? numbers[at] : otherwise;
    };
    const int64_t files = number(0, 10000);
    const int64_t wavs = number(1, 100000);
    const int64_t cameraFolders = number(2, 20000);
    if (descriptions.empty())
        descriptions = {1000, 5000};
    std::erase(descriptions, 0);

    kn::test::TempDir dir;
    if (files > 0)
        walkPart(dir.path(), std::max<int64_t>(100, files));
    if (wavs > 0 && cameraFolders > 0)
        windowPart(dir.path(), wavs, cameraFolders);
    if (!descriptions.empty())
        descriptionPart(dir.path(), descriptions, descriptionCameras);
    return 0;
}
