// Hand-made MXF files whose metadata names things many times over: every
// reference counts once, counts stay within their bounds, and the answers are
// those the metadata rules give for the same file without the repetition.
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/media/MXFFile.h"
#include "support/HostileMedia.h"
#include "support/MxfKlv.h"
#include "support/Process.h"
#include "support/TempDir.h"

using kn::FrameRate;
using kn::MXFFile;
using kn::Timecode;
using namespace kn::test::mxf;
namespace fs = std::filesystem;

namespace {

class MXFBounds : public ::testing::Test {
protected:
    MXFFile open(const std::string& bytes)
    {
        const fs::path p = dir / "f.mxf";
        kn::test::writeAll(p, bytes);
        return MXFFile(p);
    }
    kn::test::TempDir dir;
};

Sound withChannels(int channels)
{
    Sound s;
    s.channels = be(static_cast<uint64_t>(channels), 4);
    return s;
}

// Sound descriptors D1 (2 channels), D2 (3) and D3 (4) listed by a Multiple
// Descriptor as `order` (indexes into them), named by `packages` Source
// Packages; two sound tracks of 60 bytes each.
std::string pairing(const std::vector<int>& order, int packages)
{
    std::string out = partition(2);
    std::vector<std::string> ids{uid(1), uid(2), uid(3)};
    for (int i = 0; i < 3; ++i)
        out += soundDescriptor(ids[static_cast<size_t>(i)], withChannels(2 + i));
    std::vector<std::string> subs;
    for (int i : order)
        subs.push_back(ids[static_cast<size_t>(i)]);
    out += multipleDescriptor(uid(10), subs);
    for (int p = 0; p < packages; ++p)
        out += sourcePackage(uid(20 + p), {}, uid(10));
    out += partition(3);
    out += soundElement(soundNumber(0), std::string(60, '\0'));
    out += soundElement(soundNumber(1), std::string(60, '\0'));
    return out;
}

TEST_F(MXFBounds, ADescriptorNamedAgainCountsOnce)
{
    struct Case {
        const char* name;
        std::vector<int> order;
        int packages;
        std::vector<int> channels; // per track
    };
    const Case cases[] = {
        // Two distinct sound descriptors for two tracks pair by position,
        // however often the list names them.
        {"once each", {0, 1}, 1, {2, 3}},
        {"the first named twice", {0, 1, 0}, 1, {2, 3}},
        {"both named three times", {0, 1, 1, 0, 1, 0}, 1, {2, 3}},
        {"named again by a second package", {0, 1}, 2, {2, 3}},
        {"by fifty packages", {1, 0}, 50, {3, 2}},
        // Three distinct ones for two tracks: both take the first.
        {"three distinct", {2, 0, 1, 2}, 3, {4, 4}},
        {"one, named often", {1, 1, 1, 1}, 4, {3, 3}},
    };
    for (const Case& c : cases) {
        MXFFile f = open(pairing(c.order, c.packages));
        ASSERT_EQ(f.tracks().size(), 2u) << c.name;
        EXPECT_EQ(f.tracks()[0].channels, c.channels[0]) << c.name;
        EXPECT_EQ(f.tracks()[1].channels, c.channels[1]) << c.name;
    }
}

TEST_F(MXFBounds, ARepeatedLocalTagKeepsItsLastValue)
{
    std::string file = partition(2) +
                       localSet(0x0148, uid(1), {{0x3D07, be(2, 4)}, {0x3D01, be(16, 4)}, {0x3D07, be(4, 4)}}) +
                       multipleDescriptor(uid(2), {uid(1)}) + sourcePackage(uid(3), {}, uid(2)) + partition(3) +
                       soundElement(soundNumber(0), std::string(64, '\0'));
    MXFFile f = open(file);
    ASSERT_EQ(f.tracks().size(), 1u);
    EXPECT_EQ(f.tracks()[0].channels, 4);
    EXPECT_EQ(f.tracks()[0].bits, 16);
    EXPECT_EQ(f.tracks()[0].samples, 8);
}

TEST_F(MXFBounds, SoundTracksPastTheBoundAreSkipped)
{
    std::string file;
    for (int round = 0; round < 2; ++round)
        for (int n = 0; n < 300; ++n)
            file += soundElement(soundNumber(n), pcm24(n, 2));
    MXFFile f = open(file);
    ASSERT_EQ(f.tracks().size(), 256u);
    for (size_t i = 0; i < f.tracks().size(); ++i) {
        const auto& t = f.tracks()[i];
        ASSERT_EQ(t.number, soundNumber(static_cast<int>(i)));
        ASSERT_EQ(t.elements.size(), 2u);
        ASSERT_EQ(t.samples, 4);
    }
    auto last = f.readSound(255, 0, 10);
    ASSERT_EQ(last[0].size(), 4u);
    EXPECT_FLOAT_EQ(last[0][0] * 8388608.0f, 255.0f);
}

// A track's Sequence with components in turn: no start, a start at base 0, a
// start at base 30. Which one gives the start timecode depends on the rates the
// track has, and a Sequence shared by many tracks is read for each the same way.
TEST_F(MXFBounds, TimecodeComponentChoice)
{
    struct Case {
        const char* name;
        std::optional<std::string> pictureEditRate; // a picture track named before the timecode track
        std::optional<std::string> timecodeEditRate;
        bool withBasedComponent;
        std::optional<Timecode> startTC;
    };
    const FrameRate r25{25, 1}, r30{30, 1}, r50{50, 1};
    const Case cases[] = {
        {"edit rate: the first with a start", std::nullopt, rational(25, 1), true, Timecode{1000, r25, false}},
        {"picture rate: the first with a start", rational(50, 1), std::nullopt, true, Timecode{1000, r50, false}},
        // Its drop flag cannot hold at 30/1, which is no drop-frame rate.
        {"no rate: the first with a base", std::nullopt, std::nullopt, true, Timecode{3000, r30, false}},
        {"no rate, no base: none", std::nullopt, std::nullopt, false, std::nullopt},
    };
    for (const Case& c : cases) {
        std::string out = partition(2);
        out += localSet(0x0114, uid(1), {{0x1502, be(25, 2)}}); // no start at all
        out += timecodeComponent(uid(2), 1000, std::nullopt, false);
        out += timecodeComponent(uid(3), 3000, uint16_t{30}, true);
        std::vector<std::string> components{uid(1), uid(99), uid(2)};
        if (c.withBasedComponent)
            components.push_back(uid(3));
        out += sequence(uid(4), components);
        out += sequence(uid(5), {});
        std::vector<std::string> tracks;
        if (c.pictureEditRate) {
            out += timelineTrack(uid(6), 1, pictureNumber(), c.pictureEditRate, uid(5));
            tracks.push_back(uid(6));
        }
        // Many tracks share the Sequence; the first decides.
        for (int i = 0; i < 40; ++i) {
            out += timelineTrack(uid(100 + i), 2 + static_cast<uint32_t>(i), 0, c.timecodeEditRate, uid(4));
            tracks.push_back(uid(100 + i));
        }
        out += materialPackage(uid(7), tracks);
        out += partition(3) + soundElement(soundNumber(0), pcm24(0, 4));
        MXFFile f = open(out);
        EXPECT_EQ(f.startTC(), c.startTC) << c.name;
    }
}

// A crafted file whose metadata would multiply into billions of pairings is
// read at once, with the answers its real content gives.
TEST_F(MXFBounds, AmplifyingMetadataIsReadWithinBounds)
{
    MXFFile f = open(kn::test::amplifyingMxf(1 << 20));
    ASSERT_EQ(f.tracks().size(), 256u);
    for (const auto& t : f.tracks()) {
        ASSERT_EQ(t.channels, 2);
        ASSERT_EQ(t.bits, 24);
        ASSERT_EQ(t.blockAlign, 6);
        ASSERT_EQ(t.samples, 0); // 3 bytes: less than one frame
    }
    EXPECT_FALSE(f.startTC());
    EXPECT_FALSE(f.frameRate());
}

} // namespace
