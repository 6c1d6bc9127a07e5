#pragma once

#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

namespace kn::test {

// Reproducible white noise with a standard deviation of `level`.
inline std::vector<float> noise(size_t count, uint32_t seed, float level = 0.3f)
{
    std::mt19937 gen(seed);
    std::normal_distribution<float> dist(0.0f, level);
    std::vector<float> out(count);
    for (float& v : out)
        v = dist(gen);
    return out;
}

// Sound with the rough colour of speech and room tone: noise through a gentle
// one-pole low-pass, in bursts.
inline std::vector<float> speechLike(size_t count, uint32_t seed, double rate)
{
    std::vector<float> raw = noise(count, seed, 0.5f);
    std::vector<float> out(count);
    double y = 0;
    double a = std::exp(-2 * M_PI * 1200.0 / rate);
    for (size_t i = 0; i < count; ++i) {
        y = a * y + (1 - a) * raw[i];
        double t = double(i) / rate;
        double envelope = 0.35 + 0.65 * std::fabs(std::sin(2 * M_PI * 1.7 * t) * std::sin(2 * M_PI * 0.23 * t));
        out[i] = static_cast<float>(4.0 * y * envelope);
    }
    return out;
}

// x delayed by `delay` samples (any fraction), by a Blackman-windowed sinc.
inline std::vector<float> delayed(const std::vector<float>& x, double delay)
{
    const int half = 32;
    std::vector<float> out(x.size(), 0.0f);
    for (size_t n = 0; n < x.size(); ++n) {
        double t = double(n) - delay;
        int64_t centre = static_cast<int64_t>(std::floor(t));
        double sum = 0;
        for (int64_t k = centre - half + 1; k <= centre + half; ++k) {
            if (k < 0 || k >= static_cast<int64_t>(x.size()))
                continue;
            double u = t - double(k);
            double sinc = u == 0 ? 1.0 : std::sin(M_PI * u) / (M_PI * u);
            double w = 0.42 + 0.5 * std::cos(M_PI * u / half) + 0.08 * std::cos(2 * M_PI * u / half);
            sum += x[size_t(k)] * sinc * w;
        }
        out[n] = static_cast<float>(sum);
    }
    return out;
}

} // namespace kn::test
