// The matching engine end to end on a generated shoot: a two-hour stereo
// master and 200 clips of 20 to 60 s. Prints each phase's time, block
// correlations per second, peak resident memory and CPU use, the rerun time
// on a kept engine, and the floor the matching phase is measured against:
// decoding the same clips with ffmpeg and the bare FFTW transforms its
// searches need, on the same cores.
//
//     engine_bench [--minutes 120] [--clips 200]

#include <sys/resource.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <mutex>
#include <string>
#include <thread>

#include "core/io/ProcessorCount.h"
#include "core/matching/Engine.h"
#include "core/matching/RealFFT.h"
#include "core/text/Format.h"
#include "support/ProbedClips.h"
#include "support/Process.h"
#include "support/ShootGenerator.h"
#include "support/TempDir.h"

using namespace kn;
using Clock = std::chrono::steady_clock;

namespace {

double since(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

// Adds user and system time over all threads of this process. RUSAGE_SELF leaves child processes
// out, so work done in a spawned ffmpeg does not show up here.
double cpuSeconds()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// Peak resident memory since the last reset, in MiB.
double peakMiB()
{
    // The kernel gives VmHWM in kB, so 2097152 becomes 2048 MiB. The substring drops the six
    // characters of the key, and stod skips the padding and stops before the unit. Without such a
    // line the result is 0.
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmHWM:", 0) == 0)
            return std::stod(line.substr(6)) / 1024.0;
    return 0;
}

// Writing 5 to clear_refs lowers the kernel's peak mark to the current resident size. The
// temporary stream is destroyed at the end of the statement, which flushes the write before the
// caller goes on.
void resetPeak()
{
    std::ofstream("/proc/self/clear_refs") << "5";
}

// Hands out the indices 0 to count - 1 through one shared counter, so a thread that gets short
// items simply takes more of them. It joins the pool before returning, which keeps the captured
// references valid.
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
    std::printf("%-44s %s\n", name.c_str(), value.c_str());
}

} // namespace

int main(int argc, char** argv)
{
    double minutes = 120;
    int clips = 200;
    // Options are read as name and value pairs. A last name without a value is ignored, and an
    // unknown name is skipped together with its value.
    for (int i = 1; i + 1 < argc; i += 2) {
        if (!std::strcmp(argv[i], "--minutes"))
            minutes = std::stod(argv[i + 1]);
        else if (!std::strcmp(argv[i], "--clips"))
            clips = std::stoi(argv[i + 1]);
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
    line("shoot generated (s)", text::fixed(since(generating), 1));

    // Reset only after the shoot has been generated, so that the generator's own peak does not
    // count as the engine's.
    resetPeak();
    const double cpuStart = cpuSeconds();
    const auto wallStart = Clock::now();

    auto engine = Engine::init(StampSettings{});
    engine->loadMasters({shoot.master}, FrameRate{25, 1});

    auto probing = Clock::now();
    const std::vector<ClipResult> rows = test::probeInOrder(shoot.clips, cores);
    const double probeSeconds = since(probing);

    std::mutex mutex; // the engine calls back from its workers
    std::map<std::string, double> phaseStart;
    double matchingStart = 0, matchingEnd = 0;
    auto runStart = Clock::now();
    engine->onProgress = [&](const std::string& phase, double) {
        // Only the first report of a phase sets its start; later progress within the phase leaves
        // it alone.
        std::lock_guard lock(mutex);
        if (!phaseStart.count(phase))
            phaseStart[phase] = since(runStart);
        if (phase == "Checking weak clips against camera clocks")
            matchingEnd = since(runStart);
    };
    engine->onLog = [&](const std::string& l) {
        std::lock_guard lock(mutex);
        // This log line is the border between two printed phases: indexing ends and matching
        // begins here.
        if (l.rfind("Indexed ", 0) == 0)
            matchingStart = since(runStart);
        std::printf("  log: %s\n", l.c_str());
    };
    std::vector<ClipResult> results = engine->run(rows);
    // Time, processor use and peak are all read before the rerun and the floor, which would
    // otherwise add to them.
    const double runSeconds = since(runStart);
    const double wall = since(wallStart);
    const double cpu = cpuSeconds() - cpuStart;
    const double peak = peakMiB();

    size_t right = 0, matched = 0, searches = 0;
    for (size_t i = 0; i < results.size(); ++i) {
        if (results[i].status == ClipResult::Status::matched)
            ++matched;
        // Counts exact agreement with the generated start, whatever the clip's status, so this
        // number is independent of the matched count.
        if (results[i].proposed && shoot.clips[i].trueStart && *results[i].proposed == *shoot.clips[i].trueStart)
            ++right;
        searches += Engine::planWindows(rows[i].duration, 0, engine->settings.windowSeconds).size();
    }
    const size_t blocks = engine->index->blocks().size();
    const double matching = matchingEnd - matchingStart;
    // Takes every search as compared with every block: 400 searches over 10 blocks make 4000
    // correlations.
    const double correlations = double(searches * blocks);

    auto rerunStart = Clock::now();
    // The first run's callbacks must go: another "Indexed " line would move matchingStart, which
    // the index time below still reads.
    engine->onLog = [](const std::string&) {};
    engine->onProgress = [](const std::string&, double) {};
    engine->run(rows);
    const double rerun = since(rerunStart);

    // The floor: every clip decoded once by ffmpeg, `cores` at a time ...
    auto decoding = Clock::now();
    parallel(shoot.clips.size(), cores, [&](size_t i) {
        test::run({"ffmpeg", "-nostdin", "-v", "error", "-i", shoot.clips[i].path.string(), "-vn", "-f", "null", "-"});
    });
    const double decode = since(decoding);
    // ... and one forward transform per search plus one inverse per block
    // correlation, on the same cores.
    const size_t n = size_t(1) << 20;
    const RealFFT& fft = RealFFT::shared(n);
    auto transforming = Clock::now();
    std::atomic<size_t> next{0};
    // With 3 searches and 4 blocks this is 15 transforms: indices 0, 5 and 10 run forward, the
    // other 12 inverse.
    const size_t transforms = searches * (blocks + 1);
    std::vector<std::thread> pool;
    for (int t = 0; t < cores; ++t)
        pool.emplace_back([&] {
            // Each thread has its own buffers, since the transforms write to them; only the plan
            // object is shared.
            FFTBuffer<float> real(n);
            FFTBuffer<fftwf_complex> spectrum(fft.bins());
            std::memset(real.data(), 0, n * sizeof(float));
            for (size_t i; (i = next++) < transforms;) {
                if (i % (blocks + 1) == 0) {
                    fft.forward(real.data(), spectrum.data());
                } else {
                    // FFTW's complex-to-real transform may overwrite its input, so the spectrum is
                    // filled afresh each time. The cost of that is part of the floor.
                    std::memset(spectrum.data(), 0, fft.bins() * sizeof(fftwf_complex));
                    fft.inverse(spectrum.data(), real.data());
                }
            }
        });
    for (auto& t : pool)
        t.join();
    const double transform = since(transforming);
    // The two parts ran one after the other, so their wall times add up: 10 s of decoding and 5 s
    // of transforms give 15 s, and 18 s of matching would print 1.20.
    const double floor = decode + transform;

    std::printf("\n");
    line("master (min) / clips / cores", text::fixed(minutes, 0) + " / " + std::to_string(clips) + " / " +
                                             std::to_string(cores));
    line("probe (s)", text::fixed(probeSeconds, 2));
    // A phase lasts until the next one starts. The names must equal the engine's strings exactly,
    // because the map yields 0 for a name it never saw.
    line("read master audio (s)", text::fixed(phaseStart["Indexing master audio"] - phaseStart["Reading master audio"], 2));
    line("index (s)", text::fixed(matchingStart - phaseStart["Indexing master audio"], 2));
    line("matching (s)", text::fixed(matching, 2));
    line("camera-clock check (s)", text::fixed(phaseStart["Done"] - phaseStart["Checking weak clips against camera clocks"], 2));
    line("run total (s)", text::fixed(runSeconds, 2));
    line("index blocks / searches", std::to_string(blocks) + " / " + std::to_string(searches));
    line("block correlations per second", text::fixed(correlations / matching, 0));
    line("peak resident memory (MiB)", text::fixed(peak, 0));
    // Processor seconds over wall seconds, from loading the master to the end of the first run: 60
    // s of processor time in 10 s is 6 cores.
    line("CPU use (cores busy on average)", text::fixed(cpu / wall, 2));
    line("rerun on the kept engine (s)", text::fixed(rerun, 2));
    line("clips matched / proposal right to the frame", std::to_string(matched) + " / " + std::to_string(right));
    line("floor: ffmpeg decode of the clips (s)", text::fixed(decode, 2));
    line("floor: bare FFTW transforms (s)", text::fixed(transform, 2));
    line("matching / floor", text::fixed(matching / floor, 2) + " (goal 1.3)");
    return 0;
}
