// Time per LocalSearch::search call at the sizes the engine and the session sync use.
#include <benchmark/benchmark.h>

#include <cmath>
#include <random>
#include <vector>

#include "core/matching/LocalSearch.h"

namespace {

// The fixed seed makes the samples identical on each run with the same standard library, so
// timings stay comparable.
std::vector<float> noise(size_t count, uint32_t seed)
{
    std::mt19937 gen(seed);
    std::normal_distribution<float> dist(0.0f, 0.3f);
    std::vector<float> out(count);
    for (float& v : out)
        v = dist(gen);
    return out;
}

void searchCall(benchmark::State& state, double rate, double excerptSeconds, double radius)
{
    // Leaves radius + 10 seconds of noise on both sides of the excerpt: at 8000/s, 12 s and radius
    // 1, the excerpt covers samples 88000 to 184000 of 272000.
    auto audio = noise(size_t(rate * (excerptSeconds + 2 * radius + 20)), 1);
    size_t s = size_t(rate * (radius + 10));
    std::vector<float> excerpt(audio.begin() + s, audio.begin() + s + size_t(rate * excerptSeconds));
    // The guess is late by 0.3 of the radius (2400 samples at 8000/s and radius 1), so the true
    // place is inside the window but off its centre.
    double expected = double(s) + 0.3 * radius * rate;
    for (auto _ : state) {
        auto hit = kn::LocalSearch::search(excerpt, audio, expected, radius, rate);
        // The excerpt is an exact copy starting at s, so a hit must land within half a sample of
        // it.
        if (!hit || std::fabs(hit->position - double(s)) > 0.5)
            state.SkipWithError("excerpt not found");
        benchmark::DoNotOptimize(hit);
    }
}

} // namespace

BENCHMARK_CAPTURE(searchCall, rate8k_excerpt12s_radius1s, 8000.0, 12.0, 1.0)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(searchCall, rate8k_excerpt12s_radius4s, 8000.0, 12.0, 4.0)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(searchCall, rate48k_excerpt10s_radius05s, 48000.0, 10.0, 0.5)->Unit(benchmark::kMillisecond);
// One window of the sample-accurate refinement.
BENCHMARK_CAPTURE(searchCall, rate48k_excerpt2s_radius013s, 48000.0, 2.0, 0.13)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
