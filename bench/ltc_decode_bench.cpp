// One hour of 48 kHz, 25 fps LTC decoded by our decoder and by libltc's in the
// same run. Prints each real-time factor (seconds of sound per second of work)
// and ours / libltc's. Run: build/bench/ltc_decode_bench
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <limits>
#include <vector>

#include <benchmark/benchmark.h>
#include <ltc.h>

#include "core/audio/LTCDecoder.h"
#include "support/LtcGenerator.h"

namespace {

constexpr int kSampleRate = 48000;
constexpr double kSeconds = 3600;
// The master audio analysis decodes in chunks of this many samples.
constexpr size_t kChunk = 2'880'000;

const std::vector<float>& hourOfLtc()
{
    static const std::vector<float> samples = [] {
        kn::test::LtcOptions o;
        o.sampleRate = kSampleRate;
        o.fps = 25;
        o.start = {10, 0, 0, 0};
        o.frames = static_cast<size_t>(kSeconds * 25) - 2;
        o.amplitude = 0.5;
        o.riseTime = 40; // as real equipment sends it
        return kn::test::generateLtc(o).samples;
    }();
    return samples;
}

// Best wall time of one pass over the hour, per decoder.
double bestOurs = std::numeric_limits<double>::infinity();
double bestLibltc = std::numeric_limits<double>::infinity();

// Every decoder here must find nearly all of the hour's 90000 frames; a fast
// decoder that finds nothing proves nothing. Ours loses the two frames cut by
// each chunk border.
template <typename Pass>
void timePasses(benchmark::State& state, double& best, int64_t minimumFrames, Pass pass)
{
    int64_t frames = 0;
    for (auto _ : state) {
        auto t0 = std::chrono::steady_clock::now();
        frames = pass();
        double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        best = std::min(best, s);
        benchmark::DoNotOptimize(frames);
    }
    if (frames < minimumFrames)
        state.SkipWithError("too few frames decoded");
    state.counters["frames"] = static_cast<double>(frames);
    state.counters["realtime_x"] = kSeconds / best;
}

void BM_OurDecoder(benchmark::State& state)
{
    const auto& x = hourOfLtc();
    timePasses(state, bestOurs, 89'800, [&] {
        int64_t frames = 0;
        for (size_t at = 0; at < x.size(); at += kChunk) {
            const size_t n = std::min(kChunk, x.size() - at);
            frames += static_cast<int64_t>(
                kn::LTCDecoder::decode(std::span(x).subspan(at, n), kSampleRate, static_cast<int64_t>(at)).size());
        }
        return frames;
    });
}

// The same hour in one call, to show the cost does not grow faster than the sound.
void BM_OurDecoderOneCall(benchmark::State& state)
{
    const auto& x = hourOfLtc();
    double best = std::numeric_limits<double>::infinity();
    timePasses(state, best, 89'990,
               [&] { return static_cast<int64_t>(kn::LTCDecoder::decode(x, kSampleRate, 0).size()); });
}

void BM_LibltcDecoder(benchmark::State& state)
{
    const auto& x = hourOfLtc();
    timePasses(state, bestLibltc, 89'990, [&] {
        ::LTCDecoder* d = ltc_decoder_create(kSampleRate / 25, 64);
        LTCFrameExt frame;
        int64_t frames = 0;
        // libltc takes non-const buffers but does not write them.
        float* data = const_cast<float*>(x.data());
        for (size_t at = 0; at < x.size(); at += kSampleRate) {
            const size_t n = std::min<size_t>(kSampleRate, x.size() - at);
            ltc_decoder_write_float(d, data + at, n, static_cast<ltc_off_t>(at));
            while (ltc_decoder_read(d, &frame))
                ++frames;
        }
        ltc_decoder_free(d);
        return frames;
    });
}

BENCHMARK(BM_OurDecoder)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_OurDecoderOneCall)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_LibltcDecoder)->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    hourOfLtc();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (std::isfinite(bestOurs) && std::isfinite(bestLibltc)) {
        std::printf("one hour of 48 kHz LTC: ours %.0fx real time, libltc %.0fx real time, ours/libltc %.2f\n",
                    kSeconds / bestOurs, kSeconds / bestLibltc, bestLibltc / bestOurs);
    }
    return 0;
}
