/*
 * Probes small clips, mostly made by ffmpeg in a temporary folder, and checks the duration, start
 * times, frame rate, timecode, sound flag and camera name that come back. Movie files carry box
 * tree details in the optional info, while WAV and MXF leave it empty. Expected values come from
 * the clip's own settings or from a second tool such as mediainfo or ffprobe, so the probe isn't
 * compared only with itself. Failures are compared as message text through one helper.
 */
#include "core/media/CameraProbe.h"

#include <cmath>

#include <gtest/gtest.h>

#include "core/StampError.h"
#include "core/r3d/R3DFile.h"
#include "core/text/Json.h"
#include "support/MovieFixtures.h"
#include "support/Process.h"
#include "support/TempDir.h"

namespace kn {
namespace {

// mediainfo's duration of the file in seconds, an independent reading of the movie header.
double mediainfoDuration(const std::filesystem::path& path)
{
    const Json info = Json::parse(test::runOrFail({"mediainfo", "--Output=JSON", path.string()}));
    for (const auto& track : info["media"]["track"])
        if (track["@type"] == "General")
            return std::stod(track["Duration"].get<std::string>());
    // With no General track, NAN makes the caller's EXPECT_NEAR fail, because no comparison with
    // NAN is true.
    return NAN;
}

// Turns a failed probe into its message so that tests can compare text. An empty result means that
// nothing was thrown, which is why failure tests check against "".
std::string probeError(const std::filesystem::path& path)
{
    try {
        CameraProbe::probe(path);
    } catch (const std::exception& e) { // StampError, or the file system's error
        return e.what();
    }
    return "";
}

TEST(CameraProbeTest, Mp4WithTimecodeAndSound)
{
    test::TempDir dir;
    std::filesystem::create_directories(dir / "CamA");
    const auto clip = test::makeClip(dir / "CamA" / "A001.mp4",
                                     test::ClipSpec().withSeconds(2).withTimecode("01:00:00:00"));
    const auto p = CameraProbe::probe(clip);
    EXPECT_EQ(p.url, clip);
    // The ASSERT ends the test here if info is empty; the lines below dereference it.
    ASSERT_TRUE(p.info.has_value());
    EXPECT_TRUE(p.hasAudio);
    EXPECT_EQ(p.audioStart, 0);
    EXPECT_EQ(p.videoStart, 0);
    // The tolerance is just over a millisecond, which leaves room for a printed duration rounded
    // to milliseconds.
    EXPECT_NEAR(p.duration, mediainfoDuration(clip), 0.0011);
    // Compared exactly, so the probe has to reach the same double as this division. For example, a
    // duration of 2000 at a timescale of 1000 gives 2.0.
    EXPECT_EQ(p.duration, double(p.info->movieDuration) / double(p.info->movieTimescale));
    ASSERT_TRUE(p.frameRate.has_value());
    EXPECT_EQ(p.frameRate->description(), "25");
    ASSERT_TRUE(p.startTC.has_value());
    EXPECT_EQ(p.startTC->description(), "01:00:00:00");
    EXPECT_EQ(p.cameraName, "CamA");
}

TEST(CameraProbeTest, MovWithoutSoundOrTimecode)
{
    test::TempDir dir;
    // An empty audio codec makes a clip with no sound track; audioStart must then still be 0.
    const auto clip = test::makeClip(dir / "B002.mov", test::ClipSpec().withAudio("").withRate("30000/1001"));
    const auto p = CameraProbe::probe(clip);
    EXPECT_FALSE(p.hasAudio);
    EXPECT_EQ(p.audioStart, 0);
    EXPECT_FALSE(p.startTC.has_value());
    ASSERT_TRUE(p.frameRate.has_value());
    // 30000/1001 is 29.97003, and the description shows two decimals.
    EXPECT_EQ(p.frameRate->description(), "29.97");
    EXPECT_NEAR(p.duration, mediainfoDuration(clip), 0.0011);
}

TEST(CameraProbeTest, DropFrameTimecodeAt2997)
{
    test::TempDir dir;
    // The semicolon before the frame number marks the timecode as drop frame.
    const auto clip = test::makeClip(
        dir / "C003.mov", test::ClipSpec().withRate("30000/1001").withAudio("pcm").withTimecode("10:00:00;00"));
    const auto p = CameraProbe::probe(clip);
    ASSERT_TRUE(p.startTC.has_value());
    EXPECT_TRUE(p.startTC->dropFrame);
    EXPECT_EQ(p.startTC->description(), test::ffprobeTimecode(clip));
}

// An empty edit in front of the sound delays it; the box tree says by how much.
TEST(CameraProbeTest, EmptyEditDelaysTheSound)
{
    test::TempDir dir;
    const auto clip = test::makeClip(dir / "D004.mov", test::ClipSpec().withSeconds(2).withAudio("pcm").withAudioDelay(0.5));
    const auto p = CameraProbe::probe(clip);
    EXPECT_TRUE(p.hasAudio);
    EXPECT_NEAR(p.audioStart, 0.5, 1e-9);
    EXPECT_EQ(p.videoStart, 0);
    // ffprobe confirms that the clip really has the delay, so a wrongly built clip can't pass
    // unnoticed. Its answer is printed text, hence the wider tolerance than for the probe's own
    // value.
    const auto ffprobe = test::runOrFail({"ffprobe", "-v", "error", "-select_streams", "a", "-show_entries",
                                          "stream=start_time", "-of", "csv=p=0", clip.string()});
    EXPECT_NEAR(std::stod(ffprobe), 0.5, 1e-6);
}

// A fragmented file's movie header holds no duration; the demuxer's stands in.
TEST(CameraProbeTest, FragmentedMp4TakesTheDemuxersDuration)
{
    test::TempDir dir;
    const auto clip = test::makeClip(dir / "frag.mp4", test::ClipSpec().withSeconds(2).withFragments());
    const auto p = CameraProbe::probe(clip);
    ASSERT_TRUE(p.info.has_value());
    EXPECT_TRUE(p.info->fragmented);
    EXPECT_NEAR(p.duration, 2.0, 0.05);
    EXPECT_TRUE(p.hasAudio);
}

TEST(CameraProbeTest, WavIsProbedWithoutABoxTree)
{
    test::TempDir dir;
    test::runOrFail({"ffmpeg", "-v", "error", "-f", "lavfi", "-i", "sine=f=440:d=3", "-ar", "48000",
                     (dir / "take.wav").string()});
    const auto p = CameraProbe::probe(dir / "take.wav");
    EXPECT_FALSE(p.info.has_value());
    EXPECT_FALSE(p.frameRate.has_value());
    EXPECT_FALSE(p.startTC.has_value());
    EXPECT_TRUE(p.hasAudio);
    EXPECT_NEAR(p.duration, 3.0, 1e-3);
}

TEST(CameraProbeTest, RawFilesNeedAQuickTimeContainer)
{
    test::TempDir dir;
    // The literal is split after \x10 because B is a hex digit and would otherwise become part of
    // the escape; the C of CRMx below needs the same. The length 12 counts 4 size bytes and 8
    // characters, and keeps the leading zeros.
    test::writeAll(dir / "A001.braw", std::string("\0\0\0\x10" "BRAW....", 12) + std::string(64, '\0'));
    test::writeAll(dir / "A001.CRM", std::string("\0\0\0\x10" "CRMx....", 12) + std::string(64, '\0'));
    EXPECT_EQ(probeError(dir / "A001.braw"), "Kestrelon can't read the sound in this BRAW file yet");
    EXPECT_EQ(probeError(dir / "A001.CRM"), "Kestrelon can't read the sound in this CRM file yet");

    // The same kind of file in a QuickTime container is read as a QuickTime movie.
    const auto mov = test::makeClip(dir / "src.mov", test::ClipSpec().withAudio("pcm").withTimecode("02:00:00:00"));
    // Only the name changes, not the bytes, so these copies show that the content decides whether
    // a raw extension is accepted.
    std::filesystem::copy_file(mov, dir / "B001.braw");
    std::filesystem::copy_file(mov, dir / "B001.nev");
    for (const char* name : {"B001.braw", "B001.nev"}) {
        const auto p = CameraProbe::probe(dir / name);
        EXPECT_TRUE(p.hasAudio) << name;
        ASSERT_TRUE(p.info.has_value()) << name;
        EXPECT_TRUE(p.info->isQuickTime) << name;
        ASSERT_TRUE(p.startTC.has_value()) << name;
        EXPECT_EQ(p.startTC->description(), "02:00:00:00") << name;
    }
}

TEST(CameraProbeTest, MxfIsReadByTheOwnReader)
{
    test::TempDir dir;
    std::filesystem::create_directories(dir / "C300" / "CONTENTS" / "CLIPS001");
    const auto withSound = dir / "C300" / "CONTENTS" / "CLIPS001" / "A001.MXF";
    test::runOrFail({"ffmpeg", "-v", "error", "-f", "lavfi", "-i", "testsrc=size=96x64:rate=25:d=2", "-f", "lavfi",
                     "-i", "sine=f=440:r=48000:d=2", "-c:v", "mpeg2video", "-c:a", "pcm_s16le", "-timecode",
                     "01:00:00:00", "-f", "mxf", withSound.string()});
    const auto p = CameraProbe::probe(withSound);
    EXPECT_FALSE(p.info.has_value());
    EXPECT_TRUE(p.hasAudio);
    EXPECT_EQ(p.audioStart, 0);
    EXPECT_EQ(p.videoStart, 0);
    // The tolerance is a little more than one frame, which lasts 0.04 s at 25 fps.
    EXPECT_NEAR(p.duration, 2.0, 0.05);
    ASSERT_TRUE(p.frameRate.has_value());
    EXPECT_EQ(p.frameRate->description(), "25");
    ASSERT_TRUE(p.startTC.has_value());
    EXPECT_EQ(p.startTC->description(), "01:00:00:00");
    // cameraName takes the clip's direct folder here; climbing out of the card layout to C300 is
    // the job of cameraFolderName.
    EXPECT_EQ(p.cameraName, "CLIPS001");

    const auto silent = dir / "B001.mxf";
    test::runOrFail({"ffmpeg", "-v", "error", "-f", "lavfi", "-i", "testsrc=size=96x64:rate=25:d=1", "-c:v",
                     "mpeg2video", "-f", "mxf", silent.string()});
    // An MXF without sound is a valid result with hasAudio false, not an error.
    const auto q = CameraProbe::probe(silent);
    EXPECT_FALSE(q.hasAudio);
    EXPECT_FALSE(q.info.has_value());
}

// An N-RAW file outside a QuickTime container goes to the RED reader, whose
// error (here: no RED library) reaches the caller unchanged.
TEST(CameraProbeTest, NrawWithoutQuickTimeGoesToTheRedReader)
{
    test::TempDir dir;
    // R is no hex digit, so \x10 ends by itself and the literal needs no split. The 8 bytes are
    // the size and the type RED2, which isn't a QuickTime box type.
    test::writeAll(dir / "A001.NEV", std::string("\0\0\0\x10RED2", 8) + std::string(512, '\0'));
    std::string direct;
    try {
        R3DFile::cached(dir / "A001.NEV");
    } catch (const std::exception& e) {
        direct = e.what();
    }
    // Without this check, two calls that both failed to throw would compare as equal empty strings
    // and the test would pass.
    ASSERT_NE(direct, "");
    EXPECT_EQ(probeError(dir / "A001.NEV"), direct);
}

TEST(CameraProbeTest, UnreadableFilesFailWithTheirOwnSentence)
{
    test::TempDir dir;
    test::writeAll(dir / "broken.mov", std::string(256, 'z'));
    test::writeAll(dir / "clip.xyz", std::string(256, 'z'));
    // Only the presence of a message is checked, since the wording may come from different
    // sources, such as the file system for the missing file.
    EXPECT_NE(probeError(dir / "broken.mov"), "");
    EXPECT_NE(probeError(dir / "clip.xyz"), "");
    EXPECT_NE(probeError(dir / "missing.mp4"), "");
    // Another file probed after them is unaffected.
    const auto good = test::makeClip(dir / "good.mp4", test::ClipSpec());
    EXPECT_TRUE(CameraProbe::probe(good).hasAudio);
}

} // namespace
} // namespace kn
