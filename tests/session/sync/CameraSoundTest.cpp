// Camera sound tracks with the camera-sound reader replaced: which sources
// are kept, how they are grouped, and where the items go.

#include <gtest/gtest.h>

#include "QuickSession.h"

namespace kn {
namespace {

using test::QuickSession;
using test::TestWav;
using Source = CameraAudio::Source;

// Runs a whole session on one recorder file and one camera, with the three camera-sound functions
// replaced by lambdas, so no real clip is decoded. A test fills in the fields of the fixture,
// calls its run() once, then filters the camera items out of the result and checks their channels,
// names and positions. The lambdas also log each read, which lets tests tell whether a choice was
// made by listening or without it.
const TestWav kClock = TestWav().withReference(36000ull * 48000).withTimecodeRate("25/1");

// A camera whose one clip has these sources; `loud` ones read at -20 dB, the
// others at -80 dB; reads of `failing` ones throw.
struct CameraSound {
    QuickSession q;
    std::vector<Source> sources;
    std::optional<Source> ltc;
    // Channel numbers only: the track of a source is not looked at, so sources on different tracks
    // with the same channel would behave alike.
    std::set<int> loud, failing;
    bool sourcesFail = false;
    std::vector<std::pair<Source, double>> reads; // (source, start)
    std::optional<bool> audioTrack = true;
    double seconds = 30;
    FrameRate rate{25, 1};

    // Call it once per object, after setting the fields, as it adds the recording and the camera
    // each time. The default label of 36000 s is the first sample of kClock (36000 * 48000 samples
    // at 48 kHz). The lambdas hold `this`, so the object must stay in place while the session
    // runs.
    SessionResult run(double label = 36000)
    {
        q.addAudio("A/T001.WAV", kClock, std::nullopt, false);
        q.addCamera("Cam", {"C1.mov", "C2.mov"});
        q.cameras[0].audioTrack = audioTrack;
        ClipResult& r = q.matched("Cam/C1.mov", label);
        r.duration = seconds;
        r.rate = rate;
        q.row("Cam/C2.mov").status = ClipResult::Status::noMatch; // not placed: no camera sound
        SessionSync& sync = q.make();
        sync.seams.cameraSound.excludedSource = [this](const std::filesystem::path&) { return ltc; };
        sync.seams.cameraSound.sources = [this](const std::filesystem::path& url) {
            // Fails if the unplaced C2.mov is ever asked for its sources.
            EXPECT_EQ(url.filename(), "C1.mov");
            if (sourcesFail)
                throw std::runtime_error("no sound tracks");
            return sources;
        };
        sync.seams.cameraSound.read = [this](const std::filesystem::path&, const Source& s, double start,
                                             double duration) {
            // The length asked for stays 10 s even when the clip is shorter, as with the 8-s clip
            // in the last test.
            EXPECT_EQ(duration, 10);
            // Logged before the throw below, so failed reads count in `reads` too.
            reads.emplace_back(s, start);
            if (failing.count(s.channel))
                throw std::runtime_error("cannot decode");
            CameraAudio::ChannelSound sound;
            sound.rate = 48000;
            sound.start = start;
            // A constant level, so 0.1 s of samples is enough to stand for the whole read.
            sound.samples.assign(4800, loud.count(s.channel) ? 0.1f : 0.0001f);
            return sound;
        };
        return sync.run();
    }
};

// Returns copies, so callers may pass a temporary result. The test is for a camera being set, not
// for its value: camera 0 is kept.
std::vector<PlacedAudio> cameraItems(const SessionResult& result)
{
    std::vector<PlacedAudio> out;
    for (const auto& a : result.audio)
        if (a.camera)
            out.push_back(a);
    return out;
}

std::vector<int> channelsOf(const PlacedAudio& item)
{
    return item.channels;
}

TEST(CameraSound, OnlyForCamerasThatAskForIt)
{
    CameraSound absent;
    absent.audioTrack.reset();
    absent.sources = {{0, 0}};
    EXPECT_TRUE(cameraItems(absent.run()).empty());
    CameraSound no;
    no.audioTrack = false;
    no.sources = {{0, 0}};
    EXPECT_TRUE(cameraItems(no.run()).empty());
}

// With the timecode channel gone one source is left, so there is nothing to choose between and no
// read is needed.
TEST(CameraSound, LeavesOutTheTimecodeChannelWithoutReading)
{
    CameraSound c;
    c.sources = {{0, 0}, {0, 1}};
    c.ltc = Source{0, 1};
    const auto items = cameraItems(c.run());
    ASSERT_EQ(items.size(), 1u);
    const PlacedAudio& item = items[0];
    EXPECT_EQ(item.trackName, "Cam audio");
    EXPECT_EQ(item.channels, std::vector<int>{0});
    EXPECT_EQ(item.sources, (std::vector<Source>{Source{0, 0}}));
    // The note counts from one: Source{0, 1} reads as track 1 ch 2.
    EXPECT_EQ(item.note, "Timecode audio on track 1 ch 2 left out");
    EXPECT_EQ(item.method, "Camera sound (Waveform)");
    EXPECT_EQ(item.bin, "");
    EXPECT_EQ(item.camera, 0);
    EXPECT_TRUE(c.reads.empty());

    // When the timecode channel is the only source, no item is made at all.
    CameraSound onlyLtc;
    onlyLtc.sources = {{0, 0}};
    onlyLtc.ltc = Source{0, 0};
    EXPECT_TRUE(cameraItems(onlyLtc.run()).empty());
}

TEST(CameraSound, KeepsTheLoudSourcesAndGroupsThem)
{
    struct Case {
        const char* what;
        int sources;
        std::set<int> loud;
        std::set<int> failing;
        std::vector<std::vector<int>> items;
        std::vector<std::string> tracks;
    };
    // Exactly two kept sources share one item; one or three get an item each, and track names are
    // numbered only when there are several items. If none is loud, all are kept. In the
    // failed-read case channel 1 is also in `loud`, but its read throws, so only channel 0 stays.
    const Case cases[] = {
        {"two silent: both", 2, {}, {}, {{0, 1}}, {"Cam audio"}},
        {"two of four loud", 4, {1, 3}, {}, {{1, 3}}, {"Cam audio"}},
        {"three of four loud", 4, {0, 2, 3}, {}, {{0}, {2}, {3}}, {"Cam audio 1", "Cam audio 2", "Cam audio 3"}},
        {"a failed read is not loud", 3, {0, 1}, {1}, {{0}}, {"Cam audio"}},
        {"three silent: all, one each", 3, {}, {}, {{0}, {1}, {2}}, {"Cam audio 1", "Cam audio 2", "Cam audio 3"}},
    };
    for (const Case& c : cases) {
        CameraSound s;
        for (int i = 0; i < c.sources; ++i)
            s.sources.push_back({0, i});
        s.loud = c.loud;
        s.failing = c.failing;
        const auto items = cameraItems(s.run());
        std::vector<std::vector<int>> channels;
        std::vector<std::string> tracks;
        for (const auto& item : items) {
            channels.push_back(channelsOf(item));
            tracks.push_back(item.trackName);
            EXPECT_EQ(item.note, "") << c.what;
        }
        EXPECT_EQ(channels, c.items) << c.what;
        EXPECT_EQ(tracks, c.tracks) << c.what;
        EXPECT_EQ(s.reads.size(), size_t(c.sources)) << c.what;
        // Ten seconds around the middle of a 30-s clip.
        for (const auto& [source, start] : s.reads)
            EXPECT_EQ(start, 10) << c.what;
    }
}

// The exception from listing sources must not escape run(): the session still finishes, without
// camera items.
TEST(CameraSound, NothingWhenTheSourcesCannotBeListed)
{
    CameraSound c;
    c.sourcesFail = true;
    EXPECT_TRUE(cameraItems(c.run()).empty());
}

// The label lies 0.0123 s past a whole second, 0.3075 of a frame at 25 fps, so exact and rounded
// starts differ and a sound item placed on the rounded frame would be noticed.
TEST(CameraSound, LinedUpExactlyWithItsClip)
{
    CameraSound c;
    c.sources = {{0, 0}, {0, 1}};
    c.loud = {0};
    c.seconds = 8; // shorter than 10 s: read from the start
    c.rate = FrameRate{24000, 1001};
    const SessionResult result = c.run(36000.0123);
    const auto items = cameraItems(result);
    ASSERT_EQ(items.size(), 1u);
    const PlacedClip& clip = result.clips[0];
    ASSERT_TRUE(clip.exact);
    EXPECT_DOUBLE_EQ(items[0].trueStart, *clip.exact);
    EXPECT_NE(items[0].trueStart, double(*clip.recordFrame));
    EXPECT_EQ(items[0].recordFrame, *clip.recordFrame);
    EXPECT_DOUBLE_EQ(items[0].mediaStart, double(clip.mediaStart));
    // 8 s of a 23.976 fps clip are 191 of its frames but 200 timeline frames:
    // its sound lasts as long as its picture.
    EXPECT_EQ(clip.duration, 191);
    EXPECT_DOUBLE_EQ(items[0].mediaDuration, 200);
    EXPECT_EQ(items[0].sources, (std::vector<Source>{Source{0, 0}}));
    ASSERT_EQ(c.reads.size(), 2u);
    // Centring 10 s on an 8-s clip would start at 4 - 5 = -1 s, so the start is held at 0.
    EXPECT_EQ(c.reads[0].second, 0);
}

} // namespace
} // namespace kn
