#include "core/media/CameraAudio.h"

#include <cmath>
#include <cstdlib>
#include <memory>
#include <unordered_set>

#include <gtest/gtest.h>

#include "CameraClips.h"
#include "core/StampError.h"
#include "core/media/CameraFiles.h"
#include "core/media/OwnSoundFile.h"
#include "core/media/TrackDecoder.h"
#include "support/SharedFixture.h"
#include "support/TempDir.h"

namespace kn {
namespace {

using CameraAudio::Source;

// Index of the first sample above half the pulse's height.
int64_t firstAbove(const std::vector<float>& samples, float level = 0.4f)
{
    for (size_t i = 0; i < samples.size(); ++i)
        if (std::fabs(samples[i]) > level)
            return static_cast<int64_t>(i);
    return -1;
}

int64_t peakIndex(const std::vector<float>& samples)
{
    int64_t best = -1;
    float value = 0;
    for (size_t i = 0; i < samples.size(); ++i)
        if (std::fabs(samples[i]) > value) {
            value = std::fabs(samples[i]);
            best = static_cast<int64_t>(i);
        }
    return best;
}

double rms(const std::vector<float>& samples)
{
    double sum = 0;
    for (float s : samples)
        sum += double(s) * s;
    return samples.empty() ? 0 : std::sqrt(sum / samples.size());
}

// Clips shared by the tests of this file, made once per test run. They are
// only read; a test that writes puts its files into a folder of its own.
class CameraAudioTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        dir_ = test::sharedFixture("camera-audio", [](const std::filesystem::path& d) {
            test::writeClickWav(d / "click48.wav", 48000);
            test::writeClickWav(d / "click44.wav", 44100);
            test::writeClickWav(d / "stereo.wav", 48000, 2, 1);
            test::muxClip(d / "click48.wav", d / "pcm.mov", {"-c:a", "pcm_s16le"});
            test::muxClip(d / "click48.wav", d / "aac_edit.mp4", {"-c:a", "aac", "-b:a", "192k"});
            test::muxClip(d / "click48.wav", d / "aac_noedit.mp4",
                          {"-c:a", "aac", "-b:a", "192k", "-use_editlist", "0"});
            test::muxClip(d / "click44.wav", d / "aac44.mp4", {"-c:a", "aac", "-b:a", "192k"});
            test::muxClip(d / "stereo.wav", d / "stereo.mov", {"-c:a", "pcm_s16le"});
            // Two sound tracks: the pulse in the first, a loud tone in the second.
            test::runOrFail({"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", "testsrc=size=96x64:rate=25:d=3",
                             "-i", (d / "click48.wav").string(), "-f", "lavfi", "-i", "sine=f=1000:r=48000:d=3",
                             "-map", "0:v", "-map", "1:a", "-map", "2:a", "-c:v", "libx264", "-preset", "ultrafast",
                             "-c:a", "pcm_s16le", (d / "twotracks.mov").string()});
            test::runOrFail({"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", "testsrc=size=96x64:rate=25:d=1",
                             "-c:v", "libx264", "-preset", "ultrafast", (d / "silent.mov").string()});
            test::writeAll(d / "garbage.mp4", std::string(4096, 'x'));
            // MXF, read by the system's own reader: OP1a with 16-bit PCM.
            test::runOrFail({"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", "testsrc=size=96x64:rate=25:d=4",
                             "-i", (d / "click48.wav").string(), "-c:v", "mpeg2video", "-c:a", "pcm_s16le", "-f",
                             "mxf", (d / "clip.mxf").string()});
            // ffmpeg writes MXF sound at 48 kHz only: the same file with its
            // descriptor's sampling rate (local tag 3D03) changed to 44100/1.
            std::string bytes = test::readAll(d / "clip.mxf");
            const std::string rate48("\x3d\x03\x00\x08\x00\x00\xbb\x80\x00\x00\x00\x01", 12);
            const auto at = bytes.find(rate48);
            if (at != std::string::npos)
                bytes.replace(at + 6, 2, std::string("\xac\x44", 2));
            test::writeAll(d / "clip44.mxf", bytes);
        });
    }
    static std::filesystem::path path(const std::string& name) { return dir_ / name; }

    static std::filesystem::path dir_;
    test::TempDir own_; // what a test writes
};

std::filesystem::path CameraAudioTest::dir_;

TEST(CameraAudioSourceTest, DescriptionEqualityAndHash)
{
    EXPECT_EQ((Source{0, 1}).description(), "track 1 ch 2");
    EXPECT_EQ((Source{2, 0}).description(), "track 3 ch 1");
    EXPECT_EQ((Source{0, 1}), (Source{0, 1}));
    EXPECT_NE((Source{0, 1}), (Source{1, 0}));
    std::unordered_set<Source> set{{0, 1}, {1, 0}, {0, 1}};
    EXPECT_EQ(set.size(), 2u);
}

// The pulse starts at 1.000 s of the source sound. On the file's timeline it
// lies there too, except without an edit list, where the encoder's 1024
// samples of priming stay in front of it.
TEST_F(CameraAudioTest, ReadFindsTheClickWhereTheFileTimelinePutsIt)
{
    struct Case {
        const char* name;
        double rate;
        double clickAt;
    };
    const Case cases[] = {
        {"pcm.mov", 48000, 1.0},
        {"aac_edit.mp4", 48000, 1.0},
        {"aac_noedit.mp4", 48000, 1.0 + 1024.0 / 48000},
        {"aac44.mp4", 44100, 1.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (double start : {0.0, 0.5, 0.9}) {
            const auto got = CameraAudio::read(path(c.name), {0, 0}, start, 1.25);
            EXPECT_EQ(got.rate, c.rate);
            EXPECT_NEAR(got.start, start, 1e-9);
            EXPECT_EQ(got.samples.size(), static_cast<size_t>(1.25 * c.rate));
            const int64_t at = firstAbove(got.samples);
            ASSERT_GE(at, 0);
            EXPECT_NEAR(got.start + at / got.rate, c.clickAt, 1.0 / c.rate) << "from " << start;
        }
        EXPECT_EQ(CameraAudio::primingOffset(path(c.name), nullptr, 0), 0.0);
    }
}

// FFmpeg marks the priming it trims as skip-samples side data only where an
// edit list cuts it off; the edit list's media time then cancels it.
TEST_F(CameraAudioTest, PrimingTrimComesFromTheEditList)
{
    MediaAsset edit = makeAsset(path("aac_edit.mp4"), true);
    EXPECT_NEAR(measureTrimAtStart(edit, 0), 1024.0 / 48000, 1e-12);
    MediaAsset noEdit = makeAsset(path("aac_noedit.mp4"), true);
    EXPECT_EQ(measureTrimAtStart(noEdit, 0), 0.0);
    MediaAsset pcm = makeAsset(path("pcm.mov"), true);
    EXPECT_EQ(measureTrimAtStart(pcm, 0), 0.0);
    EXPECT_EQ(measureTrimAtStart(pcm, 3), 0.0); // no such track: no priming, no error

    // "apple" trusts the framework's own trim: nothing measured, and the
    // times stay the same for these files.
    ::setenv("DLM_AAC_PRIMING", "apple", 1);
    const auto got = CameraAudio::read(path("aac_noedit.mp4"), {0, 0}, 0.5, 1.0);
    ::unsetenv("DLM_AAC_PRIMING");
    EXPECT_NEAR(got.start + firstAbove(got.samples) / got.rate, 1.0 + 1024.0 / 48000, 1.0 / 48000);
}

// A second read of one asset from the start finds the start's trim again.
TEST_F(CameraAudioTest, RereadingAnAssetFromTheStart)
{
    MediaAsset asset = makeAsset(path("aac_edit.mp4"), true);
    const auto once = decodeTrack(asset, 0, false, 0, 2.0, 48000, 48000);
    const auto again = decodeTrack(asset, 0, false, 0, 2.0, 48000, 48000);
    ASSERT_TRUE(once && again);
    EXPECT_EQ(once->first, 0);
    EXPECT_EQ(again->first, 0);
    EXPECT_EQ(firstAbove(once->channels[0]), 48000);
    EXPECT_EQ(once->channels, again->channels);
}

TEST_F(CameraAudioTest, ReadEdgeCases)
{
    // Past the end: nothing, at the asked start.
    const auto past = CameraAudio::read(path("pcm.mov"), {0, 0}, 10, 1);
    EXPECT_TRUE(past.samples.empty());
    EXPECT_EQ(past.start, 10);
    EXPECT_EQ(past.rate, 48000);
    // A channel the track does not have: nothing, no error.
    EXPECT_TRUE(CameraAudio::read(path("stereo.mov"), {0, 2}, 0, 1).samples.empty());
    // The second channel of a stereo track.
    const auto right = CameraAudio::read(path("stereo.mov"), {0, 1}, 0.5, 1);
    EXPECT_EQ(firstAbove(right.samples), 24000);
    EXPECT_EQ(firstAbove(CameraAudio::read(path("stereo.mov"), {0, 0}, 0.5, 1).samples), -1);
    try {
        CameraAudio::read(path("pcm.mov"), {1, 0}, 0, 1);
        ADD_FAILURE() << "track 1 of a file with one sound track";
    } catch (const StampError& e) {
        EXPECT_STREQ(e.what(), "No such audio track");
    }
    // A negative start reads from 0.
    const auto early = CameraAudio::read(path("pcm.mov"), {0, 0}, -0.5, 2);
    EXPECT_EQ(early.start, 0);
    EXPECT_EQ(firstAbove(early.samples), 48000);
}

// A file cut short in its media data gives the sound up to the cut.
TEST_F(CameraAudioTest, TruncatedFileKeepsWhatWasRead)
{
    const auto whole = own_ / "faststart.mov";
    test::muxClip(path("click48.wav"), whole, {"-c:a", "pcm_s16le", "-movflags", "+faststart"});
    std::string bytes = test::readAll(whole);
    bytes.resize(bytes.size() * 6 / 10);
    const auto cut = own_ / "cut.mov";
    test::writeAll(cut, bytes);
    const auto got = CameraAudio::read(cut, {0, 0}, 0, 3.0);
    EXPECT_EQ(got.start, 0);
    EXPECT_GT(got.samples.size(), 0u);
    EXPECT_LT(got.samples.size(), 3u * 48000);
}

TEST_F(CameraAudioTest, SourcesListEveryChannel)
{
    EXPECT_EQ(CameraAudio::sources(path("stereo.mov")), (std::vector<Source>{{0, 0}, {0, 1}}));
    EXPECT_EQ(CameraAudio::sources(path("aac_edit.mp4")), (std::vector<Source>{{0, 0}}));
    EXPECT_TRUE(CameraAudio::sources(path("silent.mov")).empty());
}

// Windows at 8 kHz have exactly T x r samples from S, and the decimated pulse
// sits where the source put it (its middle is 1.00025 s).
TEST_F(CameraAudioTest, LoadMonoWindowsAreExact)
{
    struct Case {
        const char* name;
        double rate;
        double clickMiddle;
    };
    const Case cases[] = {
        {"pcm.mov", 8000, 1.00025},
        {"aac_edit.mp4", 8000, 1.00025},
        {"aac_noedit.mp4", 8000, 1.00025 + 1024.0 / 48000},
        {"aac44.mp4", 8000, 1.00025}, // resampled to 48 kHz, then D = 6
        {"pcm.mov", 48000, 1.00025},  // D = 1: the mix itself
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " at " + std::to_string(c.rate));
        const auto got = CameraAudio::loadMono(path(c.name), 0.75, 0.5, c.rate);
        EXPECT_EQ(got.samples.size(), static_cast<size_t>(0.5 * c.rate));
        EXPECT_NEAR(got.start, 0.75, 1e-9);
        const int64_t peak = peakIndex(got.samples);
        EXPECT_NEAR(got.start + peak / c.rate, c.clickMiddle, 1.0 / c.rate + 0.00025);
    }
    // At 48 kHz the mix is the decoded sound itself: the pulse's first sample is exact.
    const auto full = CameraAudio::loadMono(path("pcm.mov"), 0.75, 0.5, 48000);
    EXPECT_EQ(firstAbove(full.samples), 12000);

    // Near the start the margin shrinks to S, so the first output sits half a
    // filter after 0.
    const auto early = CameraAudio::loadMono(path("pcm.mov"), 0.0, 2.0, 8000);
    EXPECT_NEAR(early.start, 48.0 / 48000, 1e-12);
    EXPECT_EQ(early.samples.size(), 16000u);
    // Past the end: nothing.
    EXPECT_TRUE(CameraAudio::loadMono(path("pcm.mov"), 20.0, 2.0, 8000).samples.empty());
}

// loadMono filters one track as it is decoded; the result is the whole
// decoded stretch put through the decimation, to the last bit.
TEST_F(CameraAudioTest, StreamedMixEqualsTheWholeMix)
{
    struct Case {
        const char* name;
        double S, T;
    };
    const Case cases[] = {{"aac_edit.mp4", 0.75, 0.5}, {"aac44.mp4", 0.3, 2.0}, {"pcm.mov", 0.0, 3.0},
                          {"pcm.mov", 2.9, 1.0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " from " + std::to_string(c.S));
        const auto streamed = CameraAudio::loadMono(path(c.name), c.S, c.T, 8000);
        MediaAsset asset = makeAsset(path(c.name), true);
        const double margin = std::min(0.5 + 48.0 / 48000, c.S);
        const auto whole = decodeTrack(asset, 0, true, c.S - margin, c.T + margin + 96.0 / 48000, 48000,
                                       asset.sampleRate(asset.soundTracks()[0]));
        ASSERT_TRUE(whole.has_value());
        const auto expected = CameraAudio::decimateMix(whole->channels[0], whole->first, c.S, c.T, 8000, 6, 48000);
        EXPECT_EQ(streamed.samples, expected.samples);
        EXPECT_EQ(streamed.start, expected.start);
    }
}

TEST_F(CameraAudioTest, KnownLtcChannelStaysOutOfTheMix)
{
    // Copy the clip so this file's entry in the process-wide table is its own.
    const auto clip = own_ / "ltc_excluded.mov";
    std::filesystem::copy_file(path("stereo.mov"), clip);
    const auto before = CameraAudio::loadMono(clip, 0.5, 1.0, 8000);
    EXPECT_GT(rms(before.samples), 0.001);
    CameraAudio::setExcludedSource(clip, Source{0, 1});
    EXPECT_EQ(CameraAudio::excludedSource(clip), (Source{0, 1}));
    const auto after = CameraAudio::loadMono(clip, 0.5, 1.0, 8000);
    EXPECT_EQ(after.samples.size(), before.samples.size());
    EXPECT_EQ(rms(after.samples), 0.0);
    // Leaving out the other channel keeps the pulse, at full height: without
    // the platform's down-mix nothing is averaged.
    const auto other = own_ / "ltc_other.mov";
    std::filesystem::copy_file(path("stereo.mov"), other);
    CameraAudio::setExcludedSource(other, Source{0, 0});
    EXPECT_GT(rms(CameraAudio::loadMono(other, 0.5, 1.0, 8000).samples), rms(before.samples));
    EXPECT_EQ(CameraAudio::excludedSource(path("stereo.mov")), std::nullopt);
}

// With a known LTC channel every other channel of every track is mixed, each
// track placed by its own first sample.
TEST_F(CameraAudioTest, KnownLtcTrackLeavesTheOtherTracksInTheMix)
{
    const auto clip = own_ / "ltc_second_track.mov";
    std::filesystem::copy_file(path("twotracks.mov"), clip);
    EXPECT_EQ(CameraAudio::sources(clip), (std::vector<Source>{{0, 0}, {1, 0}}));
    // Without a known LTC channel only the first track is used: the pulse alone.
    const auto first = CameraAudio::loadMono(clip, 0.75, 0.5, 48000);
    EXPECT_EQ(firstAbove(first.samples), 12000);
    EXPECT_LT(std::fabs(first.samples[100]), 1e-6);
    // The tone's track as the LTC channel: the mix is still the pulse alone.
    CameraAudio::setExcludedSource(clip, Source{1, 0});
    EXPECT_EQ(CameraAudio::loadMono(clip, 0.75, 0.5, 48000).samples, first.samples);
    // The pulse's track as the LTC channel: only the tone is left.
    const auto other = own_ / "ltc_first_track.mov";
    std::filesystem::copy_file(path("twotracks.mov"), other);
    CameraAudio::setExcludedSource(other, Source{0, 0});
    const auto tone = CameraAudio::loadMono(other, 0.75, 0.5, 48000);
    EXPECT_EQ(tone.samples.size(), 24000u);
    EXPECT_NEAR(rms(tone.samples), 0.125 / std::sqrt(2.0), 0.01); // ffmpeg's sine source has amplitude 1/8
    EXPECT_LT(std::fabs(tone.samples[12000 + 10]), 0.2);          // no pulse on top
}

TEST_F(CameraAudioTest, FailuresAreSentencesPerFile)
{
    auto message = [](auto&& work) -> std::string {
        try {
            work();
        } catch (const StampError& e) {
            return e.what();
        }
        return "";
    };
    EXPECT_EQ(message([&] { CameraAudio::loadMono(path("silent.mov"), 0, 1, 8000); }), "No audio track");
    EXPECT_NE(message([&] { CameraAudio::loadMono(path("garbage.mp4"), 0, 1, 8000); }), "");
    EXPECT_NE(message([&] { CameraAudio::sources(path("missing.mov")); }), "");
    // One failing file in a batch leaves the others alone.
    int good = 0;
    for (const char* name : {"silent.mov", "garbage.mp4", "pcm.mov", "missing.mov", "aac_edit.mp4"}) {
        try {
            if (!CameraAudio::loadMono(path(name), 0.75, 0.5, 8000).samples.empty())
                ++good;
        } catch (const StampError&) {
        }
    }
    EXPECT_EQ(good, 2);
}

TEST_F(CameraAudioTest, OwnReaderFiles)
{
    const auto mxf = path("clip.mxf");
    EXPECT_EQ(CameraAudio::sources(mxf), (std::vector<Source>{{0, 0}}));
    const auto window = CameraAudio::read(mxf, {0, 0}, 1.5, 1.0);
    EXPECT_EQ(window.start, 1.5);
    EXPECT_EQ(window.rate, 48000);
    EXPECT_EQ(window.samples.size(), 48000u);
    const auto early = CameraAudio::read(mxf, {0, 0}, -0.5, 2.0);
    EXPECT_EQ(early.start, 0);
    EXPECT_EQ(firstAbove(early.samples), 48000);
    EXPECT_TRUE(CameraAudio::read(mxf, {0, 3}, 0, 1).samples.empty());
    EXPECT_THROW(CameraAudio::read(mxf, {1, 0}, 0, 1), StampError);

    const auto mono = CameraAudio::loadMono(mxf, 0.75, 0.5, 8000);
    EXPECT_EQ(mono.samples.size(), 4000u);
    EXPECT_NEAR(mono.start, 0.75, 1e-9);
    EXPECT_NEAR(mono.start + peakIndex(mono.samples) / 8000.0, 1.00025, 1.0 / 8000 + 0.00025);

    ASSERT_EQ(openOwnSoundFile(path("clip44.mxf"))->soundTracks().at(0).rate, 44100);
    try {
        CameraAudio::loadMono(path("clip44.mxf"), 0, 1, 8000);
        ADD_FAILURE() << "44.1 kHz MXF";
    } catch (const StampError& e) {
        EXPECT_STREQ(e.what(), "Unusual sound sample rate in this MXF file (44100 Hz)");
    }
}

// An own reader over generated sound that records what it was asked.
class FakeOwnFile : public OwnSoundFile {
public:
    explicit FakeOwnFile(std::vector<Track> tracks) : tracks_(std::move(tracks)) {}
    std::vector<Track> soundTracks() const override { return tracks_; }
    std::optional<FrameRate> frameRate() const override { return std::nullopt; }
    std::optional<Timecode> startTC() const override { return std::nullopt; }
    double duration() const override { return 60; }
    std::vector<std::vector<float>> readSound(int track, int64_t start, int64_t count) const override
    {
        calls.push_back({track, start, count});
        std::vector<std::vector<float>> out(tracks_[track].channels);
        for (int c = 0; c < tracks_[track].channels; ++c) {
            out[c].resize(count);
            for (int64_t j = 0; j < count; ++j)
                out[c][j] = (track * 10 + c + 1) * 0.01f; // a constant level per channel
        }
        return out;
    }
    struct Call {
        int track;
        int64_t start, count;
    };
    mutable std::vector<Call> calls;

private:
    std::vector<Track> tracks_;
};

TEST(CameraAudioOwnTest, MixReadsAroundTheWindowAndDecimates)
{
    FakeOwnFile file({{2, 48000}, {1, 48000}, {1, 44100}});
    const auto got = CameraAudio::mixAndDecimateOwn(6, 48000, 10, 48000, 2, std::nullopt, file, 8000);
    ASSERT_EQ(file.calls.size(), 1u); // only the first track without a known LTC channel
    EXPECT_EQ(file.calls[0].track, 0);
    EXPECT_EQ(file.calls[0].start, std::llround((10 - 0.501) * 48000));
    EXPECT_EQ(file.calls[0].count, static_cast<int64_t>(2.503 * 48000));
    EXPECT_EQ(got.samples.size(), 16000u);
    EXPECT_NEAR(got.start, 10.0, 1e-9);
    EXPECT_NEAR(got.samples[100], 0.01f + 0.02f, 1e-5); // both channels of track 0, unit gain

    // With the LTC on track 0 channel 1, every other channel at the first
    // track's rate is mixed; the 44.1 kHz track is skipped.
    file.calls.clear();
    const auto mixed = CameraAudio::mixAndDecimateOwn(6, 48000, 10, 48000, 2, Source{0, 1}, file, 8000);
    ASSERT_EQ(file.calls.size(), 2u);
    EXPECT_NEAR(mixed.samples[100], 0.01f + 0.11f, 1e-5);
}

TEST(CameraAudioOwnTest, DecimationEdges)
{
    // A mix shorter than the filter gives nothing and reads nothing outside it.
    const std::vector<float> shortMix(90, 1.0f);
    EXPECT_TRUE(CameraAudio::decimateMix(shortMix, 0, 0, 1, 8000, 6, 48000).samples.empty());
    // Exactly one filter length gives one output at the filter's middle.
    const std::vector<float> one(97, 1.0f);
    const auto single = CameraAudio::decimateMix(one, 0, 0, 1, 8000, 6, 48000);
    ASSERT_EQ(single.samples.size(), 1u);
    EXPECT_NEAR(single.samples[0], 1.0f, 1e-5);
    EXPECT_NEAR(single.start, 48.0 / 48000, 1e-12);
    // D = 1: the single tap, samples copied from S on, capped at T x r.
    std::vector<float> ramp(1000);
    for (size_t i = 0; i < ramp.size(); ++i)
        ramp[i] = static_cast<float>(i);
    const auto copy = CameraAudio::decimateMix(ramp, 1.0, 1.0 + 100.0 / 48000, 0.005, 48000, 1, 48000);
    ASSERT_EQ(copy.samples.size(), 240u);
    EXPECT_EQ(copy.samples.front(), 100.0f);
}

} // namespace
} // namespace kn
