// The clock reader and the file window reader of the sample-accurate pass.

#include <gtest/gtest.h>

#include "session/sync/FileWindowReader.h"
#include "session/sync/MasterReader.h"
#include "support/TempDir.h"
#include "support/WavWriter.h"

namespace kn {
namespace {

// Sample value i / 1000 + channel / 10 at frame i (32-bit float, so exact
// enough to name the frame it came from).
std::shared_ptr<const WAVFile> rampFile(const std::filesystem::path& path, int64_t frames, int channels,
                                        int64_t rate = 8)
{
    test::WavDescription wav;
    wav.sampleRate = rate;
    wav.channels = channels;
    wav.bitsPerSample = 32;
    wav.isFloat = true;
    wav.frames = frames;
    wav.sample = [](int64_t i, int channel) { return double(i) / 1000 + channel / 10.0; };
    test::writeWav(path, wav);
    return WAVFile::open(path);
}

class SoundReaders : public ::testing::Test {
protected:
    test::TempDir dir_;
};

TEST_F(SoundReaders, MasterWindowPlacesEveryFileOnTheClockAndAddsThemUp)
{
    // Rate 8: file a covers clock 10 s to 12.5 s, file b 12 s to 13 s.
    auto a = rampFile(dir_ / "a.wav", 20, 2);
    auto b = rampFile(dir_ / "b.wav", 8, 1);
    MasterReader master;
    master.rate = 8;
    master.entries = {{a, 10, {0, 1}}, {b, 12, {0}}};

    // Both channels of a add up: 2 x frame / 1000 + 0.1.
    auto both = [](int frame) { return float(2 * frame) / 1000 + 0.1f; };
    struct Case {
        double t, d;
        std::vector<float> expected;
    } cases[] = {
        {9.5, 1, {0, 0, 0, 0, both(0), both(1), both(2), both(3)}},
        {11.75, 0.5, {both(14), both(15), both(16), both(17) + 0.001f}}, // b starts at 12 s
        {12.25, 0.5, {both(18) + 0.002f, both(19) + 0.003f, 0.004f, 0.005f}},
        {13, 0.375, {0, 0, 0}},
        {10.06, 0.25, {both(0), both(1)}},  // 0.48 frames in rounds to frame 0
        {10.0625, 0.25, {both(1), both(2)}}, // half a frame rounds away from zero
        {20, 0.1, {}},                      // Int(0.8) = 0 samples
    };
    for (const Case& c : cases) {
        auto window = master.readMasterWindow(c.t, c.d, 8);
        ASSERT_EQ(window.size(), c.expected.size()) << c.t;
        for (size_t i = 0; i < window.size(); ++i)
            EXPECT_NEAR(window[i], c.expected[i], 1e-6) << "t " << c.t << " sample " << i;
    }
}

TEST_F(SoundReaders, FileWindowReadsTheItemsChannelsFromItsStart)
{
    auto file = rampFile(dir_ / "f.wav", 16, 3);
    FileWindowReader reader{file, {0, 2}, 8};
    auto both = [](int frame) { return float(2 * frame) / 1000 + 0.2f; };
    struct Case {
        double t, d;
        std::optional<std::vector<float>> expected;
    } cases[] = {
        {0, 0.5, std::vector<float>{both(0), both(1), both(2), both(3)}},
        {1.5, 0.5, std::vector<float>{both(12), both(13), both(14), both(15)}},
        {1.75, 0.5, std::vector<float>{both(14), both(15), 0, 0}}, // zero past the end
        {-0.0625, 0.5, std::nullopt},                               // rounds to frame -1
        {-0.06, 0.5, std::vector<float>{both(0), both(1), both(2), both(3)}},
        {2, 0.5, std::nullopt},                                     // at the end
        {1.9, 0.1, std::nullopt},                                   // no sample asked
    };
    for (const Case& c : cases) {
        auto window = reader.readFileWindow(c.t, c.d, 8);
        ASSERT_EQ(window.has_value(), c.expected.has_value()) << c.t;
        if (!window)
            continue;
        ASSERT_EQ(window->size(), c.expected->size()) << c.t;
        for (size_t i = 0; i < window->size(); ++i)
            EXPECT_NEAR((*window)[i], (*c.expected)[i], 1e-6) << "t " << c.t << " sample " << i;
    }
}

} // namespace
} // namespace kn
