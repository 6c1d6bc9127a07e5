#include "core/audio/LTCDecoder.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "core/text/Format.h"
#include "core/timecode/Timecode.h"

namespace kn::LTCDecoder {

namespace {

// The 16-bit sync word that ends every frame, first-arrived bit least significant.
constexpr uint64_t kSyncWord = 0xBFFC;
constexpr int kFrameBits = 80;

// Per sample of a 32-sample block, a bit for "above +threshold" and one for
// "below -threshold".
struct BlockMasks {
    uint64_t above;
    uint64_t below;
};

inline BlockMasks blockMasks(const float* x, float threshold)
{
#if defined(__SSE2__)
    const __m128 up = _mm_set1_ps(threshold);
    const __m128 down = _mm_set1_ps(-threshold);
    uint64_t above = 0, below = 0;
    for (int k = 0; k < 32; k += 4) {
        const __m128 v = _mm_loadu_ps(x + k);
        above |= static_cast<uint64_t>(_mm_movemask_ps(_mm_cmpgt_ps(v, up))) << k;
        below |= static_cast<uint64_t>(_mm_movemask_ps(_mm_cmplt_ps(v, down))) << k;
    }
    return {above, below};
#else
    uint64_t above = 0, below = 0;
    for (int k = 0; k < 32; ++k) {
        above |= static_cast<uint64_t>(x[k] > threshold) << k;
        below |= static_cast<uint64_t>(x[k] < -threshold) << k;
    }
    return {above, below};
#endif
}

// Comparator with hysteresis at +-threshold. Both directions are edges, so an
// inverted signal gives the same edges. Edges are a dozen samples apart, so
// the samples are compared a block at a time and only the crossings visited.
std::vector<int64_t> findEdges(std::span<const float> x, float threshold)
{
    std::vector<int64_t> edges;
    edges.reserve(x.size() / 8);
    bool high = x[0] >= 0;
    const size_t n = x.size();
    size_t base = 0;
    uint64_t from = 1; // the first sample only sets the state
    for (; base + 32 <= n; base += 32, from = 0) {
        const BlockMasks m = blockMasks(x.data() + base, threshold);
        uint64_t pos = from;
        for (;;) {
            const uint64_t wanted = (high ? m.below : m.above) & (~uint64_t{0} << pos);
            if (wanted == 0)
                break;
            const uint64_t bit = static_cast<uint64_t>(std::countr_zero(wanted));
            edges.push_back(static_cast<int64_t>(base + bit));
            high = !high;
            pos = bit + 1;
        }
    }
    for (size_t i = std::max<size_t>(base, 1); i < n; ++i) {
        if (high ? x[i] < -threshold : x[i] > threshold) {
            edges.push_back(static_cast<int64_t>(i));
            high = !high;
        }
    }
    return edges;
}

// The largest absolute value (NaN ignored), in fixed-size lanes the compiler
// turns into vector code.
float peakOf(std::span<const float> x)
{
    constexpr size_t kLanes = 16;
    std::array<float, kLanes> lanes{};
    size_t i = 0;
    for (; i + kLanes <= x.size(); i += kLanes) {
        for (size_t k = 0; k < kLanes; ++k) {
            float a = std::fabs(x[i + k]);
            lanes[k] = a > lanes[k] ? a : lanes[k];
        }
    }
    float peak = 0;
    for (float v : lanes)
        peak = v > peak ? v : peak;
    for (; i < x.size(); ++i) {
        float a = std::fabs(x[i]);
        peak = a > peak ? a : peak;
    }
    return peak;
}

// Interval lengths as counts per length. LTC intervals are a few dozen samples
// long, so the quantiles and class means come from the counts instead of a
// sorted copy, with the same results; the rare long gaps (dropouts, pauses)
// are kept apart, sorted.
class IntervalTable {
public:
    explicit IntervalTable(const std::vector<int64_t>& edges) : counts_(kBins, 0)
    {
        for (size_t k = 0; k + 1 < edges.size(); ++k) {
            int64_t v = edges[k + 1] - edges[k];
            if (v < kBins) {
                ++counts_[static_cast<size_t>(v)];
                top_ = std::max(top_, v);
            } else {
                large_.push_back(v);
            }
        }
        std::sort(large_.begin(), large_.end());
        n_ = static_cast<int64_t>(edges.size()) - 1;
    }

    int64_t size() const { return n_; }

    // The k-th smallest interval, counting from 0.
    int64_t nth(int64_t k) const
    {
        int64_t seen = 0;
        for (int64_t v = 0; v <= top_; ++v) {
            seen += counts_[static_cast<size_t>(v)];
            if (seen > k)
                return v;
        }
        return large_[static_cast<size_t>(k - seen)];
    }

    // Means of the intervals below mid and of the others (absent when empty).
    void classMeans(double mid, std::optional<double>& shortMean, std::optional<double>& longMean) const
    {
        double shortSum = 0, longSum = 0;
        int64_t shortCount = 0, longCount = 0;
        for (int64_t v = 0; v <= top_; ++v) {
            int64_t c = counts_[static_cast<size_t>(v)];
            if (static_cast<double>(v) < mid) {
                shortSum += static_cast<double>(v * c);
                shortCount += c;
            } else {
                longSum += static_cast<double>(v * c);
                longCount += c;
            }
        }
        for (int64_t v : large_) {
            if (static_cast<double>(v) < mid) {
                shortSum += static_cast<double>(v);
                ++shortCount;
            } else {
                longSum += static_cast<double>(v);
                ++longCount;
            }
        }
        shortMean = shortCount > 0 ? std::optional(shortSum / static_cast<double>(shortCount)) : std::nullopt;
        longMean = longCount > 0 ? std::optional(longSum / static_cast<double>(longCount)) : std::nullopt;
    }

private:
    static constexpr int64_t kBins = 4096;
    std::vector<int64_t> counts_;
    std::vector<int64_t> large_;
    int64_t top_ = 0;
    int64_t n_ = 0;
};

// The frame's digits, or none when one is not a decimal digit in its range
// (a corrupt frame number would otherwise pass for a faster rate).
std::optional<LTCFrame> frameFromBits(uint64_t bits, int64_t sample)
{
    auto field = [bits](int first, int width) {
        return static_cast<int64_t>((bits >> first) & ((uint64_t{1} << width) - 1));
    };
    int64_t frameUnits = field(0, 4), frameTens = field(8, 2);
    int64_t secondUnits = field(16, 4), secondTens = field(24, 3);
    int64_t minuteUnits = field(32, 4), minuteTens = field(40, 3);
    int64_t hourUnits = field(48, 4), hourTens = field(56, 2);
    if (frameUnits > 9 || secondUnits > 9 || minuteUnits > 9 || hourUnits > 9 || secondTens > 5 ||
        minuteTens > 5 || hourTens > 2)
        return std::nullopt;
    LTCFrame frame;
    frame.sample = sample;
    frame.h = hourTens * 10 + hourUnits;
    frame.m = minuteTens * 10 + minuteUnits;
    frame.s = secondTens * 10 + secondUnits;
    frame.f = frameTens * 10 + frameUnits;
    frame.dropFlag = field(10, 1) != 0;
    if (frame.s > 59 || frame.m > 59 || frame.h > 23)
        return std::nullopt;
    return frame;
}

} // namespace

std::vector<LTCFrame> decode(std::span<const float> samples, int64_t sampleRate, int64_t offset)
{
    std::vector<LTCFrame> frames;
    if (sampleRate <= 0 || static_cast<int64_t>(samples.size()) <= sampleRate / 10)
        return frames;

    const float peak = peakOf(samples);
    if (!(static_cast<double>(peak) > 0.0001))
        return frames;

    const std::vector<int64_t> edges = findEdges(samples, static_cast<float>(0.1 * static_cast<double>(peak)));
    if (edges.size() <= 200)
        return frames;

    // Two interval classes, half a bit and a whole bit, by iterative two-means.
    const IntervalTable table(edges);
    const int64_t n = table.size();
    double shortLen = static_cast<double>(table.nth(n / 10));
    double longLen = static_cast<double>(table.nth(9 * n / 10));
    for (int pass = 0; pass < 8; ++pass) {
        std::optional<double> s, l;
        table.classMeans((shortLen + longLen) / 2, s, l);
        shortLen = s.value_or(shortLen);
        longLen = l.value_or(longLen);
    }
    // Biphase mark: a one is two half cells. 80 bits a frame at 22.5 to 31.25
    // frames per second; 50 and 60 fps LTC is not accepted.
    const double ratio = longLen / shortLen;
    const double bitRate = static_cast<double>(sampleRate) / longLen;
    if (!(ratio > 1.6 && ratio < 2.4) || !(bitRate > 1800 && bitRate < 2500))
        return frames;

    // Intervals are whole samples, so "at least mid" is "at least ceil(mid)".
    const int64_t mid = static_cast<int64_t>(std::ceil((shortLen + longLen) / 2));
    uint64_t low = 0;  // bits 0-63 of the last 80, oldest in bit 0
    uint64_t high = 0; // bits 64-79, the sync word when a frame ends
    std::array<int64_t, kFrameBits> starts{}; // start edge of each of the last 80 bits
    size_t ring = 0;                         // next slot of starts, also the oldest one
    int64_t sinceFrame = 0;                  // bits since the last frame or loss of lock
    const size_t intervals = edges.size() - 1;
    size_t k = 0;
    while (k < intervals) {
        const int64_t start = edges[k];
        uint64_t bit;
        if (edges[k + 1] - start >= mid) {
            bit = 0;
            k += 1;
        } else if (k + 1 < intervals && edges[k + 2] - edges[k + 1] < mid) {
            bit = 1;
            k += 2;
        } else {
            // A half cell without its partner: the bit clock is lost.
            sinceFrame = 0;
            k += 1;
            continue;
        }
        starts[ring] = start;
        ring = ring + 1 == kFrameBits ? 0 : ring + 1;
        low = (low >> 1) | (high << 63);
        high = (high >> 1) | (bit << 15);
        ++sinceFrame;
        if (sinceFrame >= kFrameBits && high == kSyncWord) {
            if (auto frame = frameFromBits(low, starts[ring] + offset))
                frames.push_back(*frame);
            sinceFrame = 0;
        }
    }
    return frames;
}

std::optional<Run> closeRun(std::span<const std::pair<int64_t, int64_t>> points, double slope)
{
    if (points.size() < 3)
        return std::nullopt;
    Run run;
    run.startSample = points.front().first;
    run.endSample = points.back().first;
    run.slope = slope;
    double sum = 0;
    for (const auto& [sample, count] : points)
        sum += static_cast<double>(count) - static_cast<double>(sample - run.startSample) * slope;
    run.startFrames = sum / static_cast<double>(points.size());
    return run;
}

RunsResult runs(std::span<const LTCFrame> frames, int64_t nominal, bool dropFrame, const FrameRate& rate,
                int64_t sampleRate)
{
    RunsResult result;
    if (frames.empty() || sampleRate <= 0)
        return result;
    const double slope = rate.fps() / static_cast<double>(sampleRate);

    std::vector<std::pair<int64_t, int64_t>> points;
    auto close = [&] {
        if (auto run = closeRun(points, slope))
            result.runs.push_back(*run);
        points.clear();
    };
    auto describe = [&](int64_t count) { return Timecode{count, rate, dropFrame}.description(); };

    int64_t previousSample = 0, previousCount = 0;
    for (size_t i = 0; i < frames.size(); ++i) {
        const LTCFrame& frame = frames[i];
        const std::string label = text::padded(frame.h, 2) + ":" + text::padded(frame.m, 2) + ":" +
                                  text::padded(frame.s, 2) + ":" +
                                  text::padded(std::min(frame.f, nominal - 1), 2);
        const auto parsed = Timecode::parse(label, rate, dropFrame);
        const int64_t count = parsed ? parsed->frames : 0;
        if (i > 0) {
            const double predicted =
                static_cast<double>(previousCount) + static_cast<double>(frame.sample - previousSample) * slope;
            if (std::fabs(static_cast<double>(count) - predicted) > 1.5) {
                result.jumps.push_back({frame.sample, describe(previousCount), describe(count)});
                close();
            }
        }
        points.emplace_back(frame.sample, count);
        previousSample = frame.sample;
        previousCount = count;
    }
    close();
    return result;
}

} // namespace kn::LTCDecoder
