// Damaged MXF files: every truncation of an ffmpeg OP1a file and random byte
// changes in its header partition. The reader answers what it could read or
// throws StampError; the sanitizer build catches any read out of bounds.
#include <algorithm>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "core/StampError.h"
#include "core/media/MXFFile.h"
#include "support/Process.h"
#include "support/TempDir.h"

using kn::MXFFile;
namespace fs = std::filesystem;

namespace {

struct Outcome {
    bool opened = false;
    std::vector<std::vector<std::vector<float>>> sound; // per track, per channel
};

// Opens and reads every track, with a window reaching past both ends.
Outcome openAndRead(const fs::path& p)
{
    Outcome o;
    try {
        MXFFile f(p);
        o.opened = true;
        (void)f.duration();
        (void)f.soundTracks();
        for (size_t t = 0; t < f.tracks().size(); ++t) {
            const auto& track = f.tracks()[t];
            auto lists = f.readSound(static_cast<int>(t), -3, track.samples + 6);
            EXPECT_EQ(lists.size(), static_cast<size_t>(track.channels));
            for (const auto& l : lists)
                EXPECT_LE(static_cast<int64_t>(l.size()), track.samples);
            o.sound.push_back(std::move(lists));
        }
        if (auto tc = f.startTC())
            (void)tc->description();
    } catch (const kn::StampError&) {
    }
    return o;
}

class MXFDamage : public ::testing::Test {
protected:
    void SetUp() override
    {
        original = dir / "original.mxf";
        // One frame of picture at 50 fps and two mono 24-bit tracks: small enough to cut everywhere.
        kn::test::runOrFail({"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", "testsrc=size=16x16:rate=50", "-f",
                             "lavfi", "-i", "sine=f=440:r=48000:d=1", "-f", "lavfi", "-i",
                             "sine=f=660:r=48000:d=1", "-t", "0.02", "-map", "0:v", "-map", "1:a", "-map", "2:a",
                             "-c:v", "mpeg2video", "-c:a", "pcm_s24le", "-timecode", "10:00:00:00", "-f", "mxf",
                             original.string()});
        bytes = kn::test::readAll(original);
    }

    // Where the header partition ends: the first later partition pack.
    size_t headerEnd() const
    {
        const std::string pack = std::string("\x06\x0E\x2B\x34\x02\x05\x01\x01\x0D\x01\x02\x01\x01", 13);
        size_t end = bytes.size();
        for (char kind : {'\x03', '\x04'})
            end = std::min(end, bytes.find(pack + kind, 1));
        return end;
    }

    kn::test::TempDir dir;
    fs::path original;
    std::string bytes;
};

TEST_F(MXFDamage, EveryTruncation)
{
    const Outcome full = openAndRead(original);
    ASSERT_TRUE(full.opened);
    ASSERT_EQ(full.sound.size(), 2u);
    ASSERT_EQ(full.sound[0][0].size(), 960u);
    const size_t metadataEnd = headerEnd();

    fs::path cut = dir / "cut.mxf";
    kn::test::writeAll(cut, bytes);
    int opened = 0;
    for (size_t length = bytes.size(); length-- > 0;) {
        ASSERT_EQ(::truncate(cut.c_str(), static_cast<off_t>(length)), 0);
        Outcome o = openAndRead(cut);
        opened += o.opened;
        // With the header whole, what is read is the start of the whole file's sound.
        if (!o.opened || length < metadataEnd)
            continue;
        for (size_t t = 0; t < o.sound.size() && t < full.sound.size(); ++t) {
            const auto& got = o.sound[t][0];
            const auto& want = full.sound[t][0];
            ASSERT_LE(got.size(), want.size()) << length;
            ASSERT_TRUE(got.empty() || std::memcmp(got.data(), want.data(), got.size() * 4) == 0) << length;
        }
    }
    // The metadata alone makes a file readable, so most cuts still open.
    EXPECT_GT(opened, static_cast<int>(bytes.size() / 2));
}

TEST_F(MXFDamage, RandomChangesInTheHeaderPartition)
{
    const size_t end = headerEnd();
    ASSERT_GT(end, 1000u);
    ASSERT_LT(end, bytes.size());
    fs::path changed = dir / "changed.mxf";
    kn::test::writeAll(changed, bytes);
    const int fd = ::open(changed.c_str(), O_WRONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    std::mt19937 random(20261216);
    std::uniform_int_distribution<size_t> where(0, end - 1);
    std::uniform_int_distribution<int> howMany(1, 8);
    const uint8_t special[] = {0x00, 0xFF, 0x80, 0x7F, 0x01, 0x83, 0x88, 0x06};
    int opened = 0;
    for (int round = 0; round < 3000; ++round) {
        // Changed in place and put back afterwards: rewriting the whole file
        // each round would cost more than reading it.
        std::vector<size_t> places;
        for (int n = howMany(random); n > 0; --n) {
            places.push_back(where(random));
            char c = static_cast<char>(random() % 2 ? special[random() % sizeof special] : random() % 256);
            ASSERT_EQ(::pwrite(fd, &c, 1, static_cast<off_t>(places.back())), 1);
        }
        opened += openAndRead(changed).opened;
        for (size_t at : places)
            ASSERT_EQ(::pwrite(fd, &bytes[at], 1, static_cast<off_t>(at)), 1);
    }
    ::close(fd);
    EXPECT_GT(opened, 0);
}

} // namespace
