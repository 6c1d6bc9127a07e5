// MXF files made by ffmpeg, read back and compared with ffmpeg's own decoding.
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/StampError.h"
#include "core/media/MXFFile.h"
#include "support/Process.h"
#include "support/TempDir.h"

using kn::FrameRate;
using kn::MXFFile;
using kn::test::runOrFail;
namespace fs = std::filesystem;

namespace {

// Noise-like sound with full 24-bit detail and values near both ends of the range.
std::string soundSource(double seconds, double seed)
{
    // The amplitudes add up to 0.99, which keeps the sum from clipping. The seed sets both the
    // pitch (1 gives 400 Hz, 2 gives 500 Hz) and the random generator, so sources with different
    // seeds differ and mixed-up tracks would show.
    return "aevalsrc=0.6*sin(2*PI*" + std::to_string(300 + 100 * seed) + "*t)+0.39*(random(" +
           std::to_string(static_cast<int>(seed)) + ")*2-1):s=48000:d=" + std::to_string(seconds);
}

// What ffmpeg decodes for sound stream n: interleaved 32-bit floats.
std::vector<float> ffmpegSound(const fs::path& file, int stream)
{
    // The raw samples go to standard output without a header. They are little-endian, so the plain
    // copy below gives the right floats only on a little-endian machine.
    std::string bytes = runOrFail({"ffmpeg", "-v", "error", "-i", file.string(), "-map",
                                   "0:a:" + std::to_string(stream), "-f", "f32le", "-"});
    std::vector<float> out(bytes.size() / 4);
    std::memcpy(out.data(), bytes.data(), out.size() * 4);
    return out;
}

// Our lists interleaved the way ffmpeg writes them.
std::vector<float> interleave(const std::vector<std::vector<float>>& lists)
{
    std::vector<float> out;
    // Without this check an empty result would be indexed at lists[0]. The first list sets the
    // length, so the others must be at least as long: {a, b} and {c, d} give a, c, b, d.
    if (lists.empty())
        return out;
    for (size_t j = 0; j < lists[0].size(); ++j)
        for (const auto& l : lists)
            out.push_back(l[j]);
    return out;
}

// Bit-for-bit comparison (a float compare would let -0 and 0 pass as equal).
void expectSameBits(const std::vector<float>& ours, const std::vector<float>& theirs, const std::string& what)
{
    // The sizes must agree before memcmp reads both buffers by the length of the first. A failed
    // assertion leaves only this helper, and the calling test goes on.
    ASSERT_EQ(ours.size(), theirs.size()) << what;
    EXPECT_TRUE(ours.empty() || std::memcmp(ours.data(), theirs.data(), ours.size() * 4) == 0) << what;
}

// The media files are made once for the suite and shared by its tests, which only read them.
class MXFFromFfmpeg : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // Held by pointer so that the directory exists just from suite setup to teardown, not for
        // the life of the program.
        dir = new kn::test::TempDir;
        const std::string d = dir->path().string();
        // OP1a: picture, two mono 24-bit tracks and a timecode at 25 fps.
        runOrFail({"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", "testsrc=size=64x64:rate=25", "-f", "lavfi",
                   "-i", soundSource(2, 1), "-f", "lavfi", "-i", soundSource(2, 2), "-t", "2", "-map", "0:v", "-map",
                   "1:a", "-map", "2:a", "-c:v", "mpeg2video", "-c:a", "pcm_s24le", "-timecode", "10:00:00:00",
                   "-f", "mxf", d + "/mono.mxf"});
        // OP1a: one stereo 16-bit track at 29.97 drop frame.
        runOrFail({"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", "testsrc=size=64x64:rate=30000/1001", "-f",
                   "lavfi", "-i", soundSource(2, 3), "-t", "2", "-map", "0:v", "-map", "1:a", "-ac", "2", "-c:v",
                   "mpeg2video", "-c:a", "pcm_s16le", "-timecode", "01:00:00;00", "-f", "mxf",
                   d + "/stereo.mxf"});
        // A camera card: picture in CONTENTS/VIDEO, one mono file per channel in CONTENTS/AUDIO.
        fs::create_directories(dir->path() / "CONTENTS/VIDEO");
        // Both folders must exist before ffmpeg runs, because it does not create missing
        // directories for its output.
        fs::create_directories(dir->path() / "CONTENTS/AUDIO");
        // This clip has no sound stream of its own, so any sound track found on opening it must
        // come from the AUDIO folder.
        runOrFail({"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", "testsrc=size=64x64:rate=25", "-t", "2",
                   "-c:v", "mpeg2video", "-timecode", "11:22:33:12", "-f", "mxf",
                   d + "/CONTENTS/VIDEO/CLIP.MXF"});
        // Seeds 4 and 5 give the two channels different sound, so siblings taken in the wrong
        // order would fail the comparison.
        for (int n = 0; n < 2; ++n)
            runOrFail({"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", soundSource(2, 4 + n), "-c:a",
                       "pcm_s24le", "-f", "mxf_opatom", "-mxf_audio_edit_rate", "25",
                       d + "/CONTENTS/AUDIO/CLIP0" + std::to_string(n) + ".MXF"});
    }
    static void TearDownTestSuite()
    {
        delete dir;
        // Back to null, so a repeated run of the suite starts from the same state.
        dir = nullptr;
    }
    static kn::test::TempDir* dir;
};

// A static member needs this definition outside the class; it stays null until suite setup fills
// it.
kn::test::TempDir* MXFFromFfmpeg::dir = nullptr;

TEST_F(MXFFromFfmpeg, TwoMonoTracksWithTimecode)
{
    fs::path path = dir->path() / "mono.mxf";
    MXFFile f(path);
    ASSERT_EQ(f.tracks().size(), 2u);
    for (const auto& t : f.tracks()) {
        EXPECT_EQ(t.channels, 1);
        EXPECT_EQ(t.bits, 24);
        EXPECT_EQ(t.rate, 48000);
        EXPECT_EQ(t.blockAlign, 3);
        // Two seconds at 48000 samples per second.
        EXPECT_EQ(t.samples, 96000);
        EXPECT_EQ(t.file, path);
        EXPECT_EQ(t.number >> 24, 0x16u);
    }
    EXPECT_EQ(f.soundTracks(), (std::vector<kn::OwnSoundFile::Track>{{1, 48000}, {1, 48000}}));
    EXPECT_EQ(f.frameRate(), (FrameRate{25, 1}));
    ASSERT_TRUE(f.startTC());
    EXPECT_EQ(f.startTC()->description(), "10:00:00:00");
    // Ten hours counted in frames: 10 * 3600 * 25.
    EXPECT_EQ(f.startTC()->frames, 900000);
    EXPECT_DOUBLE_EQ(f.duration(), 2.0);
    EXPECT_TRUE(f.hasPicture());
    EXPECT_EQ(f.pictureUnits(), 50);

    for (int track = 0; track < 2; ++track) {
        std::vector<float> theirs = ffmpegSound(path, track);
        // Samples are compared in full rather than within a tolerance, so the scaling from 24-bit
        // integers to floats must match ffmpeg's exactly.
        expectSameBits(interleave(f.readSound(track, 0, 96000)), theirs, "whole track " + std::to_string(track));
        // Reads that start before the sound or run past its end keep only what exists.
        auto early = f.readSound(track, -500, 1000);
        // Of the 1000 samples asked for, 500 lie before the start. They are left out, not filled
        // with silence, so the result begins at sample 0.
        expectSameBits(interleave(early), std::vector<float>(theirs.begin(), theirs.begin() + 500), "early");
        auto late = f.readSound(track, 95000, 5000);
        // Only 1000 of the 5000 samples asked for exist from 95000 on.
        expectSameBits(interleave(late), std::vector<float>(theirs.begin() + 95000, theirs.end()), "late");
        // A window that starts inside one element and ends inside another.
        auto middle = f.readSound(track, 1919, 1923);
        // A picture frame at 25 fps spans 48000 / 25 = 1920 samples. The window therefore takes
        // the last sample of the first frame, all of the second and two of the third, ending
        // before 1919 + 1923 = 3842.
        expectSameBits(interleave(middle), std::vector<float>(theirs.begin() + 1919, theirs.begin() + 3842),
                       "middle");
    }
}

TEST_F(MXFFromFfmpeg, StereoSixteenBitDropFrame)
{
    fs::path path = dir->path() / "stereo.mxf";
    MXFFile f(path);
    ASSERT_EQ(f.tracks().size(), 1u);
    const auto& t = f.tracks()[0];
    EXPECT_EQ(t.channels, 2);
    EXPECT_EQ(t.bits, 16);
    EXPECT_EQ(t.rate, 48000);
    // Two channels of two bytes each: blockAlign covers one sample of every channel.
    EXPECT_EQ(t.blockAlign, 4);
    EXPECT_EQ(f.frameRate(), (FrameRate{30000, 1001}));
    ASSERT_TRUE(f.startTC());
    EXPECT_TRUE(f.startTC()->dropFrame);
    EXPECT_EQ(f.startTC()->rate, (FrameRate{30000, 1001}));
    EXPECT_EQ(f.startTC()->description(), "01:00:00;00");
    // Drop-frame counting skips two frame numbers each minute except every tenth: 30 * 3600 =
    // 108000, less 2 * 54 = 108.
    EXPECT_EQ(f.startTC()->frames, 107892);

    std::vector<float> theirs = ffmpegSound(path, 0);
    // The length comes from ffmpeg's decoding, since two seconds is not a whole number of frames
    // at 30000/1001. The values are interleaved, so half their count is the samples per channel.
    EXPECT_NEAR(f.duration(), static_cast<double>(theirs.size() / 2) / 48000, 1e-12);
    expectSameBits(interleave(f.readSound(0, 0, t.samples)), theirs, "stereo");
    auto tail = f.readSound(0, t.samples - 10, 100);
    ASSERT_EQ(tail.size(), 2u);
    EXPECT_EQ(tail[0].size(), 10u);
    // Ten samples in each of two channels make the last 20 interleaved values.
    expectSameBits(interleave(tail), std::vector<float>(theirs.end() - 20, theirs.end()), "stereo tail");
}

TEST_F(MXFFromFfmpeg, CameraCardSiblings)
{
    fs::path card = dir->path() / "CONTENTS";
    MXFFile f(card / "VIDEO/CLIP.MXF");
    ASSERT_EQ(f.tracks().size(), 2u);
    // The tracks come in the order of the file names, and each names the sibling that holds its
    // sound, not the picture file that was opened.
    EXPECT_EQ(f.tracks()[0].file, card / "AUDIO/CLIP00.MXF");
    EXPECT_EQ(f.tracks()[1].file, card / "AUDIO/CLIP01.MXF");
    EXPECT_EQ(f.frameRate(), (FrameRate{25, 1}));
    ASSERT_TRUE(f.startTC());
    EXPECT_EQ(f.startTC()->description(), "11:22:33:12");
    EXPECT_TRUE(f.hasPicture());
    for (int n = 0; n < 2; ++n) {
        const auto& t = f.tracks()[static_cast<size_t>(n)];
        EXPECT_EQ(t.channels, 1);
        EXPECT_EQ(t.bits, 24);
        EXPECT_EQ(t.blockAlign, 3);
        EXPECT_EQ(t.samples, 96000);
        // The track index selects the sibling on our side, while ffmpeg opens that sibling
        // directly, where the sound is always stream 0.
        expectSameBits(interleave(f.readSound(n, 0, 96000)), ffmpegSound(t.file, 0), "card track");
    }
    EXPECT_DOUBLE_EQ(f.duration(), 2.0);

    // Both files exist and share the extension, so the answer has to depend on more than the
    // name's ending.
    EXPECT_TRUE(kn::isCardAudioFile(card / "AUDIO/CLIP00.MXF"));
    EXPECT_FALSE(kn::isCardAudioFile(card / "VIDEO/CLIP.MXF"));
    // The sibling read on its own is an ordinary sound file.
    MXFFile sibling(card / "AUDIO/CLIP01.MXF");
    // One track, not two: opening an audio file does not gather its neighbours as opening the
    // picture file does.
    EXPECT_EQ(sibling.tracks().size(), 1u);
}

} // namespace
