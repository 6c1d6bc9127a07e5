#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "core/matching/RealFFT.h"

namespace kn {

class MasterTimeline;

// The search structure behind the waveform matching: the analysis audio of every
// master segment as overlapping blocks of 2^20 samples, each kept as a
// band-limited, spectrally whitened spectrum (generalised cross-correlation with
// partial phase-transform weighting, |S|^-beta), so that a template can be found
// anywhere in hours of master audio with one complex product and one inverse
// transform per block.
//
// A block with little sound (a short recording is one block, nearly all of it
// silence) keeps that sound instead of its 4 MiB spectrum, and a search makes
// its spectrum again, the same way, when it reaches it: so the index grows
// with the sound it holds, not with the number of segments, and a search
// answers exactly as if each spectrum were kept.
//
// Built once, then only read: any number of searches may run on one index at once.
class MasterIndex {
public:
    static constexpr int64_t N = int64_t(1) << 20; // transform length, samples per block
    static constexpr int64_t H = N / 2;            // bins of a packed spectrum
    // The fewest samples of sound for which a block keeps its spectrum: with
    // fewer, the spectrum would take more than eight times the room of the
    // sound, and making it again costs a search about as much as the block's
    // own correlation.
    static constexpr int64_t kSpectrumSamples = N / 8;

    // One block: `start` is the segment sample that block sample 0 stands for.
    // Its whitened packed spectrum has H bins, interleaved (re, im, re, ...):
    // kept when the block holds at least kSpectrumSamples samples of sound,
    // otherwise made by each search that reaches it from the sound the block
    // keeps. A silent block keeps nothing: its spectrum is 0.
    class Block {
    public:
        int64_t segment = 0;
        int64_t start = 0;
        bool keepsSpectrum() const { return data_.data() != nullptr; }
        // Only when keepsSpectrum().
        const float* spectrum() const { return data_.data(); }
        float re(int64_t bin) const { return data_[size_t(2 * bin)]; }
        float im(int64_t bin) const { return data_[size_t(2 * bin + 1)]; }
        // The floats the block holds: its spectrum's, or else its sound's
        // (none for silence, whose spectrum is 0).
        size_t heldFloats() const { return keepsSpectrum() ? data_.size() : sound_.size(); }

    private:
        friend class MasterIndex;
        FFTBuffer<float> data_; // 2 x (H + 1) floats: transformed in place, then packed
        std::vector<float> sound_; // without a kept spectrum: its samples from block sample soundStart_ on
        int64_t soundStart_ = 0;
    };

    // One place found by a search.
    struct Hit {
        int64_t segment = 0;
        double position = 0; // segment sample (working rate) of the template's first sample
        float peak = 0;      // magnitude of the correlation there
        float psr = 0;       // peak over the strongest other candidate of the search
        float z = 0;         // peak over the root-mean-square level of the correlation
    };

    // What the index reads from a master segment: its analysis audio.
    using SegmentAudio = std::span<const float>;
    using Progress = std::function<void(double)>;
    using CancelCheck = std::function<bool()>;

    // Indexes the analysis audio of every segment of the timeline (filled by
    // its loadAudio), for templates of up to templateSeconds. Progress gets
    // finished / planned blocks from worker threads, not always in order; one
    // call carries 1.0. `cancelled` is asked before every block, from several
    // threads at once; once it answers true no further block is begun, and
    // the result is null when any block was left out.
    static std::shared_ptr<const MasterIndex> init(const MasterTimeline& timeline, const Progress& progress,
                                                   double templateSeconds, const CancelCheck& cancelled = {});
    // The same over bare analysis audio at one working rate (the timeline's
    // first segment's sampleRate / decimation).
    static std::shared_ptr<const MasterIndex> build(const std::vector<SegmentAudio>& segments, double workingRate,
                                                    const Progress& progress, double templateSeconds,
                                                    const CancelCheck& cancelled = {});

    // The best places of the template (samples at workingRate), at most maxHits,
    // best first. `workers` parallel chunks share the blocks. `cancelled` is asked
    // before every block, from several threads at once; once it answers true the
    // search stops and answers from what it found. Segments with fewer than
    // `shortestSegment` samples of analysis audio are left out: a caller that
    // can only use a place holding some share of the template says so, and
    // such segments then neither cost it their blocks' correlations nor give
    // its hits rivals where it could not use them.
    std::vector<Hit> search(std::span<const float> templ, int workers, int maxHits,
                            const CancelCheck& cancelled = {}, int64_t shortestSegment = 0) const;

    int64_t half() const { return H; }
    // Longest template in samples; longer templates are cut to it.
    int64_t maxTemplate() const { return maxTemplate_; }
    // Distance between block starts, and valid correlation lags per block.
    int64_t hop() const { return hop_; }
    double workingRate() const { return workingRate_; }
    int64_t lowBin() const { return lowBin_; }
    int64_t highBin() const { return highBin_; }
    const std::vector<Block>& blocks() const { return blocks_; }
    // The floats all blocks hold (see Block::heldFloats).
    size_t heldFloats() const;
    // The blocks all searches of this index have correlated so far: what the
    // searches cost, for the tests and benches that check it. A block a
    // search leaves out, or one of silence, costs nothing and is not counted.
    int64_t correlatedBlocks() const { return correlated_.load(std::memory_order_relaxed); }

    // The inverse of a packed spectrum (H interleaved bins, bin 0 holding the DC
    // and Nyquist terms as its real and imaginary parts) into N reals:
    // r[n] = Re C[0] + (-1)^n Im C[0] + 2 sum_k Re(C[k] e^(+2 pi i k n / N)), no 1/N.
    // out must hold N floats from fftwf_malloc; it may not be `packed`.
    static void packedInverse(const float* packed, float* out);
    // The packed spectrum of N samples: bin 0 holds 2·X[0] and, as its imaginary
    // part, 2·X[H] (the Nyquist term); bin k holds 2·X[k], X[k] = sum x[n]
    // e^(-2 pi i k n / N). out: N + 2 floats from fftwf_malloc (the last two end as 0).
    static void packedSpectrum(const float* samples, float* out);

    // The whitening exponent: "STAMP_BETA" when the whole text is a finite
    // number, else 0.85. Read once per process.
    static float whiteningBeta();
    // How "STAMP_BETA" and "STAMP_LOW" texts are read: the whole text as a
    // POSIX-locale floating-point number (no leading blank, nothing left over),
    // finite; otherwise the default.
    static float betaFromText(const char* text);
    static double lowEdgeFromText(const char* text);

    MasterIndex(const MasterIndex&) = delete;
    MasterIndex& operator=(const MasterIndex&) = delete;

private:
    MasterIndex() = default;
    // FFTW's H + 1 bins in buf, in place, into the packed spectrum.
    static void pack(float* buf);
    // The whitened packed spectrum of a block into buf (2 x (H + 1) floats from
    // fftwf_malloc): `count` samples at block sample `at`, silence around them,
    // at the level of a full block (see weighBySound).
    void blockSpectrum(const float* samples, int64_t count, int64_t at, float* buf) const;
    // Turns FFTW's H + 1 bins in buf into the whitened packed spectrum (H bins).
    void packAndWhiten(float* buf) const;
    // Scales a block's whitened spectrum (H bins) to the level of a full
    // block, by the share of its N samples that hold sound.
    void weighBySound(float* buf, double share) const;

    int64_t maxTemplate_ = 0;
    int64_t hop_ = 0;
    double workingRate_ = 8000;
    const RealFFT* fft_ = nullptr;
    int64_t lowBin_ = 1;
    int64_t highBin_ = H - 1;
    std::vector<Block> blocks_;
    std::vector<int64_t> segmentLengths_; // samples of each segment's analysis audio
    mutable std::atomic<int64_t> correlated_{0}; // see correlatedBlocks
};

} // namespace kn
