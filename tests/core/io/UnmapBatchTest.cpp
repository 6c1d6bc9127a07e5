// Letting go of many file mappings at once: what a batch takes stays mapped
// until it ends and is gone then, and nothing it did not take goes with it.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <fstream>
#include <memory>
#include <string>
#include <thread>

#include "core/io/MappedFile.h"
#include "core/io/UnmapBatch.h"
#include "support/Mappings.h"
#include "support/TempDir.h"

namespace kn {
namespace {

namespace fs = std::filesystem;
using test::isMapped;

// Not a whole number of pages, so the batch rounds each mapping up to its
// last page.
constexpr size_t kFileBytes = 5000;

fs::path writeFile(const fs::path& path, char fill)
{
    std::ofstream(path, std::ios::binary) << std::string(kFileBytes, fill);
    return path;
}

struct Place {
    const void* begin = nullptr;
    size_t size = 0;
};

Place placeOf(const MappedFile& file)
{
    return {file.bytes().data(), file.size()};
}

TEST(UnmapBatch, WithoutOneAMappingGoesWithItsFile)
{
    test::TempDir dir;
    auto file = std::make_unique<MappedFile>(writeFile(dir / "a", 'a'));
    const Place place = placeOf(*file);
    ASSERT_TRUE(isMapped(place.begin, place.size));
    file.reset();
    EXPECT_FALSE(isMapped(place.begin, place.size));
}

TEST(UnmapBatch, KeepsWhatItTookMappedUntilItEnds)
{
    test::TempDir dir;
    std::array<Place, 3> places;
    {
        const UnmapBatch batch;
        {
            // One inside the other adds to it: only the outer one unmaps.
            const UnmapBatch inner;
            for (size_t i = 0; i < places.size(); ++i) {
                const MappedFile file(writeFile(dir / std::to_string(i), 'a'));
                places[i] = placeOf(file);
            }
        }
        for (const Place& place : places)
            EXPECT_TRUE(isMapped(place.begin, place.size)) << "let go, but the batch has not ended";
    }
    for (const Place& place : places)
        EXPECT_FALSE(isMapped(place.begin, place.size)) << "the batch has ended";
}

TEST(UnmapBatch, LeavesAMappingBetweenTwoItTookInPlace)
{
    test::TempDir dir;
    // Three mappings made one after another, which the system mostly puts
    // side by side; the one in the middle of the three by address stays.
    std::array<std::unique_ptr<MappedFile>, 3> files;
    for (size_t i = 0; i < files.size(); ++i)
        files[i] = std::make_unique<MappedFile>(writeFile(dir / std::to_string(i), char('a' + i)));
    std::sort(files.begin(), files.end(),
              [](const auto& a, const auto& b) { return a->bytes().data() < b->bytes().data(); });
    const Place low = placeOf(*files[0]), high = placeOf(*files[2]);
    {
        const UnmapBatch batch;
        files[0].reset();
        files[2].reset();
    }
    EXPECT_FALSE(isMapped(low.begin, low.size));
    EXPECT_FALSE(isMapped(high.begin, high.size));
    const MappedFile& kept = *files[1];
    ASSERT_TRUE(isMapped(kept.bytes().data(), kept.size()));
    const std::string bytes(reinterpret_cast<const char*>(kept.bytes().data()), kept.size());
    EXPECT_EQ(bytes, std::string(kFileBytes, bytes.front()));
}

TEST(UnmapBatch, TakesOnlyTheMappingsItsOwnThreadLetsGo)
{
    test::TempDir dir;
    auto file = std::make_unique<MappedFile>(writeFile(dir / "a", 'a'));
    const Place place = placeOf(*file);
    const UnmapBatch batch;
    std::thread([&file] { file.reset(); }).join();
    EXPECT_FALSE(isMapped(place.begin, place.size)) << "another thread's file went at once";
}

} // namespace
} // namespace kn
