// The measuring half of the refinement and the whole of it, on readers of
// synthetic sound with a known offset and drift.

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "SyntheticSound.h"
#include "session/sync/OffsetMeasure.h"
#include "support/TempDir.h"

namespace kn {
namespace {

using test::ItemSound;
using test::syntheticItem;
using test::syntheticMaster;

// Binary mode keeps line endings as they are on disk, so the tests below can compare exact bytes.
// A file that cannot be opened reads as an empty string, just like an empty file.
std::string fileText(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

TEST(OffsetMeasureWindow, OneWindowFindsTheOffsetToTheSample)
{
    // Each offset is a whole number of samples at 48 kHz: 96, -1800 and 6192 for the last three.
    // The tolerance of 1e-6 s is about a twentieth of one sample.
    for (double offset : {0.0, 0.002, -0.0375, 0.129}) {
        auto window = OffsetMeasure::measureWindow(10.5, syntheticItem({.s0 = 100, .offset = offset}),
                                                   syntheticMaster(), 100);
        ASSERT_TRUE(window) << offset;
        EXPECT_NEAR(window->offset, offset, 1e-6) << offset;
        // A window is stamped with its middle: it starts at 10.5 s and lasts 2 s.
        EXPECT_DOUBLE_EQ(window->time, 11.5);
        EXPECT_GT(window->loudness, -40);
        EXPECT_LT(window->loudness, 0);
    }
}

TEST(OffsetMeasureWindow, WindowsThatCannotBeTrustedGiveNothing)
{
    const auto master = syntheticMaster();
    const auto item = syntheticItem({.s0 = 100});
    OffsetMeasure::Reader nothing = [](double, double) { return std::optional<std::vector<float>>(); };
    // These readers ignore the time and length asked for and return n equal samples, so a row can
    // fake a short read or a constant level.
    auto samples = [](size_t n, float value) {
        return [n, value](double, double) { return std::optional(std::vector<float>(n, value)); };
    };
    // A full window is 96000 samples, so 91199 is one short of 95 per cent (91200). The last row's
    // 0.14 s lies just past the 0.129 s that the test above still finds.
    struct Case {
        const char* what;
        OffsetMeasure::Reader item, master;
    } cases[] = {
        {"no item sound", nothing, master},
        {"an item window under 95 per cent long", samples(91199, 0.5f), master},
        {"no master sound", item, nothing},
        {"7200 master samples, no more", item, samples(7200, 0.5f)},
        {"a silent item", samples(96000, 0.0f), master},
        {"an item just under the silence floor", samples(96000, 0.9e-4f), master},
        {"sound the master never heard", syntheticItem({.s0 = 100, .seed = 9}), master},
        {"an offset beyond the reach of the search", syntheticItem({.s0 = 100, .offset = 0.14}), master},
    };
    for (const Case& c : cases)
        EXPECT_FALSE(OffsetMeasure::measureWindow(10.5, c.item, c.master, 100)) << c.what;
}

TEST(OffsetMeasureRefine, FindsAnOffsetOfNinetySixSamples)
{
    auto result = OffsetMeasure::refine("x", syntheticItem({.s0 = 250, .offset = 96 / 48000.0, .length = 60}),
                                        syntheticMaster(), 60, 250);
    ASSERT_TRUE(result);
    EXPECT_NEAR(result->offset, 0.002, 1e-6);
    EXPECT_EQ(result->drift, 0);
    EXPECT_EQ(result->pieces, (std::vector<OffsetMeasure::Piece>{{0, 60, 0}}));
    // Windows start at 0.5 s and every 2 s after that while start + 2.5 stays below 60, so the
    // last starts at 56.5 s.
    EXPECT_EQ(result->windows, 29);
    // The quietest 60 per cent, rounded down, are left out: 29 * 0.6 = 17.4 drops 17 and keeps 12.
    EXPECT_EQ(result->loud, 29 - 17);
    EXPECT_DOUBLE_EQ(result->agreeBefore, 0.0);
    EXPECT_DOUBLE_EQ(result->agreeAfter, 1.0);
}

TEST(OffsetMeasureRefine, FindsThirtyPpmOfDriftOverTenMinutes)
{
    auto result = OffsetMeasure::refine("x", syntheticItem({.s0 = 40, .offset = -0.003, .drift = 30e-6}),
                                        syntheticMaster(), 600, 40);
    ASSERT_TRUE(result);
    // 30 ppm over 600 s moves the offset by 18 ms, from -3 ms at the start to +15 ms at the end.
    // The result's offset is the value at item time 0, which is why -0.003 is expected below.
    EXPECT_NEAR(result->drift, 30e-6, 2e-6);
    EXPECT_NEAR(result->offset, -0.003, 0.0001);
    EXPECT_EQ(result->pieces.size(), 1u);
    EXPECT_GT(result->agreeAfter, 0.95);
    EXPECT_LT(result->agreeBefore, 0.5);
}

TEST(OffsetMeasureRefine, NeverTakesMoreThanTwoHundredPpmAsDrift)
{
    // Exactly 200 ppm is the limit itself (measured slopes scatter to either
    // side of it); the analysis table checks 199 and 201 ppm.
    for (double drift : {220e-6, 300e-6}) {
        // Over 400 s these drifts move the offset by 88 and 120 ms, less than the 129 ms one
        // window can find, so the reach of the search alone does not explain a missing drift. No
        // result at all is accepted too.
        auto result = OffsetMeasure::refine("x", syntheticItem({.s0 = 40, .drift = drift, .length = 400}),
                                            syntheticMaster(), 400, 40);
        EXPECT_TRUE(!result || result->drift == 0) << drift;
    }
    // The control: 150 ppm over the same item is taken.
    auto result = OffsetMeasure::refine("x", syntheticItem({.s0 = 40, .drift = 150e-6, .length = 400}),
                                        syntheticMaster(), 400, 40);
    ASSERT_TRUE(result);
    EXPECT_NEAR(result->drift, 150e-6, 2e-6);
}

TEST(OffsetMeasureRefine, LoudWindowsSpanningUnderThreeHundredSecondsGiveNoDrift)
{
    // 5 ppm over 600 s is found when the whole item is loud; when only its
    // first 280 s are, the same sound gives an offset and no drift.
    ItemSound sound{.s0 = 40, .offset = 0.001, .drift = 5e-6};
    auto loud = OffsetMeasure::refine("x", syntheticItem(sound), syntheticMaster(), 600, 40);
    ASSERT_TRUE(loud);
    EXPECT_NEAR(loud->drift, 5e-6, 2e-6);

    // The gain of 0.02 makes the rest about 34 dB quieter, yet those windows are still measured
    // and counted among the 299. The 120 loudest then come from the first 280 s, too short a span
    // for a drift to be tried.
    sound.quietFrom = 280;
    sound.quietGain = 0.02;
    auto early = OffsetMeasure::refine("x", syntheticItem(sound), syntheticMaster(), 600, 40);
    ASSERT_TRUE(early);
    EXPECT_EQ(early->drift, 0);
    EXPECT_EQ(early->windows, 299);
    EXPECT_EQ(early->loud, 299 - 179);
    // With no drift taken, one offset stands for the whole loud part. There the true value climbs
    // from 1.0 to 2.4 ms, and its middle, at 140 s, is 1.7 ms; the tolerance of 0.8 ms covers that
    // whole range.
    EXPECT_NEAR(early->offset, 0.001 + 5e-6 * 140, 0.0008);
}

class OffsetMeasureDump : public ::testing::Test {
protected:
    // The variable belongs to the whole process, so it is cleared even after a failed ASSERT;
    // otherwise later tests would dump as well.
    void TearDown() override { ::unsetenv("DLM_KESTRELONDUMP"); }
    test::TempDir dir_;
};

TEST_F(OffsetMeasureDump, WritesOneLinePerMeasuredWindowUnderTheLabel)
{
    ::setenv("DLM_KESTRELONDUMP", dir_.path().c_str(), 1);
    auto result = OffsetMeasure::refine("Lav 1/2 take/3.wav", syntheticItem({.s0 = 250, .offset = 0.002, .length = 60}),
                                        syntheticMaster(), 60, 250);
    ASSERT_TRUE(result);
    // Both slashes in the label become underscores, so it names one file and not a path through
    // subfolders.
    const auto file = dir_.path() / "Lav 1_2 take_3.wav.csv";
    ASSERT_TRUE(std::filesystem::exists(file));
    // The dump is the only file left in the folder: nothing half-written beside it.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir_.path()), {}), 1);

    const std::string text = fileText(file);
    ASSERT_FALSE(text.empty());
    // Newlines separate the lines and none follows the last; getline still returns that last line,
    // so the count below holds.
    EXPECT_NE(text.back(), '\n');
    std::istringstream lines(text);
    std::string line;
    int count = 0;
    double lastTime = 0;
    while (std::getline(lines, line)) {
        ++count;
        double time = 0, offset = 0, loudness = 0;
        char c1 = 0, c2 = 0;
        std::istringstream fields(line);
        fields >> time >> c1 >> offset >> c2 >> loudness;
        ASSERT_TRUE(fields && c1 == ',' && c2 == ',') << line;
        EXPECT_GT(time, lastTime);
        lastTime = time;
        EXPECT_NEAR(offset, 0.002, 1e-6) << line;
        // "%.3f,%.6f,%.1f"
        auto comma1 = line.find(','), comma2 = line.rfind(',');
        // The distances include the decimal point: 4 means three decimals for the time, 7 means
        // six for the offset and 2 means one for the loudness, with nothing after it.
        EXPECT_EQ(comma1 - line.find('.'), 4u) << line;
        EXPECT_EQ(comma2 - line.find('.', comma1), 7u) << line;
        EXPECT_EQ(line.size() - line.find('.', comma2), 2u) << line;
    }
    // Every measured window gets a line, not just the loud ones.
    EXPECT_EQ(count, result->windows);
    // The first window starts at 0.5 s, so its middle is 1.5 s. The comparison stops before the
    // loudness, which depends on the synthetic sound.
    EXPECT_EQ(text.substr(0, 15), "1.500,0.002000,") << text.substr(0, 40);
}

TEST_F(OffsetMeasureDump, ReplacesAnEarlierDumpWhole)
{
    const auto file = dir_.path() / "a.csv";
    {
        // The old text is far longer than the new one, so overwriting in place without truncating
        // would leave a tail of x. The inner scope closes the file before the dump is written.
        std::ofstream old(file);
        old << std::string(10000, 'x');
    }
    // Called directly, so the variable is not needed. The values show the rounding: -20.04 becomes
    // -20.0, and a tiny negative offset keeps its sign as -0.000000.
    OffsetMeasure::writeDump(dir_.path().string(), "a", {{1.5, 0.25, -20.04}, {3.5, -0.0000004, -7}});
    EXPECT_EQ(fileText(file), "1.500,0.250000,-20.0\n3.500,-0.000000,-7.0");
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir_.path()), {}), 1);
}

TEST_F(OffsetMeasureDump, NothingWhenTheFolderIsMissingAndTheRefinementGoesOn)
{
    const auto missing = dir_.path() / "not here";
    ::setenv("DLM_KESTRELONDUMP", missing.c_str(), 1);
    // A dump that cannot be written must not cost the caller the measurement, and the missing
    // folder must not be created either.
    auto result = OffsetMeasure::refine("x", syntheticItem({.s0 = 250, .offset = 0.002, .length = 60}),
                                        syntheticMaster(), 60, 250);
    ASSERT_TRUE(result);
    EXPECT_NEAR(result->offset, 0.002, 1e-6);
    EXPECT_FALSE(std::filesystem::exists(missing));
    EXPECT_TRUE(std::filesystem::is_empty(dir_.path()));
}

TEST_F(OffsetMeasureDump, NothingWithoutTheVariable)
{
    ::unsetenv("DLM_KESTRELONDUMP");
    // The result is asserted so that the empty folder cannot merely mean that the refinement gave
    // up early.
    ASSERT_TRUE(OffsetMeasure::refine("x", syntheticItem({.s0 = 250, .length = 60}), syntheticMaster(), 60, 250));
    EXPECT_TRUE(std::filesystem::is_empty(dir_.path()));
}

} // namespace
} // namespace kn
