// How soon a Cancel stops an analysis while the engine reads and indexes the
// master audio: a master whose header claims 65,535 channels, and a one-hour
// stereo master. For each, Cancel is pressed a set time after the run has
// announced "Reading master audio", and again after "Indexing master audio",
// and the bench prints how long the run took to return from there.
//
//   build/bench/engine_cancel_bench [wide frames] [stereo minutes]
//                                   (default 480 frames of 65,535 channels, 60 minutes)
//
// Goal: every run returns within half a second of the Cancel, whatever the master.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>

#include "core/matching/Engine.h"
#include "core/text/Format.h"
#include "support/TempDir.h"
#include "support/WavWriter.h"

using namespace kn;
namespace fs = std::filesystem;

namespace {

using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point t)
{
    return std::chrono::duration<double>(Clock::now() - t).count();
}

// A master of `channels` channels of 16-bit noise, streamed to disk.
void writeMaster(const fs::path& path, int channels, int64_t frames)
{
    test::WavDescription wav;
    wav.container = test::WavContainer::RF64;
    wav.sampleRate = 48000;
    wav.bitsPerSample = 16;
    wav.channels = channels;
    wav.frames = frames;
    test::BextInfo bext;
    bext.timeReference = 48000ull * 36000; // 10:00:00:00
    wav.bext = bext;
    test::WavLayout layout = test::WavLayout::from(wav);
    layout.find("data")->stream = [channels, frames](const std::function<void(const char*, size_t)>& emit) {
        constexpr int64_t block = 16384;
        std::string bytes;
        uint32_t x = 12345;
        for (int64_t start = 0; start < frames; start += block) {
            const int64_t n = std::min(block, frames - start);
            bytes.resize(static_cast<size_t>(n * channels * 2));
            for (size_t i = 0; i + 1 < bytes.size(); i += 2) {
                x = x * 1664525u + 1013904223u;
                const auto v = static_cast<int16_t>(static_cast<int32_t>(x) >> 20);
                bytes[i] = static_cast<char>(v & 0xFF);
                bytes[i + 1] = static_cast<char>((v >> 8) & 0xFF);
            }
            emit(bytes.data(), bytes.size());
        }
    };
    layout.write(path);
}

// One run on a fresh engine, cancelled `delay` seconds after the run first
// reported `phase`. Returns the seconds from the Cancel to the run's return
// (negative when the phase never came: the run ended first).
double cancelLatency(const fs::path& master, const std::string& phase, double delay, double& phaseSeconds)
{
    std::shared_ptr<Engine> engine = Engine::init(StampSettings{});
    engine->loadMasters({master}, FrameRate{25, 1});
    std::mutex lock;
    std::condition_variable reached;
    std::optional<Clock::time_point> phaseAt;
    engine->onProgress = [&](const std::string& step, double) {
        std::lock_guard held(lock);
        if (step == phase && !phaseAt) {
            phaseAt = Clock::now();
            reached.notify_all();
        }
    };
    std::atomic<bool> returned = false;
    Clock::time_point returnedAt;
    const Clock::time_point start = Clock::now();
    std::thread run([&] {
        engine->run({});
        returnedAt = Clock::now();
        returned = true;
        std::lock_guard held(lock);
        reached.notify_all();
    });
    Clock::time_point pressed;
    {
        std::unique_lock held(lock);
        reached.wait(held, [&] { return phaseAt.has_value() || returned.load(); });
    }
    if (phaseAt && !returned) {
        std::this_thread::sleep_until(*phaseAt + std::chrono::duration<double>(delay));
        pressed = Clock::now();
        engine->cancelled = true;
    }
    run.join();
    phaseSeconds = std::chrono::duration<double>(returnedAt - start).count();
    if (!phaseAt || pressed.time_since_epoch().count() == 0)
        return -1;
    return std::chrono::duration<double>(returnedAt - pressed).count();
}

// The run's length without a Cancel.
double wholeRun(const fs::path& master)
{
    std::shared_ptr<Engine> engine = Engine::init(StampSettings{});
    engine->loadMasters({master}, FrameRate{25, 1});
    const Clock::time_point start = Clock::now();
    engine->run({});
    return secondsSince(start);
}

void measure(const char* name, const fs::path& master)
{
    std::printf("%s\n", name);
    std::printf("  whole run without Cancel          %7.2f s\n", wholeRun(master));
    for (const char* phase : {"Reading master audio", "Indexing master audio"})
        for (const double delay : {0.0, 0.1, 0.3}) {
            double total = 0;
            const double latency = cancelLatency(master, phase, delay, total);
            if (latency < 0)
                std::printf("  %-22s +%.1f s: the run ended first (%.2f s)\n", phase, delay, total);
            else
                std::printf("  %-22s +%.1f s: returned %6.3f s after Cancel%s\n", phase, delay, latency,
                            latency > 0.5 ? "  (over 0.5 s)" : "");
        }
}

} // namespace

int main(int argc, char** argv)
{
    const int64_t wideFrames = argc > 1 ? std::max<int64_t>(1, std::atoll(argv[1])) : 480;
    const int64_t minutes = argc > 2 ? std::max<int64_t>(1, std::atoll(argv[2])) : 60;
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    test::TempDir dir;

    const fs::path wide = dir / "WIDE.WAV";
    writeMaster(wide, 65535, wideFrames);
    measure(("65,535 channels, " + std::to_string(wideFrames) + " frames").c_str(), wide);
    fs::remove(wide);

    const fs::path stereo = dir / "STEREO.WAV";
    writeMaster(stereo, 2, minutes * 60 * 48000);
    measure(("stereo, " + std::to_string(minutes) + " minutes").c_str(), stereo);
    return 0;
}
