// The session sync with "Sample-accurate" on a generated shoot: a one-hour
// 48-kHz clock recorder on BWF timecode, a one-hour lavalier recorder without
// timecode whose clock drifts, and 50 camera clips whose own sound goes on
// sound tracks. Prints the time of each phase of the run, windows refined per
// second, peak memory, how close the refined items came to their true
// places, and, in the same run, the floor the pass is measured against:
// decoding the refined camera sound once with ffmpeg plus the bare FFTW
// transforms the refinement's correlations need, on the same cores.
//
// While the run does not yet put camera sound on the timeline, the camera
// sound items are made by hand after the run (placed on the clips' true
// places, up to 30 ms off) and refined by the pass on their own; that part
// is printed separately and counted in the pass.
//
//     sample_accurate_bench [--minutes 60] [--clips 50] [--ppm 20]

#include <sys/resource.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <mutex>
#include <random>
#include <string>
#include <thread>

#include "core/io/FileUrl.h"
#include "core/io/ProcessorCount.h"
#include "core/matching/RealFFT.h"
#include "core/media/CameraAudio.h"
#include "core/text/Format.h"
#include "session/sync/OffsetMeasure.h"
#include "session/sync/SampleAccuratePass.h"
#include "session/sync/SessionSync.h"
#include "support/Process.h"
#include "support/ShootGenerator.h"
#include "support/TempDir.h"

using namespace kn;
using Clock = std::chrono::steady_clock;

namespace {

double since(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

double cpuSeconds()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// A field of /proc/self/status in MiB.
double statusMiB(const char* field)
{
    std::ifstream status("/proc/self/status");
    std::string line;
    const size_t n = std::strlen(field);
    while (std::getline(status, line))
        if (line.compare(0, n, field) == 0)
            return std::stod(line.substr(n)) / 1024.0;
    return 0;
}

void resetPeak()
{
    std::ofstream("/proc/self/clear_refs") << "5";
}

// The largest anonymous (not file-backed) resident memory while it runs: the
// mapped recordings count in the resident total but are only cache. Sampled
// separately for the time the pass runs.
class AnonymousPeak {
public:
    AnonymousPeak()
        : thread_([this] {
              while (!stop_) {
                  const double now = statusMiB("RssAnon:");
                  if (now > peak_)
                      peak_ = now;
                  if (inPass_ && now > passPeak_)
                      passPeak_ = now;
                  std::this_thread::sleep_for(std::chrono::milliseconds(5));
              }
          })
    {
    }
    ~AnonymousPeak() { stop(); }
    void passStarts()
    {
        if (!inPass_.exchange(true))
            atPassStart_ = statusMiB("RssAnon:");
    }
    void stop()
    {
        stop_ = true;
        if (thread_.joinable())
            thread_.join();
    }
    double peak() const { return peak_; }
    double passPeak() const { return passPeak_; }
    double atPassStart() const { return atPassStart_; }

private:
    std::atomic<bool> stop_{false}, inPass_{false};
    std::atomic<double> peak_{0}, passPeak_{0}, atPassStart_{0};
    std::thread thread_;
};

void parallel(size_t count, int threads, const std::function<void(size_t)>& work)
{
    std::atomic<size_t> next{0};
    std::vector<std::thread> pool;
    for (int t = 0; t < threads; ++t)
        pool.emplace_back([&] {
            for (size_t i; (i = next++) < count;)
                work(i);
        });
    for (auto& t : pool)
        t.join();
}

void line(const std::string& name, const std::string& value)
{
    std::printf("%-56s %s\n", name.c_str(), value.c_str());
}

// Windows the refinement measures for every distinct item it refines.
size_t windowsOf(const std::vector<PlacedAudio>& items, const std::set<std::filesystem::path>& clock, double fps)
{
    std::set<std::pair<std::string, double>> seen;
    size_t windows = 0;
    for (const auto& item : items)
        if (!clock.count(item.url) && item.piece == 0 && seen.insert({item.url.string(), item.mediaStart}).second)
            windows += OffsetMeasure::windowStarts(item.mediaDuration / fps).size();
    return windows;
}

// The items' first pieces, by URL.
std::map<std::filesystem::path, PlacedAudio> firstPieces(const std::vector<PlacedAudio>& items)
{
    std::map<std::filesystem::path, PlacedAudio> out;
    for (const auto& item : items)
        if (item.piece == 0)
            out.emplace(item.url, item);
    return out;
}

} // namespace

int main(int argc, char** argv)
{
    double minutes = 60;
    int clips = 50;
    double ppm = 20;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (!std::strcmp(argv[i], "--minutes"))
            minutes = std::stod(argv[i + 1]);
        else if (!std::strcmp(argv[i], "--clips"))
            clips = std::stoi(argv[i + 1]);
        else if (!std::strcmp(argv[i], "--ppm"))
            ppm = std::stod(argv[i + 1]);
    }
    const int cores = activeProcessorCount();
    const double seconds = minutes * 60;

    // The shoot.
    test::TempDir dir;
    test::SessionShootOptions options;
    options.programSeconds = seconds + 10;
    options.dayStart = 36000;
    options.jobs = cores;
    {
        using T = test::RecorderTrack;
        test::SessionRecorderSpec clock;
        clock.name = "RecA";
        clock.from = 0;
        clock.to = seconds + 8;
        clock.tracks = {T::boom, T::lav};
        clock.trackNames = {"Boom", "Lav 1"};
        clock.timecodeError = 0;
        test::SessionRecorderSpec lav;
        lav.name = "Lav";
        lav.fileName = "LAV_001.WAV";
        lav.from = 4;
        lav.to = seconds + 4;
        lav.tracks = {T::lav};
        lav.driftPPM = ppm;
        options.recorders = {clock, lav};
        std::mt19937 rng(5);
        std::uniform_real_distribution<double> u(0, 1);
        for (int i = 0; i < clips; ++i) {
            const double length = std::round(20 + 40 * u(rng));
            const double from = std::floor(2 + u(rng) * (seconds - length - 4));
            const bool mp4 = i % 2 == 0;
            options.clips.push_back({"Cam" + std::string(1, char('A' + i % 4)),
                                     "C" + text::padded(i + 1, 4) + (mp4 ? ".mp4" : ".mov"),
                                     test::SessionClipKind::normal, FrameRate{25, 1}, from, length,
                                     i % 3 == 0 ? std::optional<double>() : std::optional<double>(0.0)});
        }
    }
    auto generating = Clock::now();
    const test::SessionShoot shoot = test::generateSessionShoot(dir.path() / "shoot", options);
    line("shoot generated (s)", text::fixed(since(generating), 1));

    // The session, as the session view model hands it over.
    SessionMaster clockMaster;
    clockMaster.url = normalPath(shoot.recorder("RecA").path);
    clockMaster.name = "T001";
    clockMaster.reference = true;
    SessionMaster lavMaster;
    lavMaster.url = normalPath(shoot.recorder("Lav").path);
    lavMaster.name = "LAV_001";
    std::vector<SessionCamera> cameras;
    for (const auto& camera : shoot.cameras) {
        SessionCamera c;
        c.name = camera.name;
        c.folder = normalPath(camera.folder);
        for (const auto& clip : camera.clips)
            c.clips.push_back(normalPath(clip));
        c.audioTrack = true;
        cameras.push_back(c);
    }

    SessionSync sync(StampSettings{}, {clockMaster, lavMaster}, cameras, "Bench");
    sync.kestrelon = true;
    const Clock::time_point runStart = Clock::now();
    std::mutex mutex;
    std::map<std::string, double> firstSeen; // progress texts and log-line starts, seconds into the run
    double runDone = 0;                      // the run's own "Done" (the engine reports one too)
    std::vector<double> passSteps;           // each "Sample-accurate k of n"
    AnonymousPeak* anonymousWatch = nullptr;
    auto note = [&](const std::string& key) {
        std::lock_guard lock(mutex);
        firstSeen.emplace(key, since(runStart));
    };
    sync.onProgress = [&](const std::string& text, double fraction) {
        if (text == "Done" && fraction == 1.0) {
            std::lock_guard lock(mutex);
            runDone = since(runStart);
        }
        if (text.rfind("Sample-accurate ", 0) == 0) {
            std::lock_guard lock(mutex);
            passSteps.push_back(since(runStart));
            if (anonymousWatch)
                anonymousWatch->passStarts();
            return;
        }
        note(text);
    };
    sync.onLog = [&](const std::string& l) {
        std::printf("  log: %s\n", l.c_str());
        if (l.rfind("Time of day taken", 0) == 0 || l.rfind("No camera timecode agrees", 0) == 0)
            note("camera time of day");
    };

    resetPeak();
    const double anonymousBefore = statusMiB("RssAnon:");
    const double cpuStart = cpuSeconds();
    AnonymousPeak anonymous;
    anonymousWatch = &anonymous;
    const SessionResult result = sync.run();
    const double runSeconds = since(runStart);
    const double runCpu = cpuSeconds() - cpuStart;

    auto at = [&](const std::string& key, double otherwise) {
        auto it = firstSeen.find(key);
        return it == firstSeen.end() ? otherwise : it->second;
    };
    const double done = runDone > 0 ? runDone : runSeconds;
    const double passStart = passSteps.empty() ? done : passSteps.front();
    double engineStart = runSeconds;
    for (const auto& [key, t] : firstSeen)
        if (key != "Reading camera files" && key.rfind("Mixing ", 0) != 0 && key != "Lining up the master audio" &&
            key != "Done" && key != "camera time of day")
            engineStart = std::min(engineStart, t);
    const double liningUp = at("Lining up the master audio", passStart);
    const double cameraTime = at("camera time of day", liningUp);
    const double runPassSeconds = done - passStart;

    // Camera sound the run did not put on the timeline: made by hand and
    // refined by the pass on its own.
    const std::set<std::filesystem::path> clockFiles{clockMaster.url};
    std::vector<PlacedAudio> cameraItems;
    std::vector<double> cameraTruth;
    bool runAddedCameraSound = false;
    for (const auto& item : result.audio)
        runAddedCameraSound = runAddedCameraSound || !item.sources.empty();
    double handPassSeconds = 0;
    std::vector<PlacedAudio> handRefined;
    if (!runAddedCameraSound) {
        std::mt19937 rng(11);
        std::uniform_real_distribution<double> error(-0.03, 0.03);
        std::vector<PlacedAudio> audio;
        for (const auto& item : result.audio)
            if (clockFiles.count(item.url))
                audio.push_back(item);
        for (const auto& clip : shoot.clips) {
            PlacedAudio a;
            a.trackName = clip.camera + " audio";
            a.url = normalPath(clip.path);
            a.channels = {0};
            a.sources = {{0, 0}};
            a.camera = 0;
            a.trueStart = 25 * (*clip.trueLabel + error(rng));
            a.mediaDuration = 25 * clip.duration;
            audio.push_back(a);
            cameraItems.push_back(a);
            cameraTruth.push_back(25 * *clip.trueLabel);
        }
        SampleAccuratePass pass;
        pass.fps = 25;
        pass.clockFiles = clockFiles;
        pass.clipResults = sync.state().probeResults;
        pass.onLog = [](const std::string& l) { std::printf("  log (camera sound by hand): %s\n", l.c_str()); };
        anonymous.passStarts();
        auto handStart = Clock::now();
        handRefined = pass.run(audio);
        handPassSeconds = since(handStart);
    }
    anonymous.stop();
    const double residentPeak = statusMiB("VmHWM:");

    // How the refined items came out.
    const double fps = result.rate.fps();
    const auto refined = firstPieces(result.audio);
    const PlacedAudio* lav = refined.count(lavMaster.url) ? &refined.at(lavMaster.url) : nullptr;
    const double lavDrift = lav && lav->speed ? 100 / *lav->speed - 1 : 0;
    const double lavTrue = shoot.recorder("Lav").trueLabel;
    const double lavError = lav && lav->content ? (*lav->content / fps - lavTrue) * 1000 : NAN;
    size_t onPlace = 0, refinedCamera = 0, shortClips = 0;
    std::set<std::filesystem::path> refinedClips;
    for (const auto& clip : shoot.clips)
        if (OffsetMeasure::windowStarts(clip.duration).size() <= 12) // at most 5 loud windows
            ++shortClips;
    auto checkCamera = [&](const PlacedAudio& item, double truth) {
        if (item.note.find("Sample-accurate: +") == std::string::npos &&
            item.note.find("Sample-accurate: -") == std::string::npos)
            return;
        ++refinedCamera;
        refinedClips.insert(item.url);
        if (std::fabs(item.content.value_or(item.trueStart) - truth) / fps < 0.0001)
            ++onPlace;
    };
    if (runAddedCameraSound) {
        for (const auto& item : result.audio)
            if (!item.sources.empty() && item.piece == 0)
                for (const auto& clip : shoot.clips)
                    if (normalPath(clip.path) == item.url && clip.trueLabel)
                        checkCamera(item, 25 * *clip.trueLabel);
    } else {
        const auto byHand = firstPieces(handRefined);
        for (size_t i = 0; i < cameraItems.size(); ++i)
            if (byHand.count(cameraItems[i].url))
                checkCamera(byHand.at(cameraItems[i].url), cameraTruth[i]);
    }

    const size_t windows = windowsOf(result.audio, clockFiles, fps) + windowsOf(cameraItems, clockFiles, 25);
    const double passSeconds = runPassSeconds + handPassSeconds;

    // The floor: the refined camera sound decoded once by ffmpeg, `cores` at a time ...
    const std::vector<std::filesystem::path> decoded(refinedClips.begin(), refinedClips.end());
    auto decoding = Clock::now();
    parallel(decoded.size(), cores, [&](size_t i) {
        test::run({"ffmpeg", "-nostdin", "-v", "error", "-i", decoded[i].string(), "-map", "0:a:0", "-f", "null",
                   "-"});
    });
    const double decode = since(decoding);
    // (a stricter one decodes it inside this process, without a program per clip)
    auto decodingInProcess = Clock::now();
    parallel(decoded.size(), cores, [&](size_t i) { CameraAudio::read(decoded[i], {0, 0}, 0, 1e6); });
    const double decodeInProcess = since(decodingInProcess);
    // ... and the three transforms of each window's correlation (the item
    // window, the clock window, the inverse), on the same cores.
    const size_t n = RealFFT::goodSize(96000 + 2 * 6240); // 2 s and 0.13 s of search each side
    const RealFFT& fft = RealFFT::shared(n);
    auto transforming = Clock::now();
    std::atomic<size_t> next{0};
    const size_t transforms = windows * 3;
    std::vector<std::thread> pool;
    for (int t = 0; t < cores; ++t)
        pool.emplace_back([&] {
            FFTBuffer<float> real(n);
            FFTBuffer<fftwf_complex> spectrum(fft.bins());
            std::memset(real.data(), 0, n * sizeof(float));
            for (size_t i; (i = next++) < transforms;) {
                if (i % 3 != 2) {
                    fft.forward(real.data(), spectrum.data());
                } else {
                    std::memset(spectrum.data(), 0, fft.bins() * sizeof(fftwf_complex));
                    fft.inverse(spectrum.data(), real.data());
                }
            }
        });
    for (auto& t : pool)
        t.join();
    const double transform = since(transforming);
    const double floor = decode + transform;

    std::printf("\n");
    line("recorders (min) / clips / cores", text::fixed(minutes, 0) + " / " + std::to_string(clips) + " / " +
                                                std::to_string(cores));
    line("probe (s)", text::fixed(engineStart, 2));
    line("engine: read, index, match (s)", text::fixed(liningUp - engineStart, 2));
    line("lining up the master audio (s)", text::fixed(cameraTime - liningUp, 2));
    line("placing (s)", text::fixed(passStart - cameraTime, 2));
    line("sample-accurate pass in the run (s)", text::fixed(runPassSeconds, 2));
    if (!runAddedCameraSound)
        line("sample-accurate pass over camera sound made by hand (s)", text::fixed(handPassSeconds, 2));
    line("run total (s) / CPU use (cores busy on average)", text::fixed(runSeconds, 2) + " / " +
                                                                text::fixed(runCpu / runSeconds, 2));
    line("windows / refined per second", std::to_string(windows) + " / " + text::fixed(double(windows) / passSeconds, 0));
    line("peak resident memory, mapped recordings included (MiB)", text::fixed(residentPeak, 0));
    line("peak anonymous memory: whole run / during the pass (MiB)",
         text::fixed(anonymous.peak(), 0) + " / " + text::fixed(anonymous.passPeak(), 0) + " (before the run: " +
             text::fixed(anonymousBefore, 0) + ", as the pass starts: " + text::fixed(anonymous.atPassStart(), 0) +
             ")");
    line("lavalier drift found (ppm) / its start off by (ms)",
         text::fixed(lavDrift * 1e6, 2) + " (made " + text::fixed(ppm, 2) + ") / " + text::fixed(lavError, 3));
    line("camera sound refined / within 0.1 ms of its true place",
         std::to_string(refinedCamera) + " / " + std::to_string(onPlace) + " of " + std::to_string(shoot.clips.size()) +
             " (" + std::to_string(shortClips) + " clips too short: 12 windows or fewer)");
    line("floor: ffmpeg decode of the refined camera sound (s)", text::fixed(decode, 2));
    line("floor: bare FFTW transforms, " + std::to_string(transforms) + " of " + std::to_string(n) + " (s)",
         text::fixed(transform, 2));
    line("pass / floor", text::fixed(passSeconds / floor, 2) + " (goal 1.5)");
    line("pass / stricter floor (the decode in process)", text::fixed(passSeconds / (decodeInProcess + transform), 2) +
                                                               " (decode " + text::fixed(decodeInProcess, 2) + " s)");
    return 0;
}
