// How fast master sound is decoded: one channel of a 48 kHz stereo file per
// format, through WAVFile::mixInto (the analysis path) and WAVFile::level.
// Counters: samples decoded per second, and real time factor (seconds of one
// channel decoded per second of work).

#include <benchmark/benchmark.h>

#include <map>
#include <memory>
#include <vector>

#include "core/audio/WAVFile.h"
#include "support/TempDir.h"
#include "support/WavWriter.h"

using namespace kn;
using namespace kn::test;

namespace {

constexpr int64_t kRate = 48000;
constexpr int64_t kFrames = kRate * 120;

// Each format is written and opened once, on first request, and both benchmarks then share it, so
// none of this cost falls inside a timed loop. The folder is declared before the map and is
// therefore destroyed after it, once the map has let go of its files.
std::shared_ptr<const WAVFile> fileFor(int bits, bool isFloat)
{
    static TempDir dir;
    static std::map<int, std::shared_ptr<const WAVFile>> files;
    // Depth alone would not separate the two 32-bit formats: integer gives key 64, float gives 65.
    int key = bits * 2 + (isFloat ? 1 : 0);
    auto& file = files[key];
    if (!file) {
        WavDescription d;
        d.sampleRate = kRate;
        d.channels = 2;
        d.bitsPerSample = bits;
        d.isFloat = isFloat;
        d.frames = kFrames;
        d.sample = whiteNoise(0.5, 3);
        auto path = dir / ("b" + std::to_string(key) + ".wav");
        writeWav(path, d);
        file = WAVFile::open(path);
    }
    return file;
}

void mixInto(benchmark::State& state)
{
    auto file = fileFor(static_cast<int>(state.range(0)), state.range(1) != 0);
    std::vector<float> buffer(static_cast<size_t>(kRate * 10));
    for (auto _ : state) {
        // Twelve windows of ten seconds cover the 5,760,000 frames exactly, so no window runs past
        // the end.
        for (int64_t w = 0; w < kFrames; w += kRate * 10)
            file->mixInto(1, w, kRate * 10, buffer.data(), 0.5f);
        benchmark::DoNotOptimize(buffer.data());
    }
    state.SetItemsProcessed(state.iterations() * kFrames);
    // kIsRate divides this total by the measured time: 10 iterations decode 1200 seconds of sound,
    // and if they take 2 seconds the counter shows 600.
    state.counters["realtime_x"] =
        benchmark::Counter(static_cast<double>(kFrames) / kRate * static_cast<double>(state.iterations()),
                           benchmark::Counter::kIsRate);
}

void level(benchmark::State& state)
{
    auto file = fileFor(static_cast<int>(state.range(0)), state.range(1) != 0);
    for (auto _ : state)
        benchmark::DoNotOptimize(file->level(0));
}

} // namespace

BENCHMARK(mixInto)->ArgNames({"bits", "float"})->Args({16, 0})->Args({24, 0})->Args({32, 0})->Args({32, 1})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(level)->ArgNames({"bits", "float"})->Args({16, 0})->Args({24, 0})->Args({32, 1})
    ->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
