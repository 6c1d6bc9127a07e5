/*
 * Builds a windowed-sinc low-pass kernel and runs it over samples while keeping one output per
 * decimation step. The kernel is made once per decimation factor and handed to the filter loop,
 * which takes a dot product at each stride and holds no state between calls.
 */
#include "core/audio/LowPass.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace kn {

std::vector<float> lowPassKernel(int64_t decimation)
{
    if (decimation <= 1)
        return {1.0f};
    // An even n makes the tap count odd, so the kernel has a true middle tap: decimation 6 gives n
    // = 96, 97 taps and the centre at index 48.
    const int64_t n = 16 * decimation;
    const double fc = 0.45 / static_cast<double>(decimation);
    const double pi = std::numbers::pi;
    std::vector<float> taps(static_cast<size_t>(n + 1));
    double sum = 0;
    for (int64_t i = 0; i <= n; ++i) {
        double x = static_cast<double>(i) - static_cast<double>(n) / 2.0;
        // At the centre tap the quotient would be 0 / 0, so its limit 2 x fc is used.
        double s = x == 0 ? 2.0 * fc : std::sin(2.0 * pi * fc * x) / (pi * x);
        double w = 0.42 - 0.5 * std::cos(2.0 * pi * static_cast<double>(i) / static_cast<double>(n)) +
                   0.08 * std::cos(4.0 * pi * static_cast<double>(i) / static_cast<double>(n));
        taps[static_cast<size_t>(i)] = static_cast<float>(w * s);
        sum += w * s;
    }
    // Dividing by the sum makes the taps add up to 1, so a constant input keeps its level.
    const float total = static_cast<float>(sum);
    for (float& t : taps)
        t /= total;
    return taps;
}

namespace {

// A dot product with eight independent partial sums: the compiler turns the
// inner block into vector instructions, which a single running float sum
// (strictly ordered) would forbid.
inline float dot(const float* x, const float* h, size_t p)
{
    float acc[8] = {0, 0, 0, 0, 0, 0, 0, 0};
    size_t j = 0;
    for (; j + 8 <= p; j += 8)
        for (size_t l = 0; l < 8; ++l)
            acc[l] += x[j + l] * h[j + l];
    float sum = ((acc[0] + acc[4]) + (acc[1] + acc[5])) + ((acc[2] + acc[6]) + (acc[3] + acc[7]));
    // The taps left over after the blocks of eight; 97 taps leave one.
    for (; j < p; ++j)
        sum += x[j] * h[j];
    return sum;
}

} // namespace

void decimateFilter(const float* input, int64_t decimation, std::span<const float> filter, float* output,
                    int64_t count)
{
    const int64_t d = std::max<int64_t>(1, decimation);
    const size_t p = filter.size();
    if (p == 1) {
        const float h = filter[0];
        for (int64_t k = 0; k < count; ++k)
            output[k] = input[k * d] * h;
        return;
    }
    for (int64_t k = 0; k < count; ++k)
        output[k] = dot(input + k * d, filter.data(), p);
}

} // namespace kn
