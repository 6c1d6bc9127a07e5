#include <cmath>
#include <numbers>
#include <vector>

#include <gtest/gtest.h>

#include "core/audio/LowPass.h"

namespace {

TEST(LowPass, KernelLengthGainAndSymmetry)
{
    EXPECT_EQ(kn::lowPassKernel(1), std::vector<float>{1.0f});
    for (int64_t d : {2, 6, 12}) {
        std::vector<float> h = kn::lowPassKernel(d);
        ASSERT_EQ(h.size(), static_cast<size_t>(16 * d + 1)) << d;
        double sum = 0;
        for (float t : h)
            sum += t;
        EXPECT_NEAR(sum, 1.0, 1e-6) << d;
        for (size_t i = 0; i < h.size(); ++i)
            EXPECT_NEAR(h[i], h[h.size() - 1 - i], 1e-7) << d << " tap " << i;
        // The peak sits in the middle: 2 x fc before normalisation.
        EXPECT_EQ(std::max_element(h.begin(), h.end()) - h.begin(), 8 * d);
        EXPECT_NEAR(h[static_cast<size_t>(8 * d)], 0.9 / static_cast<double>(d), 0.01 / static_cast<double>(d));
        // The window ends at zero.
        EXPECT_NEAR(h.front(), 0.0f, 1e-9);
    }
}

// Output level in dB of a full-scale tone after filtering and decimating by 6
// at 48 kHz.
double toneGainDb(double hz)
{
    const int64_t d = 6;
    std::vector<float> h = kn::lowPassKernel(d);
    const int64_t count = 4000;
    std::vector<float> in(static_cast<size_t>((count - 1) * d) + h.size());
    for (size_t i = 0; i < in.size(); ++i)
        in[i] = static_cast<float>(std::sin(2 * std::numbers::pi * hz * static_cast<double>(i) / 48000.0 + 0.3));
    std::vector<float> out(static_cast<size_t>(count));
    kn::decimateFilter(in.data(), d, h, out.data(), count);
    double ms = 0;
    for (float v : out)
        ms += static_cast<double>(v) * v;
    return 10 * std::log10(std::max(ms / count, 1e-30) / 0.5);
}

TEST(LowPass, PassesTheBandAndStopsWhatWouldAlias)
{
    EXPECT_NEAR(toneGainDb(100), 0.0, 0.05);
    EXPECT_NEAR(toneGainDb(1000), 0.0, 0.1);
    EXPECT_NEAR(toneGainDb(3600), -6.0, 0.3); // the cut-off, 0.9 of the analysis Nyquist frequency
    // Above the analysis Nyquist frequency (4 kHz) once past the transition
    // band; 8 kHz would fold onto 0 Hz, 12 kHz onto 4 kHz.
    for (double hz : {5000.0, 6000.0, 8000.0, 12000.0, 20000.0})
        EXPECT_LT(toneGainDb(hz), -60.0) << hz;
}

TEST(LowPass, DecimateFilterMatchesTheDefinition)
{
    const std::vector<float> h{0.25f, 0.5f, 0.125f, -0.0625f, 0.03125f, 0.5f, -1.0f, 2.0f, 0.75f, 0.1f, -0.3f};
    for (int64_t d : {1, 3, 4}) {
        const int64_t count = 37;
        std::vector<float> in(static_cast<size_t>((count - 1) * d) + h.size());
        for (size_t i = 0; i < in.size(); ++i)
            in[i] = static_cast<float>((static_cast<int>(i * 7919 % 101) - 50) / 37.0);
        std::vector<float> out(static_cast<size_t>(count), 99.0f);
        kn::decimateFilter(in.data(), d, h, out.data(), count);
        for (int64_t k = 0; k < count; ++k) {
            double want = 0;
            for (size_t j = 0; j < h.size(); ++j)
                want += static_cast<double>(in[static_cast<size_t>(k * d) + j]) * h[j];
            EXPECT_NEAR(out[static_cast<size_t>(k)], want, 1e-5) << d << " " << k;
        }
    }
    // The single tap 1.0 copies every D-th sample.
    std::vector<float> in{1, 2, 3, 4, 5, 6, 7};
    std::vector<float> out(3);
    kn::decimateFilter(in.data(), 3, std::vector<float>{1.0f}, out.data(), 3);
    EXPECT_EQ(out, (std::vector<float>{1, 4, 7}));
}

} // namespace
