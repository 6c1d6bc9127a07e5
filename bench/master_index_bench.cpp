// Index search against its physical floor, and index memory.
//
// Builds an index of two hours of analysis audio (8000 samples per second,
// 30 s templates), then, in rounds, runs searches of 30-second templates with
// all cores and the bare inverse 2^20-point transforms of the same number of
// blocks on the same worker layout, and prints block correlations per second
// for both and their ratio (goal: the search at 85% of the bare rate or more).
// Last it prints the peak resident memory per hour of master audio against the
// blocks' storage (4 MiB per block that keeps its spectrum, the sound of one
// that does not) plus the analysis audio (goal: within 10%).
//
//   master_index_bench [hours=2] [searches per round=4] [rounds=3] [workers=all cores] [searches at once=1]
//
// The rate comparison is only as quiet as the machine: run it on an otherwise idle one.
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>
#include <tbb/partitioner.h>

#include "core/matching/MasterIndex.h"
#include "core/matching/RealFFT.h"
#include "core/text/Format.h"

namespace {

using Clock = std::chrono::steady_clock;
using kn::text::fixed;

double seconds(Clock::time_point from)
{
    return std::chrono::duration<double>(Clock::now() - from).count();
}

double residentMiB()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0)
            return std::strtod(line.c_str() + 6, nullptr) / 1024.0;
    return 0;
}

double peakMiB()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_maxrss) / 1024.0;
}

// Coloured noise, cheap to make: a xorshift generator through a one-pole low-pass.
void fillAudio(std::vector<float>& audio)
{
    uint32_t state = 2463534242u;
    float y = 0;
    for (float& v : audio) {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        float white = float(state) * (2.0f / 4294967296.0f) - 1.0f;
        y = 0.6f * y + 0.4f * white;
        v = y;
    }
}

void line(const std::string& text)
{
    std::fputs((text + "\n").c_str(), stdout);
    std::fflush(stdout);
}

} // namespace

int main(int argc, char** argv)
{
    const double hours = argc > 1 ? std::max(0.05, std::atof(argv[1])) : 2.0;
    const int searchesPerRound = argc > 2 ? std::max(1, std::atoi(argv[2])) : 4;
    const int rounds = argc > 3 ? std::max(1, std::atoi(argv[3])) : 3;
    const double rate = 8000;
    const int cores = int(std::max(1u, std::thread::hardware_concurrency()));
    const int workers = argc > 4 ? std::clamp(std::atoi(argv[4]), 1, cores) : cores;
    const int atOnce = argc > 5 ? std::clamp(std::atoi(argv[5]), 1, 64) : 1;

    // Everything the process holds before the master audio exists (code, libraries,
    // the shared transform plan) is not the index's.
    const kn::RealFFT& fft = kn::RealFFT::shared(size_t(kn::MasterIndex::N));
    {
        // Plans every transform the index uses now (they are planned on first use).
        kn::FFTBuffer<float> real(size_t(kn::MasterIndex::N + 2));
        kn::FFTBuffer<fftwf_complex> spectrum(size_t(kn::MasterIndex::H + 1));
        std::fill(real.data(), real.data() + real.size(), 0.0f);
        fft.forward(real.data(), spectrum.data());
        fft.forwardInPlace(real.data());
        fft.halfComplexInverseInPlace(spectrum.data());
    }
    const double baseMiB = residentMiB();

    std::vector<float> audio(size_t(hours * 3600 * rate));
    fillAudio(audio);

    auto start = Clock::now();
    auto index = kn::MasterIndex::build({audio}, rate, {}, 30);
    const double buildSeconds = seconds(start);
    const int64_t blocks = int64_t(index->blocks().size());
    line("index: " + fixed(hours, 2) + " h of analysis audio at 8000/s, " + std::to_string(blocks) + " blocks, built in " +
         fixed(buildSeconds, 2) + " s; searches with " + std::to_string(workers) + " workers, " + std::to_string(atOnce) + " at once");

    // Runs job(i) for i = 0 .. count - 1, `atOnce` of them at a time on threads of
    // their own (as the engine matches several clips at once).
    auto spread = [&](int count, const std::function<void(int)>& job) {
        std::vector<std::thread> threads;
        for (int t = 0; t < atOnce; ++t)
            threads.emplace_back([&, t] {
                for (int i = t; i < count; i += atOnce)
                    job(i);
            });
        for (auto& thread : threads)
            thread.join();
    };

    std::vector<double> ratios;
    double bestSearch = 0, bestBare = 0;
    bool missed = false;
    for (int round = 0; round < rounds; ++round) {
        // Searches of 30-second templates cut at different places.
        start = Clock::now();
        spread(searchesPerRound, [&](int s) {
            size_t at = (size_t(s + 1) * 7919 * 1000 + size_t(round) * 104729) % (audio.size() - 240000);
            std::vector<float> templ(audio.begin() + long(at), audio.begin() + long(at) + 240000);
            auto hits = index->search(templ, workers, 5);
            if (hits.empty() || std::abs(hits[0].position - double(at)) > 0.5)
                missed = true;
        });
        const double searchRate = double(searchesPerRound * blocks) / seconds(start);
        if (missed) {
            line("a search missed its template");
            return 1;
        }

        // The floor: the FFTW transforms the search runs, one per block (the
        // complex half-length transform its real inverse is built on), on the same
        // worker layout: K = min(blocks, workers) chunks, each on its thread's work
        // buffer. Zeros in, so no value ever grows or turns denormal; FFTW's
        // arithmetic does not depend on the values.
        const int64_t K = std::max<int64_t>(1, std::min<int64_t>(blocks, workers));
        start = Clock::now();
        spread(searchesPerRound, [&](int) {
            tbb::parallel_for(
                tbb::blocked_range<int64_t>(0, K, 1),
                [&](const tbb::blocked_range<int64_t>& range) {
                    for (int64_t c = range.begin(); c != range.end(); ++c) {
                        float* buf = fft.threadBuffer();
                        std::fill(buf, buf + kn::MasterIndex::N + 2, 0.0f);
                        for (int64_t b = c; b < blocks; b += K)
                            fft.halfComplexInverseInPlace(reinterpret_cast<fftwf_complex*>(buf));
                    }
                },
                tbb::simple_partitioner());
        });
        const double bareRate = double(searchesPerRound * blocks) / seconds(start);
        bestSearch = std::max(bestSearch, searchRate);
        bestBare = std::max(bestBare, bareRate);
        ratios.push_back(searchRate / bareRate);
        line("round " + std::to_string(round + 1) + ": search " + fixed(searchRate, 1) +
             " block correlations/s, bare inverse transforms " + fixed(bareRate, 1) + " blocks/s, ratio " +
             fixed(searchRate / bareRate, 3));
    }
    std::sort(ratios.begin(), ratios.end());
    line("best rates: search " + fixed(bestSearch, 1) + " /s, bare " + fixed(bestBare, 1) +
         " /s; median ratio of back-to-back rounds " + fixed(ratios[ratios.size() / 2], 3) + " (goal 0.85 or more)");

    const double peak = peakMiB();
    const double storage = double(index->heldFloats() + audio.size()) * 4.0 / (1024.0 * 1024.0);
    line("memory: peak resident " + fixed(peak, 1) + " MiB, before the audio " + fixed(baseMiB, 1) + " MiB");
    line("per hour of master audio: " + fixed((peak - baseMiB) / hours, 1) + " MiB, block storage plus audio " +
         fixed(storage / hours, 1) + " MiB, ratio " + fixed((peak - baseMiB) / storage, 3) + " (goal 1.10 or less)");
    return 0;
}
