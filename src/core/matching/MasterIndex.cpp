#include "core/matching/MasterIndex.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <complex>
#include <cstdlib>
#include <mutex>
#include <numeric>

#include <tbb/blocked_range.h>
#include <tbb/enumerable_thread_specific.h>
#include <tbb/parallel_for.h>
#include <tbb/partitioner.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "core/audio/MasterTimeline.h"
#include "core/text/Format.h"

namespace kn {

namespace {

constexpr int64_t N = MasterIndex::N;
constexpr int64_t H = MasterIndex::H;

// Floats of an in-place transform buffer: N reals, or H + 1 interleaved bins.
constexpr size_t kTransformFloats = size_t(2 * (H + 1));

// Lags per chunk of the peak scan (see BlockScan).
constexpr int64_t kChunk = 4096;

struct BlockPeak {
    float peak = 0;
    int64_t idx = 0;
    float ms = 0;
    float left = 0;
    float right = 0;
    int64_t block = 0;
};

// e^(+2 pi i k / N) for k < H, as the product of two small tables (k = 1024 hi + lo),
// exact to float precision and cheap to keep in cache. Split re/im for vector loads.
struct Twiddles {
    static constexpr int64_t fineBits = 10;
    static constexpr int64_t fineMask = (int64_t(1) << fineBits) - 1;
    std::vector<float> coarseRe, coarseIm, fineRe, fineIm;
    Twiddles()
    {
        for (int64_t i = 0; i < (H >> fineBits); ++i) {
            std::complex<double> w = std::polar(1.0, 2 * M_PI * double(i << fineBits) / double(N));
            coarseRe.push_back(float(w.real()));
            coarseIm.push_back(float(w.imag()));
        }
        for (int64_t i = 0; i <= fineMask; ++i) {
            std::complex<double> w = std::polar(1.0, 2 * M_PI * double(i) / double(N));
            fineRe.push_back(float(w.real()));
            fineIm.push_back(float(w.imag()));
        }
    }
    static const Twiddles& shared()
    {
        static const Twiddles table;
        return table;
    }
};

// The packed inverse of C = conj(T) x B (bin 0 of packed spectra holds the DC and
// Nyquist terms as two reals, so there C = (T0re B0re, T0im B0im)), into N reals in
// x, with no 1/N: r[n] = Re C[0] + (-1)^n Im C[0] + 2 sum_k Re(C[k] e^(+2 pi i k n / N)).
//
// It runs on a complex transform of H points: with Y the Hermitian spectrum
// (Y[0] = Re C[0], Y[H] = Im C[0], Y[k] = C[k]),
//   Z[k] = (Y[k] + conj Y[H-k]) + i w^k (Y[k] - conj Y[H-k]),  w = e^(+2 pi i / N),
// transforms to z[m] = r[2m] + i r[2m+1]: the N reals come out in order in the
// one buffer, at the speed of an out-of-place real inverse. Bins k and H - k
// are handled together; at H - k the twiddle is -conj w^k, which makes
// Z[H-k] = conj S + i conj(w^k D) with S and D the sum and difference above.
void correlate(const RealFFT& fft, const float* t, const float* b, float* x)
{
    const Twiddles& tw = Twiddles::shared();
    auto product = [t, b](int64_t k, float& re, float& im) {
        float tr = t[2 * k], ti = t[2 * k + 1], br = b[2 * k], bi = b[2 * k + 1];
        re = tr * br + ti * bi;
        im = tr * bi - ti * br;
    };
    auto pair = [&](int64_t k) {
        const int64_t j = H - k;
        float ykr, yki, yjr, yji;
        product(k, ykr, yki);
        product(j, yjr, yji);
        float sr = ykr + yjr, si = yki - yji, dr = ykr - yjr, di = yki + yji;
        float cr = tw.coarseRe[size_t(k >> Twiddles::fineBits)], ci = tw.coarseIm[size_t(k >> Twiddles::fineBits)];
        float fr = tw.fineRe[size_t(k & Twiddles::fineMask)], fi = tw.fineIm[size_t(k & Twiddles::fineMask)];
        float wr = cr * fr - ci * fi, wi = cr * fi + ci * fr;
        float pr = wr * dr - wi * di, pi = wr * di + wi * dr;
        x[2 * k] = sr - pi;
        x[2 * k + 1] = si + pr;
        x[2 * j] = sr + pi;
        x[2 * j + 1] = pr - si;
    };

    {
        float y0 = t[0] * b[0], yH = t[1] * b[1];
        x[0] = y0 + yH;
        x[1] = y0 - yH;
    }
    int64_t k = 1;
#if defined(__SSE2__)
    for (; k < 4; ++k)
        pair(k);
    // Four bins k .. k+3 and their partners H-k-3 .. H-k at a time; k is a
    // multiple of 4, so the four share one coarse twiddle.
    const auto reverse = [](__m128 v) { return _mm_shuffle_ps(v, v, _MM_SHUFFLE(0, 1, 2, 3)); };
    for (; k + 4 <= H / 2; k += 4) {
        const int64_t j0 = H - k - 3; // partners in memory order j0 .. j0+3 = H-k-3 .. H-k
        __m128 a0 = _mm_loadu_ps(t + 2 * k), a1 = _mm_loadu_ps(t + 2 * k + 4);
        __m128 b0 = _mm_loadu_ps(b + 2 * k), b1 = _mm_loadu_ps(b + 2 * k + 4);
        __m128 tr = _mm_shuffle_ps(a0, a1, _MM_SHUFFLE(2, 0, 2, 0)), ti = _mm_shuffle_ps(a0, a1, _MM_SHUFFLE(3, 1, 3, 1));
        __m128 br = _mm_shuffle_ps(b0, b1, _MM_SHUFFLE(2, 0, 2, 0)), bi = _mm_shuffle_ps(b0, b1, _MM_SHUFFLE(3, 1, 3, 1));
        __m128 ykr = _mm_add_ps(_mm_mul_ps(tr, br), _mm_mul_ps(ti, bi));
        __m128 yki = _mm_sub_ps(_mm_mul_ps(tr, bi), _mm_mul_ps(ti, br));

        a0 = _mm_loadu_ps(t + 2 * j0), a1 = _mm_loadu_ps(t + 2 * j0 + 4);
        b0 = _mm_loadu_ps(b + 2 * j0), b1 = _mm_loadu_ps(b + 2 * j0 + 4);
        tr = reverse(_mm_shuffle_ps(a0, a1, _MM_SHUFFLE(2, 0, 2, 0)));
        ti = reverse(_mm_shuffle_ps(a0, a1, _MM_SHUFFLE(3, 1, 3, 1)));
        br = reverse(_mm_shuffle_ps(b0, b1, _MM_SHUFFLE(2, 0, 2, 0)));
        bi = reverse(_mm_shuffle_ps(b0, b1, _MM_SHUFFLE(3, 1, 3, 1)));
        __m128 yjr = _mm_add_ps(_mm_mul_ps(tr, br), _mm_mul_ps(ti, bi));
        __m128 yji = _mm_sub_ps(_mm_mul_ps(tr, bi), _mm_mul_ps(ti, br));

        __m128 sr = _mm_add_ps(ykr, yjr), si = _mm_sub_ps(yki, yji);
        __m128 dr = _mm_sub_ps(ykr, yjr), di = _mm_add_ps(yki, yji);
        __m128 cr = _mm_set1_ps(tw.coarseRe[size_t(k >> Twiddles::fineBits)]);
        __m128 ci = _mm_set1_ps(tw.coarseIm[size_t(k >> Twiddles::fineBits)]);
        __m128 fr = _mm_loadu_ps(tw.fineRe.data() + (k & Twiddles::fineMask));
        __m128 fi = _mm_loadu_ps(tw.fineIm.data() + (k & Twiddles::fineMask));
        __m128 wr = _mm_sub_ps(_mm_mul_ps(cr, fr), _mm_mul_ps(ci, fi));
        __m128 wi = _mm_add_ps(_mm_mul_ps(cr, fi), _mm_mul_ps(ci, fr));
        __m128 pr = _mm_sub_ps(_mm_mul_ps(wr, dr), _mm_mul_ps(wi, di));
        __m128 pi = _mm_add_ps(_mm_mul_ps(wr, di), _mm_mul_ps(wi, dr));

        __m128 zkr = _mm_sub_ps(sr, pi), zki = _mm_add_ps(si, pr);
        _mm_storeu_ps(x + 2 * k, _mm_unpacklo_ps(zkr, zki));
        _mm_storeu_ps(x + 2 * k + 4, _mm_unpackhi_ps(zkr, zki));
        __m128 zjr = reverse(_mm_add_ps(sr, pi)), zji = reverse(_mm_sub_ps(pr, si));
        _mm_storeu_ps(x + 2 * j0, _mm_unpacklo_ps(zjr, zji));
        _mm_storeu_ps(x + 2 * j0 + 4, _mm_unpackhi_ps(zjr, zji));
    }
#endif
    for (; k < H / 2; ++k)
        pair(k);
    {
        float mr, mi; // bin H/2 is its own partner: Z = 2 conj Y
        product(H / 2, mr, mi);
        x[H] = 2.0f * mr;
        x[H + 1] = -2.0f * mi;
    }
    fft.halfComplexInverseInPlace(reinterpret_cast<fftwf_complex*>(x));
}

// Largest |x| and sum of x² over count values (count a multiple of 4 or not).
inline void absMaxAndSquares(const float* x, int64_t count, float& maxAbs, float& squares)
{
    int64_t i = 0;
    float m = 0, s = 0;
#if defined(__SSE2__)
    const __m128 absMask = _mm_castsi128_ps(_mm_set1_epi32(0x7fffffff));
    __m128 m0 = _mm_setzero_ps(), m1 = _mm_setzero_ps();
    __m128 s0 = _mm_setzero_ps(), s1 = _mm_setzero_ps();
    for (; i + 8 <= count; i += 8) {
        __m128 a = _mm_loadu_ps(x + i), b = _mm_loadu_ps(x + i + 4);
        m0 = _mm_max_ps(m0, _mm_and_ps(a, absMask));
        m1 = _mm_max_ps(m1, _mm_and_ps(b, absMask));
        s0 = _mm_add_ps(s0, _mm_mul_ps(a, a));
        s1 = _mm_add_ps(s1, _mm_mul_ps(b, b));
    }
    alignas(16) float mv[4], sv[4];
    _mm_store_ps(mv, _mm_max_ps(m0, m1));
    _mm_store_ps(sv, _mm_add_ps(s0, s1));
    m = std::max(std::max(mv[0], mv[1]), std::max(mv[2], mv[3]));
    s = (sv[0] + sv[1]) + (sv[2] + sv[3]);
#endif
    for (; i < count; ++i) {
        m = std::max(m, std::fabs(x[i]));
        s += x[i] * x[i];
    }
    maxAbs = m;
    squares = s;
}

// The peak picking of one block's correlation over its valid lags: repeatedly
// the largest |r| (first on ties), then everything within R of it set to 0.
// Keeping the largest magnitude of every chunk of lags makes each pick cost a
// look at the chunks plus a rescan of the few chunks the zeroing touched,
// instead of a full pass; the picks are the same.
class BlockScan {
public:
    BlockScan(float* r, int64_t valid) : r_(r), valid_(valid), chunkMax_(size_t((valid + kChunk - 1) / kChunk)) {}

    // Mean of r² over the valid lags; fills the chunk maxima.
    float meanSquare()
    {
        double sum = 0;
        for (size_t c = 0; c < chunkMax_.size(); ++c) {
            float squares = 0;
            absMaxAndSquares(r_ + c * kChunk, chunkCount(c), chunkMax_[c], squares);
            sum += squares;
        }
        return static_cast<float>(sum / double(valid_));
    }

    // The lag with the largest magnitude, or -1 when no magnitude is above 0.
    int64_t largest() const
    {
        size_t best = 0;
        for (size_t c = 1; c < chunkMax_.size(); ++c)
            if (chunkMax_[c] > chunkMax_[best])
                best = c;
        if (chunkMax_.empty() || !(chunkMax_[best] > 0))
            return -1;
        const float* x = r_ + best * kChunk;
        for (int64_t i = 0; i < chunkCount(best); ++i)
            if (std::fabs(x[i]) == chunkMax_[best])
                return int64_t(best) * kChunk + i;
        return -1; // not reached: the maximum is one of the values
    }

    void clear(int64_t from, int64_t to) // inclusive, clamped to the valid lags
    {
        from = std::max<int64_t>(from, 0);
        to = std::min<int64_t>(to, valid_ - 1);
        if (from > to)
            return;
        std::fill(r_ + from, r_ + to + 1, 0.0f);
        for (int64_t c = from / kChunk; c <= to / kChunk; ++c) {
            float squares = 0;
            absMaxAndSquares(r_ + c * kChunk, chunkCount(size_t(c)), chunkMax_[size_t(c)], squares);
        }
    }

private:
    int64_t chunkCount(size_t c) const { return std::min<int64_t>(kChunk, valid_ - int64_t(c) * kChunk); }

    float* r_;
    int64_t valid_;
    std::vector<float> chunkMax_;
};

} // namespace

float MasterIndex::betaFromText(const char* text)
{
    if (!text)
        return 0.85f;
    auto value = text::parseDouble(text);
    if (!value || !std::isfinite(*value))
        return 0.85f;
    return static_cast<float>(*value);
}

double MasterIndex::lowEdgeFromText(const char* text)
{
    if (!text)
        return 90.0;
    auto value = text::parseDouble(text);
    if (!value || !std::isfinite(*value))
        return 90.0;
    return *value;
}

float MasterIndex::whiteningBeta()
{
    static const float beta = betaFromText(std::getenv("STAMP_BETA"));
    return beta;
}

std::shared_ptr<const MasterIndex> MasterIndex::init(const MasterTimeline& timeline, const Progress& progress,
                                                     double templateSeconds, const CancelCheck& cancelled)
{
    std::vector<SegmentAudio> audio;
    audio.reserve(timeline.segments.size());
    for (const auto& segment : timeline.segments)
        audio.emplace_back(segment->audio);
    double rate = 8000;
    if (!timeline.segments.empty()) {
        const MasterSegment& first = *timeline.segments.front();
        rate = double(first.sampleRate) / double(first.decimation);
    }
    return build(audio, rate, progress, templateSeconds, cancelled);
}

std::shared_ptr<const MasterIndex> MasterIndex::build(const std::vector<SegmentAudio>& segments, double workingRate,
                                                      const Progress& progress, double templateSeconds,
                                                      const CancelCheck& cancelled)
{
    std::shared_ptr<MasterIndex> index(new MasterIndex());
    MasterIndex& ix = *index;
    ix.workingRate_ = (std::isfinite(workingRate) && workingRate > 0) ? workingRate : 8000.0;

    // A template of at least one sample and at most half a block keeps the block
    // plan sound: hop stays above H, so no wider than twice the usual storage.
    double wanted = templateSeconds * ix.workingRate_;
    ix.maxTemplate_ = std::isfinite(wanted) ? int64_t(std::clamp(wanted, 1.0, double(H))) : 1;
    ix.hop_ = N + 1 - ix.maxTemplate_;
    ix.fft_ = &RealFFT::shared(size_t(N));

    // The band: "STAMP_LOW" (90 Hz by default) up to 0.46 x rate or 3700 Hz.
    // A lower edge at or above the upper one would leave nothing to correlate:
    // it falls back to 90 Hz (and to bin 1 at rates too low even for that).
    const double binWidth = ix.workingRate_ / double(N);
    const double upperEdge = std::min(0.46 * ix.workingRate_, 3700.0);
    const double top = upperEdge / binWidth;
    ix.highBin_ = std::min<int64_t>(int64_t(std::min(top, double(H - 1))), H - 1);
    auto lowBinFor = [&](double hz) {
        double bin = hz / binWidth;
        if (!(bin < double(H)))
            return H;
        return std::max<int64_t>(1, int64_t(std::max(bin, 0.0)));
    };
    const double lowEdge = lowEdgeFromText(std::getenv("STAMP_LOW"));
    ix.lowBin_ = lowBinFor(lowEdge);
    if (lowEdge >= upperEdge || ix.lowBin_ > ix.highBin_)
        ix.lowBin_ = lowBinFor(90.0);
    if (ix.lowBin_ > ix.highBin_)
        ix.lowBin_ = 1;
    ix.highBin_ = std::max(ix.highBin_, ix.lowBin_);

    // Block plan: starts -maxTemplate, then hop apart while inside the segment.
    struct Plan {
        int64_t segment, start;
    };
    std::vector<Plan> plan;
    for (size_t s = 0; s < segments.size(); ++s) {
        int64_t count = int64_t(segments[s].size());
        ix.segmentLengths_.push_back(count);
        for (int64_t start = -ix.maxTemplate_; start < count || start == -ix.maxTemplate_; start += ix.hop_)
            plan.push_back({int64_t(s), start});
    }

    ix.blocks_.resize(plan.size());
    if (plan.empty()) {
        if (progress)
            progress(1.0);
        return index;
    }
    std::mutex lock;
    size_t finished = 0;
    std::atomic<bool> whole = true;
    tbb::parallel_for(tbb::blocked_range<size_t>(0, plan.size(), 1), [&](const tbb::blocked_range<size_t>& range) {
        for (size_t b = range.begin(); b != range.end(); ++b) {
            if (cancelled && cancelled()) {
                whole = false;
                return;
            }
            const Plan& p = plan[b];
            const SegmentAudio& audio = segments[size_t(p.segment)];
            int64_t count = int64_t(audio.size());
            Block block;
            block.segment = p.segment;
            block.start = p.start;
            const int64_t from = std::max<int64_t>(p.start, 0);
            const int64_t to = std::max(from, std::min<int64_t>(p.start + N, count));
            const float* samples = audio.data() + from;
            if (std::none_of(samples, samples + (to - from), [](float v) { return v != 0.0f; })) {
                // Silence keeps nothing: its spectrum is 0 and never yields a peak.
            } else if (to - from >= kSpectrumSamples) {
                // The block's own storage doubles as the transform buffer: no scratch.
                block.data_ = FFTBuffer<float>(kTransformFloats);
                ix.blockSpectrum(samples, to - from, from - p.start, block.data_.data());
            } else {
                block.sound_.assign(samples, samples + (to - from));
                block.soundStart_ = from - p.start;
            }

            size_t done;
            {
                std::lock_guard<std::mutex> guard(lock);
                ix.blocks_[b] = std::move(block);
                done = ++finished;
            }
            if (progress)
                progress(double(done) / double(plan.size()));
        }
    });
    // An index with blocks left out would miss places without telling.
    if (!whole)
        return nullptr;
    return index;
}

size_t MasterIndex::heldFloats() const
{
    size_t held = 0;
    for (const Block& block : blocks_)
        held += block.heldFloats();
    return held;
}

void MasterIndex::blockSpectrum(const float* samples, int64_t count, int64_t at, float* buf) const
{
    std::fill(buf, buf + kTransformFloats, 0.0f);
    std::copy(samples, samples + count, buf + at);
    fft_->forwardInPlace(buf);
    packAndWhiten(buf);
    weighBySound(buf, double(count) / double(N));
}

void MasterIndex::packedInverse(const float* packed, float* out)
{
    // The search's own code path, with a template spectrum of ones (bin 0 as (1, 1)).
    std::vector<float> ones(size_t(2 * H), 1.0f);
    for (int64_t k = 1; k < H; ++k)
        ones[size_t(2 * k + 1)] = 0.0f;
    correlate(RealFFT::shared(size_t(N)), ones.data(), packed, out);
}

void MasterIndex::packedSpectrum(const float* samples, float* out)
{
    std::copy(samples, samples + N, out);
    RealFFT::shared(size_t(N)).forwardInPlace(out);
    pack(out);
}

void MasterIndex::pack(float* x)
{
    // FFTW gives X[0 .. H] without factors; bin 0 becomes (2·X[0], 2·X[H]) (DC
    // and Nyquist are real) and bin k becomes 2·X[k].
    x[1] = x[2 * H];
    for (int64_t i = 0; i < 2 * H; ++i)
        x[i] *= 2.0f;
    x[2 * H] = x[2 * H + 1] = 0.0f;
}

void MasterIndex::packAndWhiten(float* x) const
{
    pack(x);

    // Band limitation and partial whitening: every bin in the band divided by
    // |S|^beta (plus a small floor), everything else 0. The bins are cut into a
    // fixed number of pieces, summed in order, so the mean (and every result)
    // does not depend on how many threads did the work; the template's spectrum
    // is made while every worker waits, so it is spread over the cores too.
    constexpr int64_t pieces = 64;
    const int64_t bandBins = highBin_ - lowBin_ + 1;
    const int64_t perPiece = (bandBins + pieces - 1) / pieces;
    auto pieceRange = [&](int64_t piece) {
        int64_t from = lowBin_ + piece * perPiece;
        return std::pair<int64_t, int64_t>{from, std::min(from + perPiece, highBin_ + 1)};
    };
    std::array<double, pieces> partial{};
    tbb::parallel_for(int64_t(0), pieces, [&](int64_t piece) {
        auto [from, to] = pieceRange(piece);
        double sum = 0;
        for (int64_t k = from; k < to; ++k)
            sum += std::sqrt(x[2 * k] * x[2 * k] + x[2 * k + 1] * x[2 * k + 1]);
        partial[size_t(piece)] = sum;
    });
    double sum = 0;
    for (double p : partial)
        sum += p;
    const float beta = whiteningBeta();
    const float mean = static_cast<float>(sum / double(bandBins));
    const float floor = std::max(std::pow(mean, beta) * 0.001f, 1e-12f);
    std::fill(x, x + 2 * lowBin_, 0.0f);
    std::fill(x + 2 * (highBin_ + 1), x + 2 * H, 0.0f);
    tbb::parallel_for(int64_t(0), pieces, [&](int64_t piece) {
        auto [from, to] = pieceRange(piece);
        for (int64_t k = from; k < to; ++k) {
            float magnitude = std::sqrt(x[2 * k] * x[2 * k] + x[2 * k + 1] * x[2 * k + 1]);
            float g = 1.0f / (std::pow(magnitude, beta) + floor);
            x[2 * k] *= g;
            x[2 * k + 1] *= g;
        }
    });
}

void MasterIndex::weighBySound(float* x, double share) const
{
    // Whitening brings every block's spectrum to one level, whatever share of
    // the block holds sound: the sound of a block that is mostly padding (the
    // last of a segment, and the first) comes out louder than the same sound
    // in a full block, by share^(-beta/2) (twice as loud at a fifth), and the
    // chance peaks of a short template there outrank its true peak elsewhere.
    // Scaled back, every block's correlation stands at the level of a full one.
    if (!(share < 1))
        return;
    const float scale = static_cast<float>(std::pow(std::max(share, 0.0), 0.5 * double(whiteningBeta())));
    for (int64_t i = 0; i < 2 * H; ++i)
        x[i] *= scale;
}

std::vector<MasterIndex::Hit> MasterIndex::search(std::span<const float> templ, int workers, int maxHits,
                                                  const CancelCheck& cancelled, int64_t shortestSegment) const
{
    if (templ.empty() || blocks_.empty() || maxHits < 1)
        return {};

    // The template spectrum: mean removed, short fades, whitened like the blocks.
    // Every worker waits for it, so it takes the faster out-of-place transform
    // (one more buffer, for this moment only).
    FFTBuffer<float> spectrum(kTransformFloats);
    {
        FFTBuffer<float> buf{static_cast<size_t>(N)};
        const int64_t L = std::min<int64_t>(maxTemplate_, int64_t(templ.size()));
        const float mean = static_cast<float>(std::accumulate(templ.begin(), templ.begin() + L, 0.0) / double(L));
        std::fill(buf.data(), buf.data() + N, 0.0f);
        for (int64_t i = 0; i < L; ++i)
            buf[size_t(i)] = templ[size_t(i)] - mean;
        const int64_t F = std::min<int64_t>(L / 20, int64_t(0.05 * workingRate_));
        if (F >= 2) {
            for (int64_t m = 0; m < F; ++m) {
                float w = float(m) / float(F);
                buf[size_t(m)] *= w;
                buf[size_t(L - 1 - m)] *= w;
            }
        }
        fft_->forward(buf.data(), reinterpret_cast<fftwf_complex*>(spectrum.data()));
        packAndWhiten(spectrum.data());
    }
    const float* t = spectrum.data();

    const int64_t R = int64_t(0.25 * workingRate_);
    const int64_t K = std::max<int64_t>(1, std::min<int64_t>(int64_t(blocks_.size()), workers));
    const int P = std::min(4, maxHits + 1 >= 3 ? maxHits + 1 : 2);

    std::mutex lock;
    std::vector<std::vector<BlockPeak>> slots(static_cast<size_t>(K));
    tbb::parallel_for(
        tbb::blocked_range<int64_t>(0, K, 1),
        [&](const tbb::blocked_range<int64_t>& range) {
            for (int64_t c = range.begin(); c != range.end(); ++c) {
                std::vector<BlockPeak> found;
                int64_t correlated = 0;
                float* x = fft_->threadBuffer();
                FFTBuffer<float> made; // the spectrum of a block that keeps only its sound
                for (int64_t b = c; b < int64_t(blocks_.size()); b += K) {
                    if (cancelled && cancelled())
                        break;
                    const Block& block = blocks_[size_t(b)];
                    if (segmentLengths_[size_t(block.segment)] < shortestSegment)
                        continue;
                    const float* spectrum = block.spectrum();
                    if (!block.keepsSpectrum()) {
                        // Silence correlates to 0 everywhere: no peak, no noise.
                        if (block.sound_.empty())
                            continue;
                        if (!made.data())
                            made = FFTBuffer<float>(kTransformFloats);
                        blockSpectrum(block.sound_.data(), int64_t(block.sound_.size()), block.soundStart_,
                                      made.data());
                        spectrum = made.data();
                    }
                    // The correlation, with no 1/N: a packed forward/inverse pair
                    // scales by 2N. Only `peak` sees the factors, never positions,
                    // psr or z.
                    correlate(*fft_, t, spectrum, x);
                    ++correlated;

                    BlockScan scan(x, hop_);
                    const float ms = scan.meanSquare();
                    for (int p = 0; p < P; ++p) {
                        int64_t l = scan.largest();
                        if (l < 0)
                            break;
                        BlockPeak peak;
                        peak.peak = std::fabs(x[l]);
                        peak.idx = l;
                        peak.ms = ms;
                        peak.left = l > 0 ? std::fabs(x[l - 1]) : 0.0f;
                        peak.right = l + 1 < hop_ ? std::fabs(x[l + 1]) : 0.0f;
                        peak.block = b;
                        found.push_back(peak);
                        scan.clear(l - R, l + R);
                    }
                }
                correlated_.fetch_add(correlated, std::memory_order_relaxed);
                std::lock_guard<std::mutex> guard(lock);
                slots[size_t(c)] = std::move(found);
            }
        },
        tbb::simple_partitioner());

    // Merged in block order, which is the slot order of a single worker: the
    // result does not depend on how many workers shared the blocks.
    std::vector<BlockPeak> merged;
    for (auto& slot : slots)
        merged.insert(merged.end(), slot.begin(), slot.end());
    if (merged.empty())
        return {};
    std::stable_sort(merged.begin(), merged.end(),
                     [](const BlockPeak& a, const BlockPeak& b) { return a.block < b.block; });

    // Noise: the rms of the correlation over the blocks that gave a peak.
    double sum = 0;
    int64_t counted = 0;
    int64_t lastBlock = -1;
    for (const BlockPeak& p : merged) {
        if (p.block != lastBlock) {
            sum += double(p.ms);
            ++counted;
            lastBlock = p.block;
        }
    }
    const float noise = static_cast<float>(std::sqrt(sum / double(std::max<int64_t>(1, counted))));

    std::stable_sort(merged.begin(), merged.end(), [](const BlockPeak& a, const BlockPeak& b) { return a.peak > b.peak; });

    struct Candidate {
        const BlockPeak* peak;
        int64_t segment;
        int64_t position;
    };
    std::vector<Candidate> picked;
    for (const BlockPeak& p : merged) {
        const Block& block = blocks_[size_t(p.block)];
        int64_t position = block.start + p.idx;
        bool near = std::any_of(picked.begin(), picked.end(), [&](const Candidate& c) {
            return c.segment == block.segment && std::llabs(position - c.position) <= R;
        });
        if (near)
            continue;
        picked.push_back({&p, block.segment, position});
        if (int64_t(picked.size()) == int64_t(maxHits) + 1)
            break;
    }

    std::vector<Hit> hits;
    const size_t reported = std::min(size_t(maxHits), picked.size());
    for (size_t i = 0; i < reported; ++i) {
        const BlockPeak& p = *picked[i].peak;
        float rival = 0;
        for (size_t j = 0; j < picked.size(); ++j)
            if (j != i)
                rival = std::max(rival, picked[j].peak->peak);
        float d = p.left - 2.0f * p.peak + p.right;
        float delta = 0;
        if (d != 0)
            delta = std::clamp((p.left - p.right) * 0.5f / d, -0.5f, 0.5f);
        Hit hit;
        hit.segment = picked[i].segment;
        hit.position = double(picked[i].position) + double(delta);
        hit.peak = p.peak;
        hit.psr = p.peak / std::max(rival, 1e-20f);
        hit.z = p.peak / std::max(noise, 1e-20f);
        hits.push_back(hit);
    }
    return hits;
}

} // namespace kn
