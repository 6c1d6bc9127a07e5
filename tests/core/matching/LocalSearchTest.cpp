#include <algorithm>
#include <cmath>
#include <complex>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "Signals.h"
#include "core/matching/LocalSearch.h"

namespace {

using namespace kn;
using kn::test::delayed;
using kn::test::noise;
using kn::test::speechLike;

std::vector<float> cut(const std::vector<float>& audio, size_t start, size_t count)
{
    return std::vector<float>(audio.begin() + start, audio.begin() + start + count);
}

TEST(LocalSearchMedian, OddEvenAndEmpty)
{
    struct Case {
        std::vector<double> values;
        double median;
    } cases[] = {
        {{1, 3, 2, 10}, 2.5}, {{5}, 5}, {{3, 1, 2}, 2}, {{-4, 8}, 2}, {{7, 7, 1, 9, 7}, 7},
    };
    for (const auto& c : cases)
        EXPECT_DOUBLE_EQ(LocalSearch::median(c.values), c.median);
    EXPECT_TRUE(std::isnan(LocalSearch::median({})));
}

TEST(LocalSearchDrift, NoPairMoreThanTwentySecondsApart)
{
    auto fit = LocalSearch::fitDrift({{0, 100}, {10, 400}, {20, 130}}, 5, 8000, 120);
    EXPECT_FALSE(fit.driftPPM.has_value());
    EXPECT_DOUBLE_EQ(fit.offset, 130); // slope 0: the median of the y values
    EXPECT_EQ(fit.inliers, 2);         // 100 and 130 lie within 120 of 130, 400 does not
}

TEST(LocalSearchDrift, OnePartPerMillionAt48k)
{
    std::vector<std::pair<double, double>> points;
    for (int i = 0; i <= 10; ++i)
        points.push_back({i * 100.0, 1'000'000.0 + i * 4.8});
    auto fit = LocalSearch::fitDrift(points, 500, 48000, 0.025 * 48000);
    ASSERT_TRUE(fit.driftPPM.has_value());
    EXPECT_NEAR(*fit.driftPPM, 1.0, 1e-9);
    EXPECT_NEAR(fit.offset, 1'000'024.0, 1e-6);
    EXPECT_EQ(fit.inliers, 11);
}

TEST(LocalSearchDrift, OutliersDoNotMoveTheLine)
{
    // 40 ppm at 8000 samples per second, offset 5000 at x = 0, two wild points.
    std::vector<std::pair<double, double>> points;
    for (int i = 0; i < 9; ++i)
        points.push_back({i * 30.0, 5000.0 + i * 30.0 * 8000 * 40e-6});
    points.push_back({45, 90000});
    points.push_back({135, -700});
    auto fit = LocalSearch::fitDrift(points, 0, 8000, 0.015 * 8000);
    ASSERT_TRUE(fit.driftPPM.has_value());
    EXPECT_NEAR(*fit.driftPPM, 40.0, 1e-6);
    EXPECT_NEAR(fit.offset, 5000.0, 1e-6);
    EXPECT_EQ(fit.inliers, 9);
}

TEST(LocalSearchDrift, NoPointsAtAll)
{
    auto fit = LocalSearch::fitDrift({}, 12, 8000, 100);
    EXPECT_EQ(fit.offset, 0);
    EXPECT_FALSE(fit.driftPPM.has_value());
    EXPECT_EQ(fit.inliers, 0);
}

// The filter as written, evaluated independently in double precision.
struct Section {
    double b0, b1, b2, a1, a2;
};
std::vector<Section> referenceSections(double rate)
{
    std::vector<Section> s;
    double w = 2 * M_PI * 150 / rate;
    double alpha = std::sin(w) / 1.4142, c = std::cos(w), a0 = 1 + alpha;
    s.push_back({(1 + c) / 2 / a0, -(1 + c) / a0, (1 + c) / 2 / a0, -2 * c / a0, (1 - alpha) / a0});
    double fc = std::min(0.45 * rate, 1800.0);
    w = 2 * M_PI * fc / rate;
    alpha = std::sin(w) / 1.4142, c = std::cos(w), a0 = 1 + alpha;
    s.push_back({(1 - c) / 2 / a0, (1 - c) / a0, (1 - c) / 2 / a0, -2 * c / a0, (1 - alpha) / a0});
    return s;
}

std::vector<double> referenceFilter(const std::vector<float>& x, double rate)
{
    std::vector<double> y(x.begin(), x.end());
    for (const Section& s : referenceSections(rate)) {
        double x1 = 0, x2 = 0, y1 = 0, y2 = 0;
        for (double& v : y) {
            double in = v;
            double out = s.b0 * in + s.b1 * x1 + s.b2 * x2 - s.a1 * y1 - s.a2 * y2;
            x2 = x1, x1 = in, y2 = y1, y1 = out;
            v = out;
        }
    }
    return y;
}

double referenceGain(double f, double rate)
{
    std::complex<double> z = std::polar(1.0, -2 * M_PI * f / rate); // z^-1
    std::complex<double> h = 1;
    for (const Section& s : referenceSections(rate))
        h *= (s.b0 + s.b1 * z + s.b2 * z * z) / (1.0 + s.a1 * z + s.a2 * z * z);
    return std::abs(h);
}

TEST(LocalSearchBandPass, MatchesDoublePrecisionReference)
{
    for (double rate : {7350.0, 8000.0, 48000.0}) {
        auto x = noise(size_t(rate) * 2, 11, 0.5f);
        auto y = LocalSearch::bandPass(x, rate);
        auto ref = referenceFilter(x, rate);
        ASSERT_EQ(y.size(), x.size());
        double err = 0, peak = 0;
        for (size_t i = 0; i < y.size(); ++i) {
            err = std::max(err, std::fabs(y[i] - ref[i]));
            peak = std::max(peak, std::fabs(ref[i]));
        }
        EXPECT_LT(err, 1e-6 * peak) << rate;
    }
}

TEST(LocalSearchBandPass, ResponseOfSines)
{
    for (double rate : {8000.0, 48000.0}) {
        for (double f : {40.0, 150.0, 400.0, 1000.0, 1800.0, 3000.0}) {
            if (f >= rate / 2)
                continue;
            size_t count = size_t(rate * 3);
            std::vector<float> x(count);
            for (size_t i = 0; i < count; ++i)
                x[i] = static_cast<float>(std::sin(2 * M_PI * f * double(i) / rate));
            auto y = LocalSearch::bandPass(x, rate);
            // Settled amplitude over the last second, by projection on the sine's phases.
            double s = 0, c = 0;
            for (size_t i = count - size_t(rate); i < count; ++i) {
                s += y[i] * std::sin(2 * M_PI * f * double(i) / rate);
                c += y[i] * std::cos(2 * M_PI * f * double(i) / rate);
            }
            double amplitude = 2.0 / rate * std::hypot(s, c);
            EXPECT_NEAR(amplitude, referenceGain(f, rate), 1e-3) << f << " Hz at " << rate;
        }
    }
    // The corners: -3 dB (Q close to 1/sqrt 2) at 150 Hz and at 1800 Hz.
    EXPECT_NEAR(referenceGain(1800, 8000), std::sqrt(0.5), 0.01);
    EXPECT_NEAR(referenceGain(150, 48000), std::sqrt(0.5), 0.01);
}

TEST(LocalSearchBandPass, UnusableRateLeavesInput)
{
    std::vector<float> x = {1, -2, 3};
    EXPECT_EQ(LocalSearch::bandPass(x, 0), x);
    EXPECT_TRUE(LocalSearch::bandPass(std::vector<float>{}, 8000).empty());
}

TEST(LocalSearchSearch, FindsCutExcerptNearExpectedPlace)
{
    const double rate = 8000;
    auto audio = speechLike(size_t(rate * 20), 3, rate);
    const size_t s = 53'211;
    auto excerpt = cut(audio, s, size_t(rate * 2));
    auto hit = LocalSearch::search(excerpt, audio, s + 10, 0.01, rate);
    ASSERT_TRUE(hit.has_value());
    EXPECT_NEAR(hit->position, double(s), 0.5);
    EXPECT_GT(hit->r, 0.9999);
    EXPECT_LE(hit->r, 1.0 + 1e-6);
    // R = 80 lags: none lies more than 0.1 s from the best, so the side lobe is 1e-9.
    EXPECT_DOUBLE_EQ(hit->psr, hit->r / 1e-9);
}

// The score at lag k computed as the search is specified, independently: the
// span lo - M ... band-passed from zeros with its first M values dropped, the
// band-passed excerpt less its (32-bit) mean, and the normalised correlation
// in double precision.
double directScore(const std::vector<float>& excerpt, const std::vector<float>& audio, double expected,
                   double radius, double rate, int64_t k)
{
    const int64_t n = int64_t(excerpt.size()), m = int64_t(audio.size());
    const int64_t R = int64_t(radius * rate), lo = std::llround(expected) - R, M = int64_t(0.1 * rate);
    std::vector<float> raw(size_t(n + 2 * R + M), 0.0f);
    for (int64_t i = 0; i < int64_t(raw.size()); ++i) {
        int64_t at = lo - M + i;
        if (at >= 0 && at < m)
            raw[size_t(i)] = audio[size_t(at)];
    }
    std::vector<float> span = LocalSearch::bandPass(raw, rate);
    std::vector<float> ex = LocalSearch::bandPass(excerpt, rate);
    double sum = 0;
    for (float v : ex)
        sum += v;
    const float mean = float(sum / double(n));
    double c = 0, ea = 0, et = 0;
    for (int64_t j = 0; j < n; ++j) {
        float e = ex[size_t(j)] - mean;
        double a = span[size_t(M + k + j)];
        c += a * e;
        ea += a * a;
        et += double(e) * e;
    }
    return c / std::sqrt(ea * et);
}

TEST(LocalSearchSearch, ScoreOfAnExactCopyIsItsNormalisedCorrelation)
{
    const double rate = 8000;
    auto audio = speechLike(size_t(rate * 12), 17, rate);
    for (size_t s : {size_t(20'000), size_t(51'234)}) {
        auto excerpt = cut(audio, s, size_t(rate * 2.5));
        const double expected = double(s) + 37, radius = 0.01;
        auto hit = LocalSearch::search(excerpt, audio, expected, radius, rate);
        ASSERT_TRUE(hit.has_value());
        EXPECT_NEAR(hit->position, double(s), 0.5);
        const int64_t k = std::llround(hit->position) - (std::llround(expected) - int64_t(radius * rate));
        EXPECT_NEAR(hit->r, directScore(excerpt, audio, expected, radius, rate, k), 1e-7) << s;
    }
}

// A weaker copy of the excerpt 1.5 s before its true place is the strongest
// correlation more than 0.1 s from the best: psr is r over that copy's score.
TEST(LocalSearchSearch, RivalCopyBeforeTheTruePlaceSetsThePeakRatio)
{
    const double rate = 8000;
    auto audio = noise(size_t(rate * 12), 51);
    const size_t s = 50'000, n = 9'000, rivalAt = s - 12'000;
    auto excerpt = cut(audio, s, n);
    auto fresh = noise(n, 52);
    for (size_t j = 0; j < n; ++j)
        audio[rivalAt + j] = 0.8f * excerpt[j] + 0.6f * fresh[j];
    const double expected = double(s) + 300, radius = 1.6;
    auto hit = LocalSearch::search(excerpt, audio, expected, radius, rate);
    ASSERT_TRUE(hit.has_value());
    EXPECT_NEAR(hit->position, double(s), 0.5);
    const int64_t lo = std::llround(expected) - int64_t(radius * rate);
    double rival = 0;
    for (int64_t k = int64_t(rivalAt) - lo - 2; k <= int64_t(rivalAt) - lo + 2; ++k)
        rival = std::max(rival, directScore(excerpt, audio, expected, radius, rate, k));
    EXPECT_NEAR(rival, 0.8, 0.05);
    EXPECT_NEAR(hit->psr, hit->r / rival, 1e-3 * hit->psr);
}

// A lag counts only while the excerpt's middle lies inside the audio: at the
// end, lo + k + n/2 < m; at the start, lo + k > -(n/2).
TEST(LocalSearchSearch, NoHitWithMoreThanHalfTheExcerptOutsideTheAudio)
{
    const double rate = 8000;
    const int64_t n = 16'000, m = 80'000;
    auto audio = noise(size_t(m), 61);
    struct Case {
        int64_t place;   // where the excerpt's first sample lies in the audio
        bool counts;     // that lag may be the hit
    } cases[] = {
        {m - n / 2 - 1, true}, {m - n / 2, false}, {-n / 2 + 1, true}, {-n / 2, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.place);
        // The copy where audio exists, fresh sound beyond it.
        auto excerpt = noise(size_t(n), 62);
        for (int64_t j = 0; j < n; ++j)
            if (c.place + j >= 0 && c.place + j < m)
                excerpt[size_t(j)] = audio[size_t(c.place + j)];
        auto hit = LocalSearch::search(excerpt, audio, double(c.place), 0.05, rate);
        ASSERT_TRUE(hit.has_value());
        if (c.counts) {
            EXPECT_NEAR(hit->position, double(c.place), 0.5);
            EXPECT_GT(hit->r, 0.5);
        } else {
            // The nearest lag that still counts wins, never the excluded one.
            EXPECT_GT(std::fabs(hit->position - double(c.place)), 0.5);
        }
    }
}

TEST(LocalSearchSearch, FractionalPlaceWithinTenthOfSample)
{
    const double rate = 8000;
    auto audio = speechLike(size_t(rate * 7), 5, rate);
    for (double shift : {0.25, 0.5, 0.8}) {
        auto shifted = delayed(audio, shift);
        const size_t s = 30'000;
        auto excerpt = cut(shifted, s, size_t(rate * 3)); // audio's sample s - shift
        auto hit = LocalSearch::search(excerpt, audio, double(s) - 300, 0.1, rate);
        ASSERT_TRUE(hit.has_value());
        EXPECT_NEAR(hit->position, double(s) - shift, 0.1) << shift;
        // r is the score at the best whole lag, up to half a sample off the true place.
        EXPECT_GT(hit->r, 0.9);
    }
}

TEST(LocalSearchSearch, NoisyCopyGivesTheExpectedCorrelation)
{
    // Equal parts of the same noise and of fresh noise correlate at 1/sqrt 2.
    const double rate = 8000;
    auto audio = noise(size_t(rate * 30), 8);
    const size_t s = 100'000;
    auto excerpt = cut(audio, s, size_t(rate * 12));
    auto extra = noise(excerpt.size(), 9);
    for (size_t i = 0; i < excerpt.size(); ++i)
        excerpt[i] += extra[i];
    auto hit = LocalSearch::search(excerpt, audio, s - 2000, 1.0, rate);
    ASSERT_TRUE(hit.has_value());
    EXPECT_NEAR(hit->position, double(s), 0.5);
    EXPECT_NEAR(hit->r, std::sqrt(0.5), 0.02);
    // The strongest lag more than 0.1 s away is chance: about 4 / sqrt(n) at most.
    EXPECT_GT(hit->psr, 10);
    EXPECT_LT(hit->psr, 1e6);
}

TEST(LocalSearchSearch, LengthLimits)
{
    const double rate = 8000;
    auto audio = noise(size_t(rate * 10), 4);
    const size_t s = 20'000;
    EXPECT_FALSE(LocalSearch::search(cut(audio, s, 8000), audio, s, 0.1, rate).has_value());
    auto hit = LocalSearch::search(cut(audio, s, 8001), audio, s, 0.1, rate);
    ASSERT_TRUE(hit.has_value());
    EXPECT_NEAR(hit->position, double(s), 0.5);

    auto excerpt = cut(audio, s, 16000);
    // lo + n + 2R <= 0: the whole span lies before the audio.
    EXPECT_FALSE(LocalSearch::search(excerpt, audio, -16000 - 800, 0.05, rate).has_value());
    // lo >= m: it starts after the audio.
    EXPECT_FALSE(LocalSearch::search(excerpt, audio, 80000 + 400, 0.05, rate).has_value());
    // Silent excerpt.
    EXPECT_FALSE(LocalSearch::search(std::vector<float>(16000, 0.0f), audio, s, 0.05, rate).has_value());
}

// A piece of a short clip's sound is searched down to its own shortest
// length, with every other rule of the search: the same place, the same
// scores as a search of an excerpt that long would give.
TEST(LocalSearchSearch, PiecesDownToTheirShortestLength)
{
    const double rate = 8000;
    auto audio = speechLike(size_t(rate * 10), 7, rate);
    const size_t s = 30'000;
    // Shortest 0.1 s: 799 samples are not searched, 800 are.
    EXPECT_FALSE(LocalSearch::searchPiece(cut(audio, s, 799), audio, s + 40, 0.3, rate, 0.1).has_value());
    auto piece = LocalSearch::searchPiece(cut(audio, s, 800), audio, s + 40, 0.3, rate, 0.1);
    ASSERT_TRUE(piece.has_value());
    EXPECT_NEAR(piece->position, double(s), 0.5);
    EXPECT_NEAR(piece->r, 1.0, 1e-3);
    // Above a second it is the ordinary search.
    auto excerpt = cut(audio, s, 12000);
    auto ordinary = LocalSearch::search(excerpt, audio, s + 40, 0.3, rate);
    auto asPiece = LocalSearch::searchPiece(excerpt, audio, s + 40, 0.3, rate, 0.1);
    ASSERT_TRUE(ordinary && asPiece);
    EXPECT_EQ(asPiece->position, ordinary->position);
    EXPECT_EQ(asPiece->r, ordinary->r);
    EXPECT_EQ(asPiece->psr, ordinary->psr);
    // A piece whose middle lies past the audio's end finds nothing there.
    const size_t m = audio.size();
    EXPECT_FALSE(LocalSearch::searchPiece(cut(audio, m - 1000, 1000), audio, double(m + 100), 0.01, rate, 0.1));
    EXPECT_FALSE(LocalSearch::searchPiece(cut(audio, s, 2000), audio, s, 0.3, rate, std::nan("")));
}

TEST(LocalSearchSearch, EdgeLagGivesWholeSample)
{
    const double rate = 8000;
    auto audio = speechLike(size_t(rate * 10), 6, rate);
    const size_t s = 24'000;
    auto excerpt = cut(audio, s, 16000);
    // The true place is the first lag (k = 0) and then the last (k = 2R).
    auto first = LocalSearch::search(excerpt, audio, s + 400, 0.05, rate);
    ASSERT_TRUE(first.has_value());
    EXPECT_EQ(first->position, double(s));
    auto last = LocalSearch::search(excerpt, audio, double(s) - 400, 0.05, rate);
    ASSERT_TRUE(last.has_value());
    EXPECT_EQ(last->position, double(s));
}

TEST(LocalSearchSearch, SilentSpanNeverScores)
{
    // The audio holds only a whisper 80 dB below the excerpt: every lag's span
    // energy is under 1e-6 of the excerpt's, so nothing is found.
    const double rate = 8000;
    auto excerpt = noise(16000, 12);
    auto audio = noise(size_t(rate * 10), 13, 0.3e-4f);
    EXPECT_FALSE(LocalSearch::search(excerpt, audio, 20000, 0.5, rate).has_value());
}

TEST(LocalSearchSearch, FFTAgreesWithDirectSum)
{
    using LocalSearch::detail::Method;
    struct Case {
        double rate, seconds, radius;
        double expectedShift; // expected - true place, in samples
        int64_t start;        // true place (may lie partly outside the audio)
    } cases[] = {
        {8000, 2.5, 0.2, 300, 30'000},  {8000, 4, 0.5, -1700, 2'000},  {7350, 1.5, 0.3, 0, 60'000},
        {8000, 3, 0.25, 1000, -6'000},  {48000, 1.2, 0.02, 40, 100'000}, {8000, 2, 0.4, -900, 70'000},
    };
    for (const auto& c : cases) {
        auto audio = speechLike(size_t(c.rate * 10), 21, c.rate);
        size_t n = size_t(c.rate * c.seconds);
        std::vector<float> excerpt(n, 0.0f);
        for (size_t j = 0; j < n; ++j) {
            int64_t i = c.start + int64_t(j);
            excerpt[j] = (i >= 0 && i < int64_t(audio.size())) ? audio[size_t(i)] : 0.0f;
        }
        auto extra = noise(n, 22, 0.1f);
        for (size_t j = 0; j < n; ++j)
            excerpt[j] += extra[j];
        double expected = double(c.start) + c.expectedShift;
        auto direct = LocalSearch::detail::search(excerpt, audio, expected, c.radius, c.rate, Method::direct);
        auto fft = LocalSearch::detail::search(excerpt, audio, expected, c.radius, c.rate, Method::fft);
        ASSERT_EQ(direct.has_value(), fft.has_value()) << c.start;
        ASSERT_TRUE(direct.has_value()) << c.start;
        EXPECT_NEAR(fft->position, direct->position, 0.01) << c.start;
        EXPECT_NEAR(fft->r, direct->r, 1e-4) << c.start;
        EXPECT_NEAR(fft->psr / direct->psr, 1.0, 1e-3) << c.start;
        EXPECT_NEAR(direct->position, double(c.start), 0.5) << c.start;
    }
}

TEST(LocalSearchSearch, FortyEightKilohertzHalfSecondRadius)
{
    const double rate = 48000;
    auto audio = speechLike(size_t(rate * 14), 31, rate);
    const size_t s = 123'457;
    auto excerpt = cut(audio, s, size_t(rate * 10));
    auto hit = LocalSearch::search(excerpt, audio, s + 17'000, 0.5, rate);
    ASSERT_TRUE(hit.has_value());
    EXPECT_NEAR(hit->position, double(s), 0.5);
    EXPECT_GT(hit->r, 0.9999);
}

TEST(LocalSearchSearch, ConcurrentLocalSearches)
{
    // Many searches at once, at lengths whose transforms nobody has planned yet.
    const double rate = 8000;
    auto audio = speechLike(size_t(rate * 20), 41, rate);
    std::vector<std::thread> threads;
    std::vector<std::optional<LocalSearch::Result>> results(6);
    for (size_t i = 0; i < results.size(); ++i) {
        threads.emplace_back([&, i] {
            size_t s = 20'000 + i * 9'000;
            auto excerpt = cut(audio, s, 9'000 + i * 1'337);
            results[i] = LocalSearch::search(excerpt, audio, double(s) + 250, 0.4 + 0.05 * double(i), rate);
        });
    }
    for (auto& t : threads)
        t.join();
    for (size_t i = 0; i < results.size(); ++i) {
        ASSERT_TRUE(results[i].has_value()) << i;
        EXPECT_NEAR(results[i]->position, double(20'000 + i * 9'000), 0.5) << i;
    }
}

} // namespace
