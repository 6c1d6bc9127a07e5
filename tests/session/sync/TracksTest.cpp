// Lanes, trimming, steadiness and the order of the video tracks.

#include <gtest/gtest.h>

#include "session/sync/PlacementRules.h"
#include "QuickSession.h"

namespace kn {
namespace {

using test::QuickSession;
using test::TestWav;

const TestWav kClock = TestWav().withReference(36000ull * 48000).withTimecodeRate("25/1");

// A camera "Cam" whose clips are matched at these timeline frames for these
// lengths (seconds) at 25 fps unless a rate is given.
struct Lanes {
    QuickSession q;
    SessionResult result;
    Lanes(const std::vector<std::tuple<std::string, int64_t, double, FrameRate>>& clips, bool steadyFirst = true)
    {
        q.addAudio("A/T001.WAV", kClock, std::nullopt, false); // the clock, without a track
        std::vector<std::string> names;
        for (const auto& [name, frame, seconds, rate] : clips)
            names.push_back(name);
        q.addCamera("Cam", names);
        for (const auto& [name, frame, seconds, rate] : clips) {
            ClipResult& r = q.matched("Cam/" + name, double(frame) / 25);
            r.duration = seconds;
            r.rate = rate;
            q.row("Cam/" + name).rate = FrameRate{25, 1};
        }
        SessionSync& sync = q.make();
        sync.steadyFirst = steadyFirst;
        result = sync.run();
    }
    const SessionResult::VideoTrack& track(const std::string& name) const
    {
        for (const auto& t : result.videoTracks)
            if (t.name == name)
                return t;
        throw std::runtime_error("no track " + name);
    }
    std::vector<std::string> trackClips(const std::string& name) const
    {
        std::vector<std::string> out;
        for (const auto& c : track(name).clips)
            out.push_back(c.url.filename().string());
        return out;
    }
};

const FrameRate r25{25, 1};

TEST(Tracks, TrimsSmallOverlapsAndOpensLanesForLargeOnes)
{
    struct Case {
        int64_t second;
        std::vector<std::string> lanes; // clips per track "Cam", "Cam 2"
        int64_t firstLength;            // the first clip's timeline length after trimming
        const char* firstNote;
    };
    const Case cases[] = {
        {1295, {"A.mov B.mov"}, 295, "Last 5 frame(s) trimmed where B.mov continues"},
        {1290, {"A.mov B.mov"}, 290, "Last 10 frame(s) trimmed where B.mov continues"},
        {1289, {"A.mov", "B.mov"}, 300, ""},
        {1300, {"A.mov B.mov"}, 300, ""},
    };
    for (const Case& c : cases) {
        Lanes l({{"A.mov", 1000, 12, r25}, {"B.mov", c.second, 4, r25}});
        ASSERT_EQ(l.result.videoTracks.size(), c.lanes.size()) << c.second;
        for (size_t j = 0; j < c.lanes.size(); ++j) {
            const std::string name = j == 0 ? "Cam" : "Cam " + std::to_string(j + 1);
            std::string joined;
            for (const auto& clip : l.trackClips(name))
                joined += (joined.empty() ? "" : " ") + clip;
            EXPECT_EQ(joined, c.lanes[j]) << c.second;
        }
        const PlacedClip& a = l.result.clips[0];
        EXPECT_EQ(a.timelineDuration, c.firstLength) << c.second;
        EXPECT_EQ(a.duration, c.firstLength) << c.second;
        EXPECT_EQ(a.note, c.firstNote) << c.second;
        EXPECT_EQ(a.track, "Cam");
    }
}

TEST(Tracks, ATrimThatWouldLeaveNothingOpensALane)
{
    // A 5-frame clip and one starting on its very frame: trimming would
    // shorten the first to nothing.
    Lanes l({{"A.mov", 1000, 0.2, r25}, {"B.mov", 1000, 4, r25}});
    EXPECT_EQ(l.trackClips("Cam"), std::vector<std::string>{"A.mov"});
    EXPECT_EQ(l.trackClips("Cam 2"), std::vector<std::string>{"B.mov"});
    EXPECT_EQ(l.result.clips[0].timelineDuration, 5);
    EXPECT_EQ(l.result.clips[0].note, "");
}

TEST(Tracks, ClipsOfAnotherRateCountTimelineFrames)
{
    // 10 s at 50 fps is 500 frames of the clip but 250 of a 25 fps timeline:
    // the next clip right after it shares its track.
    Lanes l({{"A.mov", 1000, 10, FrameRate{50, 1}}, {"B.mov", 1250, 4, r25}, {"C.mov", 1350, 4, r25}});
    EXPECT_EQ(l.trackClips("Cam"), (std::vector<std::string>{"A.mov", "B.mov", "C.mov"}));
    EXPECT_EQ(l.result.clips[0].duration, 500);
    EXPECT_EQ(l.result.clips[0].timelineDuration, 250);
    EXPECT_EQ(l.result.endFrame, 1450); // not 1500: the 50 fps clip ends at 1250

    // A trimmed 50 fps clip keeps its source length in its own frames.
    Lanes trimmed({{"A.mov", 1000, 10, FrameRate{50, 1}}, {"B.mov", 1244, 4, r25}});
    EXPECT_EQ(trimmed.result.clips[0].timelineDuration, 244);
    EXPECT_EQ(trimmed.result.clips[0].duration, 488);
    EXPECT_EQ(trimmed.result.clips[0].note, "Last 6 frame(s) trimmed where B.mov continues");
}

TEST(Tracks, EachClipTriesTheFirstLaneFirst)
{
    Lanes l({{"A.mov", 0, 12, r25}, {"B.mov", 100, 4, r25}, {"C.mov", 305, 4, r25}});
    EXPECT_EQ(l.trackClips("Cam"), (std::vector<std::string>{"A.mov", "C.mov"}));
    EXPECT_EQ(l.trackClips("Cam 2"), std::vector<std::string>{"B.mov"});
}

TEST(Tracks, SteadinessAndDurationTexts)
{
    auto clip = [](int64_t frame, int64_t length) {
        PlacedClip c;
        c.recordFrame = frame;
        c.timelineDuration = length;
        return c;
    };
    EXPECT_NEAR(steadiness({clip(300, 100), clip(0, 100), clip(110, 90)}, 25), (200.0 * 200 + 100 * 100) / 300, 1e-9);
    EXPECT_EQ(steadiness({}, 25), 0);
    EXPECT_EQ(steadiness({clip(0, 100), clip(50, 10)}, 25), 100); // a clip inside a run adds nothing
    // A gap of exactly the allowed frames joins the run; one frame more does not.
    EXPECT_EQ(steadiness({clip(0, 100), clip(125, 100)}, 25), 225);
    EXPECT_EQ(steadiness({clip(0, 100), clip(126, 100)}, 25), 100);

    struct Case {
        double seconds;
        const char* text;
    };
    for (const Case& c :
         {Case{59.4, "59 s"}, Case{59.5, "1 min"}, Case{3599, "59 min"}, Case{3725, "1 h 2 min"}, Case{0.4, "0 s"}}) {
        EXPECT_EQ(durationText(c.seconds), c.text) << c.seconds;
    }
}

TEST(Tracks, AGapOfASecondJoinsACamerasRun)
{
    // Joined: two 4-s clips one second (25 frames) apart, one run of 9 s.
    // Single: one 6-s clip. Gaps up to a second count as continuous coverage.
    QuickSession q;
    q.addAudio("A/T001.WAV", kClock);
    q.addCamera("Single", {"S1.mov"});
    q.addCamera("Joined", {"J1.mov", "J2.mov"});
    q.matched("Single/S1.mov", 36000).duration = 6;
    q.matched("Joined/J1.mov", 36100).duration = 4;
    q.matched("Joined/J2.mov", 36105).duration = 4;
    const SessionResult result = q.make().run();
    EXPECT_TRUE(q.recorder.logged("Video tracks, steadiest first: Joined (9 s), Single (6 s)"));
    ASSERT_EQ(result.videoTracks.size(), 2u);
    EXPECT_EQ(result.videoTracks[0].name, "Joined");
}

TEST(Tracks, SteadiestCameraFirst)
{
    QuickSession q;
    q.addAudio("A/T001.WAV", kClock);
    q.addCamera("Short", {"S1.mov", "S2.mov"});
    q.addCamera("Long", {"L1.mov"});
    q.addCamera("Empty", {"E1.mov"});
    q.addCamera("AlsoShort", {"T1.mov", "T2.mov"});
    q.matched("Short/S1.mov", 36000).duration = 10;
    q.matched("Short/S2.mov", 36100).duration = 10;
    q.matched("Long/L1.mov", 36000).duration = 125;
    q.row("Empty/E1.mov").status = ClipResult::Status::noMatch;
    q.matched("AlsoShort/T1.mov", 36200).duration = 10;
    q.matched("AlsoShort/T2.mov", 36300).duration = 10;
    SessionSync& sync = q.make();
    const SessionResult result = sync.run();
    EXPECT_TRUE(q.recorder.logged(
        "Video tracks, steadiest first: Long (2 min), Short (10 s), AlsoShort (10 s), Empty (no clips)"));
    std::vector<std::string> names;
    for (const auto& t : result.videoTracks)
        names.push_back(t.name);
    EXPECT_EQ(names, (std::vector<std::string>{"Long", "Short", "AlsoShort", "Empty"}));
    EXPECT_TRUE(result.videoTracks[3].clips.empty());
    // The clip list keeps camera order and the unplaced clip without a track.
    EXPECT_EQ(result.clips[0].url.filename(), "S1.mov");
    EXPECT_EQ(result.clips[0].track, "Short");
    EXPECT_EQ(result.clips[3].track, "");

    QuickSession off;
    off.addAudio("A/T001.WAV", kClock);
    off.addCamera("Short", {"S1.mov"});
    off.addCamera("Long", {"L1.mov"});
    off.matched("Short/S1.mov", 36000).duration = 10;
    off.matched("Long/L1.mov", 36000).duration = 125;
    SessionSync& kept = off.make();
    kept.steadyFirst = false;
    const SessionResult inOrder = kept.run();
    EXPECT_EQ(inOrder.videoTracks[0].name, "Short");
    EXPECT_TRUE(off.recorder.linesStarting("Video tracks").empty());
}

} // namespace
} // namespace kn
