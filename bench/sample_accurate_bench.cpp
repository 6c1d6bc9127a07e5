// The sample-accurate pass on a generated shoot: a one-hour 48-kHz clock
// recorder, a one-hour lavalier recorder whose clock drifts, and 50 camera
// clips whose own sound goes on the timeline. Every item is placed a little
// off its true place, as the sync leaves it, and the pass refines them.
// Prints the pass's time, windows refined per second, peak memory, how many
// items landed on their true place, and the floor the pass is measured
// against: decoding the camera sound once with ffmpeg plus the bare FFTW
// transforms the refinement's correlations need, on the same cores.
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

#include "core/audio/WAVFile.h"
#include "core/io/ProcessorCount.h"
#include "core/matching/Engine.h"
#include "core/matching/RealFFT.h"
#include "core/text/Format.h"
#include "session/sync/Kestrelon.h"
#include "session/sync/SampleAccuratePass.h"
#include "support/Process.h"
#include "support/ShootGenerator.h"
#include "support/TempDir.h"

using namespace kn;
using Clock = std::chrono::steady_clock;

namespace {

constexpr double kFps = 25;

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

// The largest anonymous (not file-backed) resident memory while it runs:
// the mapped recordings count in the resident total but are only cache.
class AnonymousPeak {
public:
    AnonymousPeak()
        : thread_([this] {
              while (!stop_) {
                  double now = statusMiB("RssAnon:");
                  double seen = peak_.load();
                  if (now > seen)
                      peak_ = now;
                  std::this_thread::sleep_for(std::chrono::milliseconds(5));
              }
          })
    {
    }
    ~AnonymousPeak() { stop(); }
    double stop()
    {
        stop_ = true;
        if (thread_.joinable())
            thread_.join();
        return peak_;
    }

private:
    std::atomic<bool> stop_{false};
    std::atomic<double> peak_{0};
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
    std::printf("%-52s %s\n", name.c_str(), value.c_str());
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

    test::TempDir dir;
    test::ShootOptions options;
    options.masterSeconds = minutes * 60;
    options.randomClips = clips;
    options.speech = false;
    options.masterLtc = false;
    options.jobs = cores;
    auto generating = Clock::now();
    test::Shoot shoot = test::generateShoot(dir.path() / "shoot", options);
    // The lavalier recorder heard what the master's lavalier channel heard,
    // on a clock that runs fast: its file is shorter by that much.
    const auto lavPath = dir.path() / "shoot" / "Lav" / "LAV_T1.WAV";
    std::filesystem::create_directories(lavPath.parent_path());
    test::runOrFail({"sox", shoot.master.string(), lavPath.string(), "remix", "2", "speed",
                     text::fixed(1 + ppm * 1e-6, 9)});
    line("shoot generated (s)", text::fixed(since(generating), 1));

    // The camera clips' probe results, as the sync hands them to the pass.
    auto probing = Clock::now();
    std::mutex mutex;
    std::map<std::filesystem::path, ClipResult> probed;
    Engine::probeClips(shoot.clipPaths(), std::nullopt,
                       [&](const ClipResult& r) {
                           std::lock_guard lock(mutex);
                           probed.emplace(r.id, r);
                       },
                       cores);
    const double probeSeconds = since(probing);

    // The items as the sync leaves them: the clock on its own timecode, the
    // lavalier and every clip's sound up to 30 ms off their true places.
    const double start = shoot.startLabel * kFps;
    std::mt19937 rng(11);
    std::uniform_real_distribution<double> error(-0.03, 0.03);
    auto master = WAVFile::open(shoot.master);
    auto lav = WAVFile::open(lavPath);
    std::vector<PlacedAudio> audio;
    PlacedAudio boom;
    boom.trackName = "SC12_T1";
    boom.url = shoot.master;
    boom.channels = {0, 1};
    boom.trueStart = start;
    boom.recordFrame = std::llround(start);
    boom.mediaDuration = kFps * master->duration();
    audio.push_back(boom);
    PlacedAudio lavItem = boom;
    lavItem.id = Uuid::random();
    lavItem.trackName = "LAV_T1";
    lavItem.url = lavPath;
    lavItem.channels = {0};
    lavItem.trueStart = start + kFps * 0.007;
    lavItem.mediaDuration = kFps * lav->duration();
    audio.push_back(lavItem);
    std::vector<double> truth{start, start};
    for (const auto& clip : shoot.clips) {
        PlacedAudio a;
        a.trackName = clip.camera + " audio";
        a.url = clip.path;
        a.channels = {0};
        a.sources = {{0, 0}};
        a.camera = 0;
        a.trueStart = start + kFps * (clip.masterOffset + error(rng));
        a.mediaDuration = kFps * clip.duration;
        audio.push_back(a);
        truth.push_back(start + kFps * clip.masterOffset);
    }

    size_t windows = 0;
    for (size_t i = 1; i < audio.size(); ++i)
        windows += Kestrelon::windowStarts(audio[i].mediaDuration / kFps).size();

    SampleAccuratePass pass;
    pass.fps = kFps;
    pass.clockFiles = {shoot.master};
    pass.clipResults = probed;
    pass.onLog = [](const std::string& l) { std::printf("  log: %s\n", l.c_str()); };
    // When each item's measurement starts, to split the lavalier from the clips.
    std::vector<double> itemStarts;
    Clock::time_point passing;
    pass.onProgress = [&](const std::string&, double) { itemStarts.push_back(since(passing)); };

    resetPeak();
    const double anonymousBefore = statusMiB("RssAnon:");
    const double cpuStart = cpuSeconds();
    AnonymousPeak anonymous;
    passing = Clock::now();
    const auto refined = pass.run(audio);
    const double passSeconds = since(passing);
    const double lavSeconds = itemStarts.size() > 1 ? itemStarts[1] - itemStarts[0] : passSeconds;
    const size_t lavWindows = Kestrelon::windowStarts(lavItem.mediaDuration / kFps).size();
    const double cpu = cpuSeconds() - cpuStart;
    const double anonymousPeak = anonymous.stop();
    const double residentPeak = statusMiB("VmHWM:");

    // How close the refined items came to their true places.
    size_t exact = 0, refinedClips = 0, shortClips = 0;
    for (const auto& clip : shoot.clips)
        if (Kestrelon::windowStarts(clip.duration).size() <= 12) // at most 5 loud windows
            ++shortClips;
    double lavDrift = 0;
    for (size_t i = 0, k = 0; i < refined.size(); ++i) {
        while (k < audio.size() && audio[k].id != refined[i].id)
            ++k;
        if (k == 0 || k >= audio.size() || refined[i].piece != 0)
            continue;
        if (k == 1) {
            lavDrift = refined[i].speed ? 100 / *refined[i].speed - 1 : 0;
            continue;
        }
        const double place = refined[i].content.value_or(refined[i].trueStart);
        if (refined[i].note.find("Sample-accurate: +") != std::string::npos ||
            refined[i].note.find("Sample-accurate: -") != std::string::npos)
            ++refinedClips;
        if (std::fabs(place - truth[k]) / kFps < 0.0001)
            ++exact;
        else
            std::printf("  off by %.3f ms: %s (%.0f s): %s\n", (place - truth[k]) / kFps * 1000,
                        refined[i].url.filename().c_str(), refined[i].mediaDuration / kFps, refined[i].note.c_str());
    }

    // The floor: every clip's sound decoded once by ffmpeg, `cores` at a time ...
    auto decoding = Clock::now();
    parallel(shoot.clips.size(), cores, [&](size_t i) {
        test::run({"ffmpeg", "-nostdin", "-v", "error", "-i", shoot.clips[i].path.string(), "-map", "0:a:0", "-f",
                   "null", "-"});
    });
    const double decode = since(decoding);
    // ... and the three transforms of each window's correlation (the item
    // window, the master window, the inverse), on the same cores.
    // The correlation's span: the 2-s window and 0.13 s of search on each side.
    const size_t n = RealFFT::goodSize(96000 + 2 * 6240);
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
    line("probe (s)", text::fixed(probeSeconds, 2));
    line("sync phases (engine, lining up, placing)", "not run: the pass is given the placed items");
    line("sample-accurate pass (s)", text::fixed(passSeconds, 2));
    line("windows / refined per second", std::to_string(windows) + " / " + text::fixed(double(windows) / passSeconds, 0));
    line("  the lavalier: windows / s / per second", std::to_string(lavWindows) + " / " + text::fixed(lavSeconds, 2) +
                                                       " / " + text::fixed(double(lavWindows) / lavSeconds, 0));
    line("  the clips: windows / s / per second",
         std::to_string(windows - lavWindows) + " / " + text::fixed(passSeconds - lavSeconds, 2) + " / " +
             text::fixed(double(windows - lavWindows) / (passSeconds - lavSeconds), 0));
    line("CPU use during the pass (cores busy on average)", text::fixed(cpu / passSeconds, 2));
    line("peak resident memory, mapped recordings included (MiB)", text::fixed(residentPeak, 0));
    line("peak anonymous memory during the pass (MiB)",
         text::fixed(anonymousPeak, 0) + " (before: " + text::fixed(anonymousBefore, 0) + ")");
    line("lavalier drift found (ppm)", text::fixed(lavDrift * 1e6, 2) + " (made " + text::fixed(ppm, 2) + ")");
    line("clips refined / within 0.1 ms of their true place",
         std::to_string(refinedClips) + " / " + std::to_string(exact) + " of " + std::to_string(shoot.clips.size()));
    line("clips too short to refine (12 windows or fewer)", std::to_string(shortClips));
    line("floor: ffmpeg decode of the camera sound (s)", text::fixed(decode, 2));
    line("floor: bare FFTW transforms, " + std::to_string(transforms) + " of " + std::to_string(n) + " (s)",
         text::fixed(transform, 2));
    line("pass / floor", text::fixed(passSeconds / floor, 2) + " (goal 1.5)");
    return 0;
}
