// A sync of many short recordings beside a long master: a one-hour mono
// recorder on BWF timecode (the clock), thousands of half-second mono takes
// on their own BWF timecode spread over that hour (each its own master
// segment), and one camera of four 20-s clips placed by sound. Each count
// runs one whole sync in this process; between runs the peak resident
// memory is reset, so every run reports its own peak. Prints per run the
// time of every phase (a phase lasts from its progress text to the next, so
// "Indexing master audio" ends with the first clip window searched), the
// peak memory, the memory per take against the take's own sound, and two
// digests: of the placements (the same digest before and after a change
// means every item and clip landed in the same place, by the same method)
// and of the verdicts (confidences and notes).
//
//     session_recordings_bench [--minutes 60] [--take-seconds 0.5] [--one-recorder] [--quit] [counts ...]
//
// The counts default to 0 1000 5000; the run of 0 takes is the baseline the
// memory per take is measured from. With --quit each sync is the session
// model's own (the real run, started as Sync starts it), and then the model
// goes as it goes when the program quits: printed are the mappings the
// finished run holds and how long the model takes to let go of them and of
// everything else, cancel and wait for its workers (goal: in proportion to
// the takes, well under a second at 20,000). With --one-recorder the takes
// are the master recorder's own, in its folder and marked as master audio
// with it (as the intake marks the timecode recorder's files), so every take
// is a clock file; otherwise they are a second recorder's, lined up to the
// master. Needs ffmpeg, and about 0.4 GB in /tmp per hour of master.

#include <sys/resource.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <mutex>
#include <string>
#include <vector>

#include <QCoreApplication>
#include <QEventLoop>

#include "core/io/FileUrl.h"
#include "core/text/Format.h"
#include "modelkit/ActivityLog.h"
#include "modelkit/SettingsStore.h"
#include "session/model/SessionModel.h"
#include "session/sync/SessionSync.h"
#include "support/Process.h"
#include "support/TempDir.h"
#include "support/WavWriter.h"

using namespace kn;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int64_t kRate = 48000;
constexpr double kDayStart = 36000; // 10:00:00
constexpr double kClipSeconds = 20;

double since(Clock::time_point t)
{
    return std::chrono::duration<double>(Clock::now() - t).count();
}

double cpuSeconds()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// A memory figure of this process in MiB: "VmHWM:" the peak resident
// memory since the last reset, "VmRSS:" the resident memory now.
double statusMiB(const char* field)
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind(field, 0) == 0)
            return std::stod(line.substr(std::strlen(field))) / 1024.0;
    return 0;
}

void resetPeak()
{
    std::ofstream("/proc/self/clear_refs") << "5";
}

// Reproducible white noise in [-1, 1) from a sample number and a stream.
double noise(uint64_t frame, uint64_t stream)
{
    uint64_t z = frame * 0x9E3779B97F4A7C15ull + stream * 0xBF58476D1CE4E5B9ull + 0x94D049BB133111EBull;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    z ^= z >> 31;
    return double(z >> 11) / double(uint64_t(1) << 52) - 1.0;
}

// The scene every microphone heard: noise whose level swells and falls every
// few seconds, so that a window of it has a place of its own.
double scene(int64_t frame)
{
    const double t = double(frame) / double(kRate);
    const double swell = 0.6 + 0.4 * std::sin(t * 1.3) * std::sin(t * 0.37);
    return 0.25 * swell * noise(uint64_t(frame), 1);
}

// A mono 16-bit recording on BWF timecode (iXML at 25 fps) of the scene from
// program second `from`, with its own hiss.
void writeRecording(const std::filesystem::path& path, double from, double seconds, uint64_t hiss)
{
    test::WavDescription d;
    d.sampleRate = kRate;
    d.channels = 1;
    d.bitsPerSample = 16;
    d.frames = int64_t(std::llround(seconds * double(kRate)));
    const int64_t first = int64_t(std::llround(from * double(kRate)));
    d.sample = [first, hiss](int64_t frame, int) { return scene(first + frame) + 0.01 * noise(uint64_t(frame), hiss); };
    test::BextInfo bext;
    bext.originationDate = "2026-03-14";
    bext.originationTime = "10:00:00";
    bext.timeReference = uint64_t(std::llround((kDayStart + from) * double(kRate)));
    d.bext = bext;
    test::IxmlInfo ixml;
    ixml.timecodeRate = "25/1";
    ixml.timecodeFlag = "NDF";
    d.ixml = ixml;
    std::filesystem::create_directories(path.parent_path());
    test::writeWav(path, d);
}

// A 20-s PCM MOV without timecode whose sound is the scene from program
// second `from`, through the camera's own hiss.
void writeClip(const std::filesystem::path& path, double from, uint64_t hiss)
{
    const std::filesystem::path sound = path.parent_path() / (path.stem().string() + ".wav");
    test::WavDescription d;
    d.sampleRate = kRate;
    d.channels = 1;
    d.bitsPerSample = 16;
    d.frames = int64_t(kClipSeconds * double(kRate));
    const int64_t first = int64_t(std::llround(from * double(kRate)));
    d.sample = [first, hiss](int64_t frame, int) {
        return 0.7 * scene(first + frame) + 0.02 * noise(uint64_t(frame), hiss);
    };
    test::writeWav(sound, d);
    const test::ProcessResult made =
        test::run({"ffmpeg", "-nostdin", "-y", "-v", "error", "-f", "lavfi", "-i",
                   "testsrc=size=160x120:rate=25:duration=" + text::fixed(kClipSeconds, 0), "-i", sound.string(),
                   "-map", "0:v", "-map", "1:a", "-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p",
                   "-c:a", "pcm_s16le", "-write_tmcd", "0", "-t", text::fixed(kClipSeconds, 0), path.string()});
    std::filesystem::remove(sound);
    if (made.exitCode != 0)
        throw std::runtime_error("ffmpeg failed: " + made.err);
}

// FNV-1a of a text, as 16 hex digits.
std::string digest(const std::string& all)
{
    uint64_t h = 0xcbf29ce484222325ull;
    for (unsigned char ch : all) {
        h ^= ch;
        h *= 0x100000001b3ull;
    }
    char text[20];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(h));
    return text;
}

// Where every item and clip of the result went and how, and what was left
// out: the same digest means the same placements.
std::string placementDigest(const SessionResult& result)
{
    std::string all;
    for (const PlacedAudio& a : result.audio)
        all += a.url.filename().string() + " " + text::fixed(a.trueStart, 6) + " " + a.method + "\n";
    for (const PlacedClip& c : result.clips)
        all += c.url.filename().string() + " " + (c.recordFrame ? std::to_string(*c.recordFrame) : "-") + " " +
               (c.exact ? text::fixed(*c.exact, 6) : "-") + " " + c.method + "\n";
    for (const auto& u : result.unplacedAudio)
        all += u.url.filename().string() + "\n";
    return digest(all);
}

// What the result says of each: confidences and notes.
std::string verdictDigest(const SessionResult& result)
{
    std::string all;
    for (const PlacedAudio& a : result.audio)
        all += a.note + "\n";
    for (const PlacedClip& c : result.clips)
        all += text::fixed(c.confidence, 6) + " " + c.note + "\n";
    for (const auto& u : result.unplacedAudio)
        all += u.note + "\n";
    return digest(all);
}

struct Run {
    double seconds = 0;
    double cpu = 0;
    double peak = 0; // MiB
    struct Phase {
        std::string step;
        double seconds = 0;
        double residentAtEnd = 0; // MiB
    };
    std::vector<Phase> phases;
    std::string placements; // digests
    std::string verdicts;
    size_t clipsPlaced = 0;
    std::vector<std::string> clipLines; // "A001.mov at frame 908950, Waveform, 1.000"
    size_t takesOnOwnTimecode = 0;
};

Run syncOnce(const SessionMaster& master, const std::vector<SessionMaster>& takes, const SessionCamera& camera)
{
    std::vector<SessionMaster> masters{master};
    masters.insert(masters.end(), takes.begin(), takes.end());
    SessionSync sync(StampSettings{}, masters, {camera}, "Bench");
    std::mutex lock;
    Run run;
    std::string step;
    Clock::time_point stepStart = Clock::now();
    auto endStep = [&](const std::string& next) {
        if (!step.empty())
            run.phases.push_back({step, since(stepStart), statusMiB("VmRSS:")});
        step = next;
        stepStart = Clock::now();
    };
    sync.onProgress = [&](const std::string& s, double) {
        std::lock_guard guard(lock);
        if (s != step)
            endStep(s);
    };
    resetPeak();
    const double cpu0 = cpuSeconds();
    const auto start = Clock::now();
    const SessionResult result = sync.run();
    run.seconds = since(start);
    run.cpu = cpuSeconds() - cpu0;
    run.peak = statusMiB("VmHWM:");
    endStep({});
    run.placements = placementDigest(result);
    run.verdicts = verdictDigest(result);
    for (const PlacedClip& c : result.clips) {
        run.clipsPlaced += c.isPlaced() ? 1 : 0;
        run.clipLines.push_back(c.url.filename().string() + " at frame " +
                                (c.recordFrame ? std::to_string(*c.recordFrame) : "-") + ", " + c.method + ", " +
                                text::fixed(c.confidence, 3) + (c.note.empty() ? "" : ", " + c.note));
    }
    for (const PlacedAudio& a : result.audio)
        run.takesOnOwnTimecode += a.bin == "Master Audio" && a.url != master.url ? 1 : 0;
    return run;
}

// The shoot's files in `dir`: the master recorder, the camera, and each
// count's takes (the master recorder's own with oneRecorder).
SessionMaster masterIn(const std::filesystem::path& dir)
{
    SessionMaster master;
    master.url = normalPath(dir / "Rec" / "T001.WAV");
    master.name = "Rec";
    master.reference = true;
    return master;
}

SessionCamera cameraIn(const std::filesystem::path& dir)
{
    SessionCamera camera;
    camera.name = "CamA";
    camera.folder = normalPath(dir / "CamA");
    for (int k = 0; k < 4; ++k)
        camera.clips.push_back(camera.folder / ("A00" + std::to_string(k + 1) + ".mov"));
    return camera;
}

std::vector<SessionMaster> takesIn(const std::filesystem::path& dir, int count, bool oneRecorder)
{
    std::vector<SessionMaster> list;
    for (int k = 0; k < count; ++k) {
        char name[32];
        std::snprintf(name, sizeof name, "S%d_%05d.WAV", count, k + 1);
        SessionMaster take;
        take.url = normalPath(dir / (oneRecorder ? "Rec" : "Takes" + std::to_string(count)) / name);
        take.name = name;
        if (oneRecorder)
            take.reference = true;
        list.push_back(take);
    }
    return list;
}

// One sync in this process, printed, its peak last on a line of its own.
int syncAndPrint(const std::filesystem::path& dir, int count, bool oneRecorder, double takeSeconds)
{
    const Run run = syncOnce(masterIn(dir), takesIn(dir, count, oneRecorder), cameraIn(dir));
    const double takeBytes = takeSeconds * double(kRate) * 2;
    std::printf("\n%d takes (their sound %.1f MB): sync %.2f s (%.1f CPU s), peak %.0f MiB\n", count,
                count * takeBytes / 1e6, run.seconds, run.cpu, run.peak);
    for (const Run::Phase& phase : run.phases)
        std::printf("  %-52s %8.2f s  %6.0f MiB resident at its end\n", phase.step.c_str(), phase.seconds,
                    phase.residentAtEnd);
    std::printf("  clips placed: %zu of 4; takes on their own timecode: %zu\n", run.clipsPlaced,
                run.takesOnOwnTimecode);
    std::printf("  digests: placements %s, verdicts %s\n", run.placements.c_str(), run.verdicts.c_str());
    for (const std::string& clip : run.clipLines)
        std::printf("    %s\n", clip.c_str());
    std::printf("peak %.3f\n", run.peak);
    return 0;
}

// The mappings this process holds now: one line each in its map list.
int countMappings()
{
    std::ifstream maps("/proc/self/maps");
    std::string line;
    int count = 0;
    while (std::getline(maps, line))
        ++count;
    return count;
}

// One sync through the session model, then the model's end as at quit,
// printed, the sync's peak last on a line of its own.
int quitAndPrint(int argc, char** argv, const std::filesystem::path& dir, int count, bool oneRecorder)
{
    QCoreApplication app(argc, argv);
    test::TempDir home;
    SettingsStore settings(QString::fromStdString((home.path() / "Kestrelon.conf").string()));
    ActivityLog activityLog(home.path() / "Logs");
    auto model = std::make_unique<SessionModel>(settings, activityLog);
    std::vector<SessionMaster> masters{masterIn(dir)};
    const std::vector<SessionMaster> takes = takesIn(dir, count, oneRecorder);
    masters.insert(masters.end(), takes.begin(), takes.end());
    model->setMasters(std::move(masters));
    model->setCameras({cameraIn(dir)});
    // The rows' texts are read by then, as in a window that shows them.
    while (model->masterInfo().size() < model->masters().size())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    const int mappingsBefore = countMappings();

    resetPeak();
    const auto start = Clock::now();
    model->startSync();
    while (model->phase() == SessionModel::Phase::running)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    const double syncSeconds = since(start);
    const double peak = statusMiB("VmHWM:");
    QCoreApplication::processEvents(); // the run's last lines
    const bool done = model->phase() == SessionModel::Phase::done;
    const size_t items = done ? model->result()->audio.size() + model->result()->clips.size() : 0;
    const int held = countMappings() - mappingsBefore;

    // As the program's end has it: cancel, then the model goes; it returns
    // once every worker has ended.
    const auto quit = Clock::now();
    model->cancelSync();
    model.reset();
    const double quitSeconds = since(quit);
    const int left = countMappings() - mappingsBefore;

    std::printf("\n%d takes through the session model: sync %.2f s (%s, %zu items), peak %.0f MiB\n", count,
                syncSeconds, done ? "done" : "failed", items, peak);
    std::printf("  quit: the model went in %.3f s (%.1f us per take); mappings over those before the sync: %d "
                "while it held the finished run, %d after it went\n",
                quitSeconds, count > 0 ? quitSeconds * 1e6 / count : 0.0, held, left);
    std::printf("peak %.3f\n", peak);
    return done ? 0 : 1;
}

} // namespace

int main(int argc, char** argv)
{
    double minutes = 60, takeSeconds = 0.5;
    bool oneRecorder = false;
    bool quit = false;                           // through the session model, then its end
    std::optional<std::filesystem::path> syncIn; // a child's run: the shoot is there already
    std::vector<int> counts;
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--minutes") && i + 1 < argc)
            minutes = std::atof(argv[++i]);
        else if (!std::strcmp(argv[i], "--take-seconds") && i + 1 < argc)
            takeSeconds = std::atof(argv[++i]);
        else if (!std::strcmp(argv[i], "--one-recorder"))
            oneRecorder = true;
        else if (!std::strcmp(argv[i], "--quit"))
            quit = true;
        else if (!std::strcmp(argv[i], "--sync-in") && i + 1 < argc)
            syncIn = argv[++i];
        else
            counts.push_back(std::atoi(argv[i]));
    }
    if (syncIn && counts.size() == 1)
        return quit ? quitAndPrint(argc, argv, *syncIn, counts.front(), oneRecorder)
                    : syncAndPrint(*syncIn, counts.front(), oneRecorder, takeSeconds);
    if (counts.empty())
        counts = {0, 1000, 5000};
    const double seconds = minutes * 60;
    test::TempDir dir;

    const auto made = Clock::now();
    const SessionMaster master = masterIn(dir.path());
    writeRecording(master.url, 0, seconds, 2);
    const SessionCamera camera = cameraIn(dir.path());
    std::filesystem::create_directories(camera.folder);
    for (size_t k = 0; k < camera.clips.size(); ++k)
        writeClip(camera.clips[k], (0.1 + 0.25 * double(k)) * (seconds - kClipSeconds), 100 + uint64_t(k));
    // Every count's takes spread evenly over the hour.
    std::set<int> written;
    for (int count : counts) {
        if (!written.insert(count).second)
            continue;
        const double spacing = count > 0 ? (seconds - 2 * takeSeconds) / count : 0;
        const std::vector<SessionMaster> takes = takesIn(dir.path(), count, oneRecorder);
        for (size_t k = 0; k < takes.size(); ++k)
            writeRecording(takes[k].url, takeSeconds + double(k) * spacing, takeSeconds, 1000 + uint64_t(k));
    }
    std::printf("A %s master, one camera of 4 clips of %.0f s, takes of %.1f s (%s); made in %.1f s\n",
                formatDuration(seconds).c_str(), kClipSeconds, takeSeconds,
                oneRecorder ? "the master recorder's own" : "a second recorder's", since(made));
    std::fflush(stdout);

    // Each sync in a process of its own, so that its peak is its own: memory
    // one run freed stays with the process and would hide in the next one's.
    const double takeBytes = takeSeconds * double(kRate) * 2;
    std::optional<double> baseline;
    for (int count : counts) {
        std::vector<std::string> args = {"/proc/self/exe", "--sync-in", dir.path().string(),
                                         "--take-seconds", text::fixed(takeSeconds, 3), std::to_string(count)};
        if (oneRecorder)
            args.push_back("--one-recorder");
        if (quit)
            args.push_back("--quit");
        const test::ProcessResult child = test::run(args);
        const size_t peakAt = child.out.rfind("peak ");
        if (child.exitCode != 0 || peakAt == std::string::npos) {
            std::printf("\n%d takes: the sync failed: %s\n", count, child.err.c_str());
            return 1;
        }
        const double peak = std::atof(child.out.c_str() + peakAt + 5);
        std::fputs(child.out.substr(0, peakAt).c_str(), stdout);
        if (count == 0)
            baseline = peak;
        else if (baseline)
            std::printf("  memory per take: %.0f kB over the run without takes, %.1f times its sound (%.0f kB)\n",
                        (peak - *baseline) * 1048.576 / count, (peak - *baseline) * 1048576.0 / count / takeBytes,
                        takeBytes / 1000);
        std::fflush(stdout);
    }
    return 0;
}
