// Reading a long polyphonic master into the analysis audio, against a plain
// pass over the same mapped bytes.
//
//   master_load_bench [minutes]     (default 60: one hour, 8 x 24-bit, 48 kHz)
//
// Writes the master into a temporary folder (removed afterwards), reads it
// once with loadAudio and once with a plain parallel pass that touches every
// byte, and prints both times, their ratio and the peak memory.
#include <sys/resource.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <thread>

#include <tbb/parallel_for.h>
#include <tbb/parallel_reduce.h>
#include <tbb/blocked_range.h>

#include "core/audio/MasterTimeline.h"
#include "core/io/MappedFile.h"
#include "core/text/Format.h"
#include "support/TempDir.h"
#include "support/WavWriter.h"

// The fixture names only the fields it sets.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kChannels = 8;
constexpr int64_t kRate = 48000;

// Kilobytes of anonymous (heap) memory resident now, from /proc.
int64_t anonymousKiB()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("RssAnon:", 0) == 0)
            return kn::text::parseInteger(kn::text::trimSpaces(line.substr(8, line.size() - 8 - 3))).value_or(0);
    return 0;
}

// Samples the heap's peak while work runs.
class AnonymousPeak {
public:
    AnonymousPeak() : thread_([this] {
        while (!stop_) {
            peak_ = std::max(peak_.load(), anonymousKiB());
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    })
    {
    }
    int64_t finish()
    {
        stop_ = true;
        thread_.join();
        return std::max(peak_.load(), anonymousKiB());
    }

private:
    std::atomic<bool> stop_ = false;
    std::atomic<int64_t> peak_ = 0;
    std::thread thread_;
};

// A recorder's polyphonic master: noise at a different level on every
// channel, written as a stream so that it costs no memory.
void writeMaster(const std::filesystem::path& path, int64_t frames)
{
    kn::test::WavDescription d;
    d.container = kn::test::WavContainer::RF64;
    d.sampleRate = kRate;
    d.channels = kChannels;
    d.bitsPerSample = 24;
    d.frames = frames;
    d.bext = kn::test::BextInfo{.description = "sSPEED=025.000-ND\r\n", .originationDate = "2024-05-01",
                                .originationTime = "10:00:00", .timeReference = 36000ull * kRate};
    kn::test::WavLayout layout = kn::test::WavLayout::from(d);
    kn::test::WavChunk* data = layout.find("data");
    data->stream = [frames](const std::function<void(const char*, size_t)>& emit) {
        constexpr int64_t block = 65536;
        std::string bytes(static_cast<size_t>(block * kChannels * 3), '\0');
        uint32_t x = 12345;
        for (int64_t start = 0; start < frames; start += block) {
            const int64_t n = std::min(block, frames - start);
            char* p = bytes.data();
            for (int64_t i = 0; i < n; ++i)
                for (int c = 0; c < kChannels; ++c) {
                    x = x * 1664525u + 1013904223u;
                    // Signed 24-bit noise, each channel 6 dB below the one before.
                    int32_t v = static_cast<int32_t>(x) >> (9 + c);
                    *p++ = static_cast<char>(v & 0xFF);
                    *p++ = static_cast<char>((v >> 8) & 0xFF);
                    *p++ = static_cast<char>((v >> 16) & 0xFF);
                }
            emit(bytes.data(), static_cast<size_t>(n * kChannels * 3));
        }
    };
    layout.write(path);
}

// Touches every byte of the mapping once, spread over the cores.
uint64_t plainPass(const std::filesystem::path& path)
{
    kn::MappedFile file(path);
    auto bytes = file.bytes();
    const size_t words = bytes.size() / 8;
    const uint8_t* base = bytes.data();
    return tbb::parallel_reduce(
        tbb::blocked_range<size_t>(0, words, 1 << 18), uint64_t(0),
        [base](const tbb::blocked_range<size_t>& r, uint64_t sum) {
            for (size_t i = r.begin(); i < r.end(); ++i) {
                uint64_t w;
                std::memcpy(&w, base + i * 8, 8);
                sum += w;
            }
            return sum;
        },
        [](uint64_t a, uint64_t b) { return a + b; });
}

double secondsSince(Clock::time_point t)
{
    return std::chrono::duration<double>(Clock::now() - t).count();
}

} // namespace

int main(int argc, char** argv)
{
    int64_t minutes = 60;
    if (argc > 1) {
        auto m = kn::text::parseInteger(argv[1]);
        if (!m || *m < 1) {
            std::cerr << "usage: master_load_bench [minutes]\n";
            return 2;
        }
        minutes = *m;
    }
    const int64_t frames = minutes * 60 * kRate;
    const uint64_t size = static_cast<uint64_t>(frames) * kChannels * 3;

    kn::test::TempDir dir;
    auto space = std::filesystem::space(dir.path());
    if (space.available < size + (1ull << 30)) {
        std::cerr << "not enough free space in " << dir.path() << " for " << size / 1000000 << " MB\n";
        return 1;
    }
    const auto master = dir / "Polyphonic_T1.wav";
    std::cout << "writing " << minutes << " min, " << kChannels << " x 24-bit at 48 kHz: "
              << kn::text::fixed(static_cast<double>(size) / 1e9, 2) << " GB ..." << std::endl;
    auto t0 = Clock::now();
    writeMaster(master, frames);
    std::cout << "written in " << kn::text::fixed(secondsSince(t0), 1) << " s" << std::endl;

    // An untimed pass first, so that both timed passes find the file in the
    // page cache alike. The machine may be shared: each is timed three times,
    // alternating, and the best time of each counts.
    volatile uint64_t sink = plainPass(master);

    // Like the plain pass, each reading starts from a fresh mapping: a new
    // timeline loads the master (headers only) and loadAudio reads it.
    double plain = 1e300, load = 1e300;
    int64_t heapGrowth = 0;
    size_t analysis = 0;
    for (int round = 0; round < 3; ++round) {
        t0 = Clock::now();
        sink = plainPass(master);
        plain = std::min(plain, secondsSince(t0));

        kn::MasterTimeline timeline;
        timeline.load({master});
        timeline.setSource(kn::TimecodeSource::automatic(), true, kn::FrameRate{25, 1});
        const int64_t anonymousBefore = anonymousKiB();
        AnonymousPeak peak;
        t0 = Clock::now();
        timeline.loadAudio(kn::ChannelMode::automatic(), {});
        load = std::min(load, secondsSince(t0));
        heapGrowth = std::max(heapGrowth, peak.finish() - anonymousBefore);
        analysis = 0;
        for (const auto& s : timeline.segments)
            analysis += s->audio.size() * sizeof(float);
    }
    (void)sink;

    struct rusage usage {};
    ::getrusage(RUSAGE_SELF, &usage);

    std::cout << "best of three runs each\n"
              << "plain pass over the mapped bytes: " << kn::text::fixed(plain, 3) << " s ("
              << kn::text::fixed(static_cast<double>(size) / plain / 1e9, 2) << " GB/s)\n"
              << "loadAudio:                        " << kn::text::fixed(load, 3) << " s\n"
              << "ratio loadAudio / plain:          " << kn::text::fixed(load / plain, 2) << "\n"
              << "analysis audio:                   " << kn::text::fixed(static_cast<double>(analysis) / 1e6, 1)
              << " MB\n"
              << "heap growth at peak in loadAudio: "
              << kn::text::fixed(static_cast<double>(heapGrowth) / 1024.0, 1) << " MB\n"
              << "peak resident memory (incl. mapped file pages): "
              << kn::text::fixed(static_cast<double>(usage.ru_maxrss) / 1024.0, 1) << " MB\n"
              << "threads: " << std::thread::hardware_concurrency() << std::endl;
    return 0;
}
