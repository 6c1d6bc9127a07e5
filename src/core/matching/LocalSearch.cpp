#include "core/matching/LocalSearch.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "core/matching/RealFFT.h"

namespace kn::LocalSearch {

double median(std::vector<double> values)
{
    if (values.empty())
        return std::numeric_limits<double>::quiet_NaN();
    std::sort(values.begin(), values.end());
    size_t n = values.size();
    if (n % 2 == 1)
        return values[n / 2];
    return (values[n / 2 - 1] + values[n / 2]) * 0.5;
}

DriftFit fitDrift(const std::vector<std::pair<double, double>>& points, double at, double rate, double tolerance)
{
    DriftFit fit;
    if (points.empty())
        return fit;
    std::vector<double> slopes;
    for (size_t i = 0; i < points.size(); ++i) {
        for (size_t j = i + 1; j < points.size(); ++j) {
            double dx = points[j].first - points[i].first;
            if (std::fabs(dx) > 20)
                slopes.push_back((points[j].second - points[i].second) / dx);
        }
    }
    double slope = slopes.empty() ? 0.0 : median(slopes);
    std::vector<double> intercepts;
    intercepts.reserve(points.size());
    for (const auto& [x, y] : points)
        intercepts.push_back(y - slope * x);
    double b = median(std::move(intercepts));
    for (const auto& [x, y] : points)
        if (std::fabs(y - (b + slope * x)) <= tolerance)
            ++fit.inliers;
    fit.offset = b + slope * at;
    if (!slopes.empty())
        fit.driftPPM = slope / rate * 1'000'000.0;
    return fit;
}

namespace {

// One second-order section, y = b0 x + b1 x1 + b2 x2 - a1 y1 - a2 y2, with a0 = 1.
struct Biquad {
    double b0, b1, b2, a1, a2;
};

// The state of the two sections in cascade, from zero.
struct CascadeState {
    double x1 = 0, x2 = 0, y1 = 0, y2 = 0; // first section
    double z1 = 0, z2 = 0;                 // second section's output (its input is y)

    float step(float in, const Biquad& s1, const Biquad& s2)
    {
        double x = in;
        double y = s1.b0 * x + s1.b1 * x1 + s1.b2 * x2 - s1.a1 * y1 - s1.a2 * y2;
        x2 = x1;
        x1 = x;
        double z = s2.b0 * y + s2.b1 * y1 + s2.b2 * y2 - s2.a1 * z1 - s2.a2 * z2;
        y2 = y1;
        y1 = y;
        z2 = z1;
        z1 = z;
        return static_cast<float>(z);
    }
};

// Coefficients and delay values are kept in double precision: the 150 Hz
// high-pass has its poles very close to 1 at high rates, where single-precision
// state would colour the response.
void runCascade(const float* in, float* out, size_t count, const Biquad& s1, const Biquad& s2)
{
    CascadeState state;
    for (size_t i = 0; i < count; ++i)
        out[i] = state.step(in[i], s1, s2);
}

// Two signals through the same filter at once: each recursion waits on its own
// previous output, so running two side by side nearly halves the time.
void runCascadePair(const float* inA, float* outA, size_t countA, const float* inB, float* outB, size_t countB,
                    const Biquad& s1, const Biquad& s2)
{
    CascadeState a, b;
    size_t both = std::min(countA, countB);
    for (size_t i = 0; i < both; ++i) {
        outA[i] = a.step(inA[i], s1, s2);
        outB[i] = b.step(inB[i], s1, s2);
    }
    for (size_t i = both; i < countA; ++i)
        outA[i] = a.step(inA[i], s1, s2);
    for (size_t i = both; i < countB; ++i)
        outB[i] = b.step(inB[i], s1, s2);
}

// Sum and sum of squares in double precision, with independent partial sums
// so the additions do not wait on each other.
double sumOf(const float* x, size_t n)
{
    double s[4] = {0, 0, 0, 0};
    size_t i = 0;
    for (; i + 4 <= n; i += 4)
        for (size_t l = 0; l < 4; ++l)
            s[l] += x[i + l];
    for (; i < n; ++i)
        s[0] += x[i];
    return (s[0] + s[1]) + (s[2] + s[3]);
}

double sumOfSquares(const float* x, size_t n)
{
    double s[4] = {0, 0, 0, 0};
    size_t i = 0;
    for (; i + 4 <= n; i += 4)
        for (size_t l = 0; l < 4; ++l)
            s[l] += double(x[i + l]) * x[i + l];
    for (; i < n; ++i)
        s[0] += double(x[i]) * x[i];
    return (s[0] + s[1]) + (s[2] + s[3]);
}

bool makeFilter(double rate, Biquad& highPass, Biquad& lowPass)
{
    if (!(rate > 0) || !std::isfinite(rate))
        return false;
    {
        double w = 942.4777960769379 / rate; // 2 pi x 150 Hz
        double c = std::cos(w);
        double alpha = std::sin(w) / 1.4142;
        double a0 = 1 + alpha;
        highPass = {(1 + c) / 2 / a0, -(1 + c) / a0, (1 + c) / 2 / a0, -2 * c / a0, (1 - alpha) / a0};
    }
    {
        double fc = std::min(0.45 * rate, 1800.0);
        double w = fc * 6.283185307179586 / rate;
        double c = std::cos(w);
        double alpha = std::sin(w) / 1.4142;
        double a0 = 1 + alpha;
        lowPass = {(1 - c) / 2 / a0, (1 - c) / a0, (1 - c) / 2 / a0, -2 * c / a0, (1 - alpha) / a0};
    }
    return true;
}

// Work buffers of one thread, kept between calls: a fresh allocation of this
// size costs more in page faults than the whole correlation.
struct Scratch {
    std::vector<float> raw, span, excerpt;
    std::vector<double> c, score;
    FFTBuffer<float> real;
    FFTBuffer<fftwf_complex> a, e;
};

Scratch& scratch()
{
    thread_local Scratch s;
    return s;
}

// c[k] = sum_j span[k + j] * excerpt[j] for k = 0 .. lags - 1.
void correlateDirect(const float* span, const float* excerpt, size_t n, size_t lags, double* c)
{
    for (size_t k = 0; k < lags; ++k) {
        const float* a = span + k;
        double s0 = 0, s1 = 0, s2 = 0, s3 = 0;
        size_t j = 0;
        for (; j + 4 <= n; j += 4) {
            s0 += double(a[j]) * excerpt[j];
            s1 += double(a[j + 1]) * excerpt[j + 1];
            s2 += double(a[j + 2]) * excerpt[j + 2];
            s3 += double(a[j + 3]) * excerpt[j + 3];
        }
        for (; j < n; ++j)
            s0 += double(a[j]) * excerpt[j];
        c[k] = (s0 + s1) + (s2 + s3);
    }
}

// The same sums through one transform length L >= span length: the circular
// correlation never wraps for lags below span length - excerpt length + 1.
void correlateFFT(Scratch& w, const float* span, size_t spanLength, const float* excerpt, size_t n, size_t lags,
                  double* c)
{
    const RealFFT& fft = RealFFT::shared(RealFFT::goodSize(spanLength));
    size_t L = fft.size();
    size_t bins = fft.bins();
    if (w.real.size() < L)
        w.real = FFTBuffer<float>(L);
    if (w.a.size() < bins) {
        w.a = FFTBuffer<fftwf_complex>(bins);
        w.e = FFTBuffer<fftwf_complex>(bins);
    }
    float* real = w.real.data();
    fftwf_complex* a = w.a.data();
    fftwf_complex* e = w.e.data();

    std::copy(span, span + spanLength, real);
    std::fill(real + spanLength, real + L, 0.0f);
    fft.forward(real, a);
    std::copy(excerpt, excerpt + n, real);
    std::fill(real + n, real + L, 0.0f);
    fft.forward(real, e);

    // conj(E) x A: the spectrum of the correlation.
    for (size_t k = 0; k < bins; ++k) {
        float ar = a[k][0], ai = a[k][1], er = e[k][0], ei = e[k][1];
        a[k][0] = er * ar + ei * ai;
        a[k][1] = er * ai - ei * ar;
    }
    fft.inverse(a, real);
    // The transform pair scales by L.
    double scale = 1.0 / double(L);
    for (size_t k = 0; k < lags; ++k)
        c[k] = double(real[k]) * scale;
}

void bandPassInto(const float* in, float* out, size_t count, double rate)
{
    Biquad hp, lp;
    if (!makeFilter(rate, hp, lp)) {
        std::copy(in, in + count, out);
        return;
    }
    runCascade(in, out, count, hp, lp);
}

} // namespace

std::vector<float> bandPass(std::span<const float> samples, double rate)
{
    std::vector<float> out(samples.size());
    bandPassInto(samples.data(), out.data(), samples.size(), rate);
    return out;
}

std::optional<Result> search(std::span<const float> excerpt, std::span<const float> audio, double expected,
                             double radius, double rate)
{
    return detail::search(excerpt, audio, expected, radius, rate, detail::Method::automatic);
}

std::optional<Result> searchPiece(std::span<const float> excerpt, std::span<const float> audio, double expected,
                                  double radius, double rate, double shortest)
{
    if (!std::isfinite(shortest) || !std::isfinite(rate) || rate <= 0 || shortest * rate > 1e9)
        return std::nullopt;
    // At least one sample: an excerpt of none has nothing to correlate.
    const int64_t fewest = std::max<int64_t>(static_cast<int64_t>(std::ceil(shortest * rate)), 1);
    return detail::search(excerpt, audio, expected, radius, rate, detail::Method::automatic, fewest - 1);
}

std::optional<Result> detail::search(std::span<const float> excerpt, std::span<const float> audio,
                                     double expected, double radius, double rate, Method method)
{
    if (!std::isfinite(rate) || rate <= 0 || rate > 1e9)
        return std::nullopt;
    return search(excerpt, audio, expected, radius, rate, method, static_cast<int64_t>(rate));
}

std::optional<Result> detail::search(std::span<const float> excerpt, std::span<const float> audio,
                                     double expected, double radius, double rate, Method method, int64_t shortest)
{
    if (!std::isfinite(expected) || !std::isfinite(radius) || !std::isfinite(rate) || rate <= 0 || radius < 0)
        return std::nullopt;
    // Positions beyond these are not audio of any length the program reads.
    if (std::fabs(expected) > 1e15 || radius * rate > 1e9 || rate > 1e9)
        return std::nullopt;
    const int64_t n = static_cast<int64_t>(excerpt.size());
    const int64_t m = static_cast<int64_t>(audio.size());
    const int64_t R = static_cast<int64_t>(radius * rate);
    const int64_t e = std::llround(expected);
    const int64_t lo = e - R;
    const int64_t M = static_cast<int64_t>(0.1 * rate);

    if (n <= shortest || lo + n + 2 * R <= 0 || lo >= m)
        return std::nullopt;

    Scratch& w = scratch();

    // The span for positions lo - M .. lo + n + 2R - 1, zeros where there is no
    // audio; the first M filtered values only let the filter settle.
    const size_t spanLength = static_cast<size_t>(n + 2 * R);
    w.raw.assign(spanLength + size_t(M), 0.0f);
    {
        int64_t first = std::max<int64_t>(lo - M, 0);
        int64_t last = std::min<int64_t>(lo + n + 2 * R, m); // exclusive
        if (first < last)
            std::copy(audio.begin() + first, audio.begin() + last, w.raw.begin() + (first - (lo - M)));
    }
    w.span.resize(w.raw.size());
    w.excerpt.resize(size_t(n));
    float* tmpl = w.excerpt.data();
    {
        Biquad hp, lp;
        makeFilter(rate, hp, lp); // the rate was checked above
        runCascadePair(w.raw.data(), w.span.data(), w.raw.size(), excerpt.data(), tmpl, size_t(n), hp, lp);
    }
    const float* span = w.span.data() + M;

    const float mean = static_cast<float>(sumOf(tmpl, size_t(n)) / double(n));
    for (int64_t j = 0; j < n; ++j)
        tmpl[j] -= mean;
    const double Et = sumOfSquares(tmpl, size_t(n));
    if (!(Et > 0))
        return std::nullopt;

    const size_t lags = static_cast<size_t>(2 * R + 1);
    w.c.resize(lags);
    if (method == Method::automatic) {
        double directCost = double(lags) * double(n);
        double L = double(RealFFT::goodSize(spanLength));
        double fftCost = 20.0 * L * std::log2(L);
        method = directCost <= fftCost ? Method::direct : Method::fft;
    }
    if (method == Method::direct)
        correlateDirect(span, tmpl, size_t(n), lags, w.c.data());
    else
        correlateFFT(w, span, spanLength, tmpl, size_t(n), lags, w.c.data());

    // Span energies from one running sum of squares (64-bit).
    w.score.assign(lags, 0.0);
    double Ea = sumOfSquares(span, size_t(n));
    const int64_t halfN = n / 2;
    for (size_t k = 0; k < lags; ++k) {
        if (k > 0) {
            double leaving = span[k - 1], entering = span[k - 1 + size_t(n)];
            Ea += entering * entering - leaving * leaving;
        }
        int64_t pos = lo + static_cast<int64_t>(k);
        if (Ea > 1e-6 * Et && pos > -halfN && pos + halfN < m)
            w.score[k] = w.c[k] / std::sqrt(Ea * Et);
    }
    const std::vector<double>& score = w.score;

    size_t best = 0;
    for (size_t k = 1; k < lags; ++k)
        if (score[k] > score[best])
            best = k;
    if (!(score[best] > 0))
        return std::nullopt;

    double side = 1e-9;
    for (size_t k = 0; k < lags; ++k) {
        int64_t distance = static_cast<int64_t>(k) - static_cast<int64_t>(best);
        if (std::llabs(distance) > M)
            side = std::max(side, score[k]);
    }

    double delta = 0;
    if (best > 0 && best + 1 < lags) {
        double ym = score[best - 1], y0 = score[best], yp = score[best + 1];
        double d = ym - 2 * y0 + yp;
        if (d != 0)
            delta = std::clamp((ym - yp) * 0.5 / d, -0.5, 0.5);
    }

    Result result;
    result.position = double(lo + static_cast<int64_t>(best)) + delta;
    result.r = score[best];
    result.psr = score[best] / side;
    return result;
}

} // namespace kn::LocalSearch
