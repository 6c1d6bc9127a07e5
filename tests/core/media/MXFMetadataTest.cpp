// Hand-made MXF files for the metadata rules, run-in, element bookkeeping and decoding.
#include <atomic>
#include <cmath>
#include <memory>
#include <thread>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/StampError.h"
#include "core/io/FileTimes.h"
#include "core/media/MXFFile.h"
#include "support/MxfKlv.h"
#include "support/Process.h"
#include "support/TempDir.h"

using kn::FrameRate;
using kn::MXFFile;
using kn::StampError;
using kn::Timecode;
using namespace kn::test::mxf;
namespace fs = std::filesystem;

namespace {

// What the header metadata of a hand-made file holds.
struct Meta {
    // The number of descriptors is set apart from soundTracks, so a test can give two tracks one,
    // two or three descriptors and see which one each track gets.
    std::vector<Sound> sounds{Sound{}}; // sound descriptors, in order
    int soundTracks = 1;
    bool withTrackIds = true;
    // An empty optional here and below stands for a value the file does not carry, which is how
    // the tests reach the reader's fallbacks.
    std::optional<std::string> pictureEditRate = rational(25, 1);
    std::optional<std::string> timecodeEditRate = rational(25, 1);
    std::optional<uint16_t> timecodeBase = 25;
    bool drop = false;
    // One hour at 25 fps: 90000 / 25 = 3600 seconds.
    uint64_t timecodeStart = 90000;
    bool pictureDescriptor = true;
    // Takes effect only together with pictureDescriptor, since header() passes it on to that
    // descriptor alone.
    std::optional<std::string> pictureSampleRate;
    bool timecode = true;
};

// Header partition and metadata: a source package with a picture track, the
// sound tracks and a timecode track, described by a Multiple Descriptor; a
// material package naming the same tracks.
std::string header(const Meta& m)
{
    // The partition pack comes first and nothing precedes it.
    // LaterPartitionsDoNotChangeTheHeaderMetadata relies on this when it cuts partition(2).size()
    // bytes off the front to get the bare metadata sets.
    std::string out = partition(2);
    std::vector<std::string> tracks;
    auto id = [&](uint32_t n) -> std::optional<uint32_t> {
        return m.withTrackIds ? std::optional<uint32_t>(n) : std::nullopt;
    };
    // One counter numbers every set, so no two sets in a header share a UID and each reference
    // between them has a single target.
    int next = 100;
    // Appends the sequence to out itself and hands back its UID. Called as an argument of
    // timelineTrack, it runs before the track is appended, so each sequence stands in the file
    // ahead of the track that refers to it.
    auto emptySequence = [&]() {
        std::string s = uid(next++);
        out += sequence(s, {});
        return s;
    };
    // Track IDs are fixed: 1 for the picture, 2 and up for sound, 50 for timecode.
    // DescriptorPairing links its descriptors to IDs 2 and 3, so changing the numbers here breaks
    // its cases.
    tracks.push_back(uid(next++));
    out += timelineTrack(tracks.back(), id(1), pictureNumber(), m.pictureEditRate, emptySequence());
    // Sound tracks keep an edit rate of 25 whatever the picture and timecode rates are. Cases that
    // expect no frame rate at all therefore also show that a sound track's edit rate is not taken
    // for one.
    for (int i = 0; i < m.soundTracks; ++i) {
        tracks.push_back(uid(next++));
        out += timelineTrack(tracks.back(), id(2 + static_cast<uint32_t>(i)), soundNumber(i), rational(25, 1),
                             emptySequence());
    }
    // Built from the inside out, because each set needs the UID of the one it refers to:
    // component, then sequence, then track.
    if (m.timecode) {
        std::string component = uid(next++);
        out += timecodeComponent(component, m.timecodeStart, m.timecodeBase, m.drop);
        std::string seq = uid(next++);
        out += sequence(seq, {component});
        tracks.push_back(uid(next++));
        out += timelineTrack(tracks.back(), id(50), 0, m.timecodeEditRate, seq);
    }
    std::vector<std::string> subs;
    if (m.pictureDescriptor) {
        subs.push_back(uid(next++));
        out += pictureDescriptor(subs.back(), m.pictureSampleRate);
    }
    // The order of m.sounds is the order in the file, which decides the pairing when no link does.
    // The picture descriptor in front of them does not shift that position: the first sound
    // descriptor still goes with the first sound track.
    for (const Sound& s : m.sounds) {
        subs.push_back(uid(next++));
        out += soundDescriptor(subs.back(), s);
    }
    std::string multiple = uid(next++);
    out += multipleDescriptor(multiple, subs);
    out += sourcePackage(uid(next++), tracks, multiple);
    return out;
}

// A frame-wrapped body: per edit unit a picture element and one sound element per track.
std::string body(int tracks, int units, int framesPerUnit, int channels = 1)
{
    // Starts with its own partition pack, so the result can follow header() directly. A caller
    // that wants only the elements cuts off partition(3).size() bytes.
    std::string out = partition(3);
    // The samples form a ramp that runs on across the edit units: frame n of track t has the value
    // 1000 * t + n. With 100 frames per unit, unit 3 of track 1 starts at 1300. A test can thus
    // tell from a single sample which track and frame it came from.
    for (int u = 0; u < units; ++u) {
        out += pictureElement();
        for (int t = 0; t < tracks; ++t)
            out += soundElement(soundNumber(t), pcm24(1000 * t + u * framesPerUnit, framesPerUnit, channels));
    }
    return out;
}

// Each test gets its own temporary folder. Files written without a name all go to f.mxf, so a
// second open() replaces the content under an MXFFile opened earlier; the tests finish reading
// from one before they write the next.
class MXFMetadata : public ::testing::Test {
protected:
    fs::path write(const std::string& bytes, const std::string& name = "f.mxf")
    {
        fs::path p = dir.path() / name;
        // Card tests pass names with folders in them, such as CONTENTS/VIDEO/CLIP.MXF. For a plain
        // name the folder is already there and the call does nothing.
        fs::create_directories(p.parent_path());
        kn::test::writeAll(p, bytes);
        return p;
    }
    MXFFile open(const std::string& bytes) { return MXFFile(write(bytes)); }
    kn::test::TempDir dir;
};

// Returns the error text so that callers can compare it. A file that opens gives "(opened)", which
// matches no expected message; any exception other than StampError passes through and fails the
// test.
std::string expectStampError(const fs::path& p)
{
    try {
        MXFFile f(p);
    } catch (const StampError& e) {
        return e.message();
    }
    return "(opened)";
}

// Up to 65535 bytes may stand before the header partition; with 65536 the file is refused. The
// cases sit on both sides of that limit.
TEST_F(MXFMetadata, RunIn)
{
    const std::string file = header(Meta{}) + body(1, 2, 10);
    struct Case {
        size_t runIn;
        bool readable;
    };
    for (Case c : {Case{0, true}, Case{8, true}, Case{65535, true}, Case{65536, false}, Case{70000, false}}) {
        fs::path p = write(std::string(c.runIn, 'x') + file);
        if (c.readable) {
            MXFFile f(p);
            ASSERT_EQ(f.tracks().size(), 1u) << c.runIn;
            EXPECT_EQ(f.tracks()[0].samples, 20) << c.runIn;
            // Offsets count from the start of the file, run-in included, and point at the sound
            // data itself: past the 16-byte key and 4 bytes of length, hence 20.
            EXPECT_EQ(f.tracks()[0].elements[0].offset, static_cast<int64_t>(c.runIn + file.find(soundKey(soundNumber(0))) + 20))
                << c.runIn;
        } else {
            EXPECT_EQ(expectStampError(p), "Not a readable MXF file") << c.runIn;
        }
    }
}

TEST_F(MXFMetadata, FrameWrappedElements)
{
    // Two channels of 24 bits make 6 bytes per frame, so an element of 5760 bytes holds 960
    // frames. Element 3 then starts at frame 2880, and 250 elements give 240000 frames, 5 seconds
    // at 48000.
    Meta m;
    m.sounds[0].channels = be(2, 4);
    m.sounds[0].bits = be(24, 4);
    m.sounds[0].blockAlign = be(6, 2);
    std::string file = header(m) + partition(3);
    for (int u = 0; u < 250; ++u)
        file += soundElement(soundNumber(0), std::string(5760, '\0'));
    MXFFile f = open(file);
    ASSERT_EQ(f.tracks().size(), 1u);
    const auto& t = f.tracks()[0];
    EXPECT_EQ(t.channels, 2);
    EXPECT_EQ(t.blockAlign, 6);
    EXPECT_EQ(t.samples, 240000);
    ASSERT_EQ(t.elements.size(), 250u);
    EXPECT_EQ(t.elements[3].firstSample, 2880);
    EXPECT_EQ(t.elements[3].length, 5760);
    EXPECT_DOUBLE_EQ(f.duration(), 5.0);
}

TEST_F(MXFMetadata, ElementPastTheEndIsCut)
{
    std::string file = header(Meta{}) + partition(3) + soundElement(soundNumber(0), pcm24(0, 100));
    file.resize(file.size() - 31); // 10 frames and one byte lost
    MXFFile f = open(file);
    ASSERT_EQ(f.tracks().size(), 1u);
    // The element keeps the bytes that are there, 269 of 300, while samples counts whole frames
    // only: 269 / 3 = 89, with 2 bytes left over.
    EXPECT_EQ(f.tracks()[0].elements[0].length, 300 - 31);
    EXPECT_EQ(f.tracks()[0].samples, 89);
    // Asks for frames 80 to 179 and gets 80 to 88, as the window is clipped to the 89 whole
    // frames. The last one has the ramp value 88, moved up 8 bits to fill 32 and divided by 2^31.
    auto lists = f.readSound(0, 80, 100);
    ASSERT_EQ(lists[0].size(), 9u);
    EXPECT_EQ(lists[0][8], static_cast<float>(88 << 8) / 2147483648.0f);
}

TEST_F(MXFMetadata, LaterPartitionsDoNotChangeTheHeaderMetadata)
{
    // Every value set on the later metadata differs from the first, so any of them leaking through
    // changes one of the checks below.
    Meta first;
    Meta later;
    later.sounds[0].channels = be(4, 4);
    later.timecodeStart = 12345;
    later.pictureEditRate = rational(50, 1);
    // Without its partition pack the metadata can be placed behind a body and a footer partition,
    // where it is not the header's.
    std::string laterSets = header(later).substr(partition(2).size());
    std::string file = header(first) + body(1, 2, 10) + partition(3) + laterSets + body(1, 1, 10).substr(
        partition(3).size()) + partition(4) + laterSets;
    MXFFile f = open(file);
    ASSERT_EQ(f.tracks().size(), 1u);
    EXPECT_EQ(f.tracks()[0].channels, 1);
    // Only the metadata of later partitions is ignored, not their sound: 2 units of 10 frames from
    // the first body and 10 more from the second.
    EXPECT_EQ(f.tracks()[0].samples, 30);
    EXPECT_EQ(f.frameRate(), (FrameRate{25, 1}));
    ASSERT_TRUE(f.startTC());
    EXPECT_EQ(f.startTC()->frames, 90000);
}

// The timecode is counted at its track's edit rate, else at its rounded base, else at the picture
// rate. If a picture rate is known and differs, the timecode then takes that rate and keeps its
// frame count. Drop frame lasts only if it was read at a rate that has it, here 30000/1001.
TEST_F(MXFMetadata, StartTimecodeRates)
{
    struct Case {
        const char* name;
        std::optional<std::string> pictureEditRate;
        std::optional<std::string> timecodeEditRate;
        std::optional<uint16_t> base;
        bool drop;
        std::optional<FrameRate> frameRate;
        std::optional<Timecode> startTC;
    };
    const FrameRate r25{25, 1}, r2997{30000, 1001};
    const Case cases[] = {
        // No edit rate on the timecode track: the rounded base gives the rate.
        {"base only", rational(25, 1), std::nullopt, 25, false, r25, Timecode{90000, r25, false}},
        {"base, no picture rate", std::nullopt, std::nullopt, 25, false, r25, Timecode{90000, r25, false}},
        {"drop at 29.97", rational(30000, 1001), rational(30000, 1001), 30, true, r2997,
         Timecode{90000, r2997, true}},
        {"drop flag at 25 ignored", rational(25, 1), rational(25, 1), 25, true, r25, Timecode{90000, r25, false}},
        // Counted at 30 by its base, re-expressed at the picture's 29.97 with the same count.
        {"re-expressed", rational(30000, 1001), std::nullopt, 30, false, r2997, Timecode{90000, r2997, false}},
        // A drop flag read at the base rate 30 cannot survive: it was never drop frame there.
        {"re-expressed drop", rational(30000, 1001), std::nullopt, 30, true, r2997, Timecode{90000, r2997, false}},
        // Neither edit rate nor base: the picture rate known at that point counts it.
        {"picture rate", rational(50, 1), std::nullopt, std::nullopt, false, FrameRate{50, 1},
         Timecode{90000, FrameRate{50, 1}, false}},
        {"no rate at all", std::nullopt, std::nullopt, std::nullopt, false, std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        Meta m;
        m.pictureEditRate = c.pictureEditRate;
        m.timecodeEditRate = c.timecodeEditRate;
        m.timecodeBase = c.base;
        m.drop = c.drop;
        // Leaves the track edit rates and the timecode as the only places a frame rate could come
        // from.
        m.pictureDescriptor = false;
        MXFFile f = open(header(m) + body(1, 1, 10));
        EXPECT_EQ(f.frameRate(), c.frameRate) << c.name;
        EXPECT_EQ(f.startTC(), c.startTC) << c.name;
    }
}

TEST_F(MXFMetadata, FrameRateFromDescriptors)
{
    Meta m;
    // Without an edit rate on the picture track, the picture descriptor's sample rate is next in
    // line. It wins over the timecode track, which still says 25.
    m.pictureEditRate = std::nullopt;
    m.pictureSampleRate = rational(24000, 1001);
    MXFFile a = open(header(m) + body(1, 1, 10));
    EXPECT_EQ(a.frameRate(), (FrameRate{24000, 1001}));
    // The timecode keeps its count and takes the picture's rate.
    ASSERT_TRUE(a.startTC());
    EXPECT_EQ(a.startTC()->frames, 90000);
    EXPECT_EQ(a.startTC()->rate, (FrameRate{24000, 1001}));

    // A picture descriptor without a sample rate falls back to the timecode rate.
    m.pictureSampleRate = std::nullopt;
    // The base stays at 25, so a result of 50 also shows that the timecode track's edit rate goes
    // before its base.
    m.timecodeEditRate = rational(50, 1);
    MXFFile b = open(header(m) + body(1, 1, 10));
    EXPECT_EQ(b.frameRate(), (FrameRate{50, 1}));
}

// A link to a track's ID decides first. Tracks left without one go by position, but only when
// there are as many sound descriptors as sound tracks; otherwise they take the first descriptor.
TEST_F(MXFMetadata, DescriptorPairing)
{
    auto sound = [](int channels, std::optional<uint32_t> linked) {
        Sound s;
        s.channels = be(static_cast<uint64_t>(channels), 4);
        if (linked)
            s.linkedTrackId = be(*linked, 4);
        return s;
    };
    struct Case {
        const char* name;
        std::vector<Sound> sounds;
        bool withTrackIds;
        std::vector<int> channels; // per track
    };
    // The two sound tracks have IDs 2 and 3. In "linked, reversed" the 2-channel descriptor names
    // track 3 and the 3-channel one track 2, giving {3, 2}. A link to 99 names no track, so track
    // 3 falls back to the descriptor in its own position. Without track IDs no link can match, and
    // three descriptors for two tracks leave the first for both.
    const Case cases[] = {
        {"in order", {sound(2, std::nullopt), sound(3, std::nullopt)}, true, {2, 3}},
        {"three take the first", {sound(2, std::nullopt), sound(3, std::nullopt), sound(4, std::nullopt)}, true,
         {2, 2}},
        {"linked, reversed", {sound(2, 3), sound(3, 2)}, true, {3, 2}},
        {"linked to one, other by position", {sound(2, 2), sound(3, 99)}, true, {2, 3}},
        {"links without track IDs", {sound(2, 3), sound(3, 2), sound(4, 2)}, false, {2, 2}},
        {"one descriptor for both", {sound(5, std::nullopt)}, true, {5, 5}},
    };
    for (const Case& c : cases) {
        Meta m;
        m.sounds = c.sounds;
        m.soundTracks = 2;
        m.withTrackIds = c.withTrackIds;
        std::string file = header(m) + partition(3);
        // Two frames of every channel count up to 5 fit: 60 bytes.
        file += soundElement(soundNumber(0), std::string(60, '\0'));
        file += soundElement(soundNumber(1), std::string(60, '\0'));
        MXFFile f = open(file);
        ASSERT_EQ(f.tracks().size(), 2u) << c.name;
        EXPECT_EQ(f.tracks()[0].channels, c.channels[0]) << c.name;
        EXPECT_EQ(f.tracks()[1].channels, c.channels[1]) << c.name;
    }
}

TEST_F(MXFMetadata, SoundDescriptorValues)
{
    struct Case {
        const char* name;
        std::optional<std::string> channels, bits, blockAlign, rate;
        int wantChannels, wantBits, wantBlockAlign;
        double wantRate;
    };
    // A channel count of 0, above 128 or of the wrong length becomes 1. A depth of 4 bits is read
    // as 8, an absurdly large one as 24. Block align is kept when it is large enough, as 8 for two
    // 24-bit channels; absent, 0 or too small, it is worked out as channels times bytes per
    // sample, so 4 channels of 16 bits give 8.
    const Case cases[] = {
        {"channel count 0", be(0, 4), be(24, 4), std::nullopt, std::nullopt, 1, 24, 3, 48000},
        {"quantization 4 bits", be(1, 4), be(4, 4), std::nullopt, std::nullopt, 1, 8, 1, 48000},
        {"block align absent", be(2, 4), be(24, 4), std::nullopt, std::nullopt, 2, 24, 6, 48000},
        {"block align 0", be(2, 4), be(16, 4), be(0, 2), std::nullopt, 2, 16, 4, 48000},
        {"block align given", be(2, 4), be(24, 4), be(8, 2), std::nullopt, 2, 24, 8, 48000},
        {"short channel count", be(2, 2), std::nullopt, std::nullopt, std::nullopt, 1, 24, 3, 48000},
        {"sampling rate", std::nullopt, std::nullopt, std::nullopt, rational(96000, 1), 1, 24, 3, 96000},
        {"fractional rate", std::nullopt, std::nullopt, std::nullopt, rational(48000000, 1001), 1, 24, 3,
         48000000.0 / 1001},
        {"negative rate ignored", std::nullopt, std::nullopt, std::nullopt, rational(-48000, 1), 1, 24, 3, 48000},
        // Damaged values: no allocation sized by them, no overflow.
        {"huge channel count", be(0x7FFFFFFF, 4), be(24, 4), std::nullopt, std::nullopt, 1, 24, 3, 48000},
        {"129 channels", be(129, 4), be(24, 4), std::nullopt, std::nullopt, 1, 24, 3, 48000},
        {"128 channels", be(128, 4), be(16, 4), std::nullopt, std::nullopt, 128, 16, 256, 48000},
        {"huge bit depth", be(1, 4), be(0xFFFFFFFF, 4), std::nullopt, std::nullopt, 1, 24, 3, 48000},
        {"block align below channels", be(4, 4), be(16, 4), be(2, 2), std::nullopt, 4, 16, 8, 48000},
    };
    for (const Case& c : cases) {
        Meta m;
        // These three are assigned even when empty, which takes the value out of the descriptor.
        // The rate below is replaced only when the case has one, so the other cases keep the rate
        // a Sound starts with.
        m.sounds[0].channels = c.channels;
        m.sounds[0].bits = c.bits;
        m.sounds[0].blockAlign = c.blockAlign;
        if (c.rate)
            m.sounds[0].rate = c.rate;
        MXFFile f = open(header(m) + body(1, 1, 8));
        ASSERT_EQ(f.tracks().size(), 1u) << c.name;
        const auto& t = f.tracks()[0];
        EXPECT_EQ(t.channels, c.wantChannels) << c.name;
        EXPECT_EQ(t.bits, c.wantBits) << c.name;
        EXPECT_EQ(t.blockAlign, c.wantBlockAlign) << c.name;
        EXPECT_DOUBLE_EQ(t.rate, c.wantRate) << c.name;
        // The body is 8 mono frames of 24 bits, 24 bytes in all, whatever the descriptor claims.
        // Block align 8 gives 3 frames; the 256 of the 128-channel case gives none, and readSound
        // still returns 128 lists, each empty.
        EXPECT_EQ(t.samples, 24 / c.wantBlockAlign) << c.name;
        auto lists = f.readSound(0, 0, 1000);
        ASSERT_EQ(lists.size(), static_cast<size_t>(c.wantChannels)) << c.name;
        EXPECT_EQ(lists[0].size(), static_cast<size_t>(t.samples)) << c.name;
    }
}

TEST_F(MXFMetadata, DescriptorTypesAndNoMetadata)
{
    // AES3 and generic sound descriptors count as sound descriptors too.
    for (uint16_t type : {0x0142, 0x0147, 0x0148}) {
        Meta m;
        m.sounds[0].type = type;
        // Differs from the default of 1, so a descriptor type the reader passed over would show.
        m.sounds[0].channels = be(2, 4);
        MXFFile f = open(header(m) + body(1, 1, 8));
        EXPECT_EQ(f.tracks()[0].channels, 2) << type;
    }
    // Sound without any metadata keeps the defaults.
    MXFFile bare = open(soundElement(soundNumber(0), pcm24(0, 10)));
    // The file starts directly with a sound element, without even a partition pack. Sound is
    // enough to make it readable.
    ASSERT_EQ(bare.tracks().size(), 1u);
    EXPECT_EQ(bare.tracks()[0].channels, 1);
    EXPECT_EQ(bare.tracks()[0].blockAlign, 3);
    EXPECT_EQ(bare.tracks()[0].rate, 48000);
    EXPECT_EQ(bare.frameRate(), std::nullopt);
    EXPECT_EQ(bare.startTC(), std::nullopt);
    // Sets without an Instance UID are dropped: nothing readable is left.
    EXPECT_EQ(expectStampError(write(partition(2) + localSet(0x0136, std::nullopt, {}) + pictureElement())),
              "Not a readable MXF file");
    // An empty file gets the same StampError as an unreadable one, not a system error.
    EXPECT_EQ(expectStampError(write("")), "Not a readable MXF file");
}

TEST_F(MXFMetadata, ReadWindows)
{
    MXFFile f = open(header(Meta{}) + body(2, 10, 100));
    ASSERT_EQ(f.tracks().size(), 2u);
    ASSERT_EQ(f.tracks()[0].samples, 1000);
    // The float expected for ramp value i: a 24-bit sample moved to the top of 32 bits, over 2^31.
    // Values this small are exact in a float, so the test can compare with == instead of a
    // tolerance.
    auto value = [](int i) { return static_cast<float>(i * 256) / 2147483648.0f; };
    struct Case {
        int64_t start, count;
        int64_t first; // first frame returned
        size_t size;
    };
    // A window is clipped to the track's 1000 frames: 200 frames from -100 leave 0 to 99. The one
    // at 150 runs from one 100-frame element into the next. With INT64_MAX as count, start + count
    // can exceed the 64-bit range, so the end cannot be found by a plain addition.
    for (Case c : {Case{-100, 200, 0, 100}, Case{990, 100, 990, 10}, Case{0, 1000, 0, 1000}, Case{150, 100, 150, 100},
                   Case{1000, 10, 0, 0}, Case{5, 0, 0, 0}, Case{5, -3, 0, 0}, Case{-50, 20, 0, 0},
                   Case{INT64_MAX - 5, INT64_MAX, 0, 0}, Case{-5, INT64_MAX, 0, 1000}}) {
        for (int track = 0; track < 2; ++track) {
            auto lists = f.readSound(track, c.start, c.count);
            // A window that holds nothing still gives one list per channel, so callers may index
            // the channels without checking.
            ASSERT_EQ(lists.size(), 1u);
            ASSERT_EQ(lists[0].size(), c.size) << c.start << " " << c.count;
            for (size_t j = 0; j < c.size; ++j)
                ASSERT_EQ(lists[0][j], value(1000 * track + static_cast<int>(c.first + static_cast<int64_t>(j))))
                    << c.start << " " << j;
        }
    }
    // Just below the range, just past its end, and well beyond it.
    for (int bad : {-1, 2, 5}) {
        try {
            f.readSound(bad, 0, 10);
            ADD_FAILURE() << bad;
        } catch (const StampError& e) {
            EXPECT_EQ(e.message(), "No such audio track");
        }
    }
}

// 8-bit samples are unsigned with their zero at 0x80; wider ones are signed, low byte first. Each
// is divided by 2^(bits - 1), so the lowest value is exactly -1 and the highest 16-bit one is
// 32767 / 32768.
TEST_F(MXFMetadata, DecodesEveryWidth)
{
    struct Case {
        int bits, channels;
        std::string frame; // one sample frame
        std::vector<float> want;
    };
    const Case cases[] = {
        {16, 1, bytes({0x00, 0x80}), {-1.0f}},
        {16, 1, bytes({0xFF, 0x7F}), {32767.0f / 32768}},
        {8, 1, bytes({0x80}), {0.0f}},
        {8, 1, bytes({0x00}), {-1.0f}},
        {8, 1, bytes({0xFF}), {127.0f / 128}},
        {24, 1, bytes({0x00, 0x00, 0x80}), {-1.0f}},
        {24, 1, bytes({0xFF, 0xFF, 0x7F}), {8388607.0f / 8388608}},
        {32, 1, bytes({0x00, 0x00, 0x00, 0x80}), {-1.0f}},
        {32, 1, bytes({0x00, 0x00, 0x00, 0x40}), {0.5f}},
        {32, 1, bytes({0xFF, 0xFF, 0xFF, 0x7F}), {1.0f}}, // rounds to 1 in single precision
        {24, 2, bytes({0x00, 0x00, 0x40, 0x00, 0x00, 0xC0}), {0.5f, -0.5f}},
    };
    for (const Case& c : cases) {
        Meta m;
        m.sounds[0].bits = be(static_cast<uint64_t>(c.bits), 4);
        m.sounds[0].channels = be(static_cast<uint64_t>(c.channels), 4);
        std::string pcm;
        // The same frame three times, with the last one checked below: a wrong step from frame to
        // frame or channel to channel would read other bytes there.
        for (int i = 0; i < 3; ++i)
            pcm += c.frame;
        MXFFile f = open(header(m) + partition(3) + soundElement(soundNumber(0), pcm));
        auto lists = f.readSound(0, 0, 3);
        ASSERT_EQ(lists.size(), c.want.size());
        for (size_t ch = 0; ch < lists.size(); ++ch) {
            ASSERT_EQ(lists[ch].size(), 3u);
            EXPECT_EQ(lists[ch][2], c.want[ch]) << c.bits << " bits, channel " << ch;
        }
    }
}

TEST_F(MXFMetadata, DurationWithoutSound)
{
    Meta m;
    m.soundTracks = 0;
    m.sounds.clear();
    std::string pictures = partition(3);
    for (int i = 0; i < 250; ++i)
        pictures += pictureElement(8);
    // With no sound the length comes from the picture elements: 250 units at 25 fps are 10
    // seconds.
    MXFFile a = open(header(m) + pictures);
    EXPECT_TRUE(a.tracks().empty());
    EXPECT_EQ(a.pictureUnits(), 250);
    EXPECT_EQ(a.frameRate(), (FrameRate{25, 1}));
    EXPECT_DOUBLE_EQ(a.duration(), 10.0);

    // With the timecode track gone too, and no sample rate on the picture descriptor, nothing
    // gives a rate. duration() then counts at 25 fps, while frameRate() still reports none.
    m.pictureEditRate = std::nullopt;
    m.timecode = false;
    MXFFile b = open(header(m) + pictures);
    EXPECT_EQ(b.frameRate(), std::nullopt);
    EXPECT_DOUBLE_EQ(b.duration(), 10.0);

    m.pictureEditRate = rational(50, 1);
    MXFFile c = open(header(m) + pictures);
    EXPECT_DOUBLE_EQ(c.duration(), 5.0);
}

TEST_F(MXFMetadata, CardSiblings)
{
    Meta pictureOnly;
    pictureOnly.soundTracks = 0;
    pictureOnly.sounds.clear();
    const std::string picture = header(pictureOnly) + partition(3) + pictureElement();
    Meta one;
    one.sounds[0].bits = be(24, 4);
    // CLIP01 is written before CLIP00, has another length and another extension case, so the track
    // order checked below can only come from the numbers in the names. CLIP02 is damaged and is
    // passed over without failing the clip. CLIP16 and OTHER00 are readable but must be left out
    // for their names.
    fs::path clip = write(picture, "CONTENTS/VIDEO/CLIP.MXF");
    write(header(one) + partition(3) + soundElement(soundNumber(0), pcm24(500, 40)), "CONTENTS/AUDIO/CLIP01.MXF");
    write(header(one) + partition(3) + soundElement(soundNumber(0), pcm24(0, 20)), "CONTENTS/AUDIO/CLIP00.mxf");
    write("damaged", "CONTENTS/AUDIO/CLIP02.MXF");
    write(header(one) + partition(3) + soundElement(soundNumber(0), pcm24(0, 20)), "CONTENTS/AUDIO/CLIP16.MXF");
    write(header(one) + partition(3) + soundElement(soundNumber(0), pcm24(0, 20)), "CONTENTS/AUDIO/OTHER00.MXF");

    MXFFile f(clip);
    ASSERT_EQ(f.tracks().size(), 2u);
    EXPECT_EQ(f.tracks()[0].file, dir.path() / "CONTENTS/AUDIO/CLIP00.mxf");
    EXPECT_EQ(f.tracks()[1].file, dir.path() / "CONTENTS/AUDIO/CLIP01.MXF");
    EXPECT_EQ(f.tracks()[0].samples, 20);
    EXPECT_EQ(f.tracks()[1].samples, 40);
    // The first sibling's 20 frames set the length, not the 40 of the second, nor the single
    // picture unit, which would be 0.04 s.
    EXPECT_DOUBLE_EQ(f.duration(), 20.0 / 48000);
    auto second = f.readSound(1, 0, 5);
    ASSERT_EQ(second[0].size(), 5u);
    // The value 500 is where CLIP01's ramp starts, so track 1 is read from its own file.
    EXPECT_EQ(second[0][0], static_cast<float>(500 * 256) / 2147483648.0f);

    // Folder names are compared upper-cased.
    fs::path lower = write(picture, "card/contents/video/CLIP.MXF");
    write(header(one) + partition(3) + soundElement(soundNumber(0), pcm24(0, 20)), "card/contents/AUDIO/CLIP00.MXF");
    EXPECT_EQ(MXFFile(lower).tracks().size(), 1u);

    // A picture file with nothing readable fails even with siblings beside it.
    fs::path bare = write(partition(2) + partition(3) + pictureElement(), "CONTENTS/VIDEO/CLIP.MXF");
    // CLIP00 and CLIP01 are still in the AUDIO folder here. The clip must be readable by itself
    // before siblings are considered, and a picture element without metadata is not enough.
    EXPECT_EQ(expectStampError(bare), "Not a readable MXF file");
    // Siblings are only for a file without sound of its own.
    fs::path own = write(header(one) + partition(3) + soundElement(soundNumber(0), pcm24(0, 7)),
                         "CONTENTS/VIDEO/CLIP.MXF");
    // Siblings added on top of its own sound would make more than one track.
    EXPECT_EQ(MXFFile(own).tracks().size(), 1u);
    // Outside a VIDEO folder in CONTENTS nothing is added.
    EXPECT_TRUE(MXFFile(write(picture, "CONTENTS/CLIP.MXF")).tracks().empty());
}

// The answer comes from the path's text alone, as none of these files is created. The last two
// folders must be CONTENTS and AUDIO in any case, and the extension does not matter. In
// "/CONTENTS/AUDIO" the last part is the file name, so there is no AUDIO folder.
TEST(MXFCardAudio, FolderNames)
{
    const std::pair<const char*, bool> cases[] = {
        {"/card/CONTENTS/AUDIO/CLIP00.MXF", true},
        {"/card/contents/audio/x.mxf", true},
        {"/card/Contents/Audio/x.wav", true},
        {"/card/CONTENTS/VIDEO/CLIP.MXF", false},
        {"/card/AUDIO/CLIP00.MXF", false},
        {"/CONTENTS/AUDIO", false},
        {"CLIP00.MXF", false},
    };
    for (const auto& [path, want] : cases)
        EXPECT_EQ(kn::isCardAudioFile(path), want) << path;
}

TEST_F(MXFMetadata, CacheFollowsModificationTime)
{
    fs::path p = write(header(Meta{}) + body(1, 2, 10));
    // Equal pointers mean the second call got the object the first one opened.
    auto a = MXFFile::cached(p);
    auto b = MXFFile::cached(p);
    EXPECT_EQ(a.get(), b.get());
    EXPECT_EQ(a->tracks()[0].samples, 20);

    // New content and a new modification time: opened again.
    kn::test::writeAll(p, header(Meta{}) + body(1, 3, 10));
    // Two writes in quick succession can end up with the same time stamp, so the time is moved an
    // hour ahead to make sure it differs.
    ASSERT_TRUE(kn::FileTimes::setModification(p, kn::FileTimes::Clock::now() + std::chrono::hours(1)));
    auto c = MXFFile::cached(p);
    // The first object is still held by a and b, so its address cannot have been reused and
    // different pointers really mean different objects.
    EXPECT_NE(c.get(), a.get());
    EXPECT_EQ(c->tracks()[0].samples, 30);
    EXPECT_EQ(MXFFile::cached(p).get(), c.get());

    // A failed open leaves nothing behind and passes its error on.
    fs::path bad = write("nothing here", "bad.mxf");
    // The two failures keep their types: a file that is there but unreadable throws StampError, a
    // missing one the system error.
    EXPECT_THROW(MXFFile::cached(bad), StampError);
    EXPECT_THROW(MXFFile::cached(dir.path() / "missing.mxf"), std::system_error);
}

// Eight threads read through the same cached object, on alternating tracks and at different
// places. If a read disturbed another, say through a shared file position, a sample would come
// from the wrong frame or track.
TEST_F(MXFMetadata, SharedBetweenThreads)
{
    fs::path p = write(header(Meta{}) + body(2, 50, 100));
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&, t] {
            for (int round = 0; round < 20; ++round) {
                std::shared_ptr<kn::OwnSoundFile> f = MXFFile::cached(p);
                const int track = (t + round) % 2;
                // At most 37 * 7 + 19 = 278, so 500 frames always fit in the 5000 of each track
                // and a shorter list is an error. Each window also spans several 100-frame
                // elements.
                const int64_t start = 37 * t + round;
                auto lists = f->readSound(track, start, 500);
                if (lists[0].size() != 500 ||
                    lists[0][499] != static_cast<float>((1000 * track + start + 499) * 256) / 2147483648.0f)
                    ++wrong;
            }
        });
    }
    // All threads must end before the count is final, and before the locals they hold by reference
    // go away.
    for (auto& th : threads)
        th.join();
    EXPECT_EQ(wrong.load(), 0);
}

} // namespace
