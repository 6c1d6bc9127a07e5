/*
 * Checks that pickTimecodeRecorder returns the files of one take, a take being the files that
 * share both a folder and a time reference. More files win first, then the longer duration, then
 * the earlier place in the list. Each case builds its WAV files in a fresh Fixture, and the result
 * is compared as a list of paths, order included.
 */
#include <gtest/gtest.h>

#include "session/sync/TimecodeRecorder.h"
#include "support/TempDir.h"
#include "AudioFiles.h"

namespace kn {
namespace {

using Paths = std::vector<std::filesystem::path>;

struct Fixture {
    test::TempDir dir;
    std::vector<std::shared_ptr<const WAVFile>> files;
    Paths add(const std::string& path, std::optional<uint64_t> reference, double seconds)
    {
        // At 100 samples per second the frame count is the case's seconds times 100, so a
        // 60-second file has 6000 frames.
        files.push_back(test::openTestWav(
            dir / path, test::TestWav().withRate(100).withFrames(int64_t(seconds * 100)).withReference(reference)));
        return {files.back()->url()};
    }
};

TEST(PickTimecodeRecorder, TakesTheTakeWithMostFilesThenTheLongest)
{
    struct Case {
        const char* what;
        std::vector<std::tuple<std::string, std::optional<uint64_t>, double>> files;
        // The result must hold the paths in this order: {1, 2, 4, 5} are the four files of A,
        // although B/2.wav lies between them.
        std::vector<size_t> expected; // indices into files
    };
    const Case cases[] = {
        {"no time reference anywhere", {{"A/1.wav", {}, 10}, {"B/1.wav", {}, 20}}, {}},
        {"nothing at all", {}, {}},
        {"four track files beat two",
         {{"B/1.wav", 500, 90},
          {"A/1.wav", 100, 60},
          {"A/2.wav", 100, 60},
          {"B/2.wav", 500, 90},
          {"A/3.wav", 100, 60},
          {"A/4.wav", 100, 60}},
         {1, 2, 4, 5}},
        {"equal counts: the longer take",
         {{"A/1.wav", 100, 95},
          {"A/2.wav", 100, 95},
          {"A/3.wav", 100, 95},
          {"B/1.wav", 700, 120},
          {"B/2.wav", 700, 120},
          {"B/3.wav", 700, 120}},
         {3, 4, 5}},
        {"one take in two folders is two takes", {{"A/1.wav", 100, 60}, {"C/1.wav", 100, 61}}, {1}},
        {"references one sample apart are two takes", {{"A/1.wav", 100, 60}, {"A/2.wav", 101, 70}}, {1}},
        {"a full tie keeps the first take", {{"A/1.wav", 100, 60}, {"B/1.wav", 300, 60}}, {0}},
        {"files without a reference are ignored", {{"A/1.wav", {}, 900}, {"B/1.wav", 300, 5}}, {1}},
    };
    for (const Case& c : cases) {
        Fixture f;
        Paths all;
        for (const auto& [path, reference, seconds] : c.files)
            all.push_back(f.add(path, reference, seconds).front());
        Paths expected;
        for (size_t i : c.expected)
            expected.push_back(all[i]);
        EXPECT_EQ(pickTimecodeRecorder(f.files), expected) << c.what;
    }
}

} // namespace
} // namespace kn
