// How the master recordings lie around a clip: two recorders rolling
// together, each holding the moment a short clip was shot at the same
// timecode; and a recorder that rolled later and stopped sooner than the
// camera, beside takes of its own shorter than half the clip's window.

#include <gtest/gtest.h>

#include <algorithm>

#include "core/matching/Engine.h"
#include "support/ProbedClips.h"
#include "support/ShootGenerator.h"
#include "support/TempDir.h"

namespace kn::engine_recorders {
namespace {

using Status = ClipResult::Status;

const std::string kConfirmedByParts = "Confirmed by both parts of its sound";

struct Shoot {
    test::TempDir dir;
    test::SessionShoot shoot;
    std::vector<ClipResult> probed; // in the shoot's clip order
};

// The program (36 s of speech, seed 31) and who heard it:
//   RecA/A001.WAV   0 - 17 s  } two recorders on one clock, rolling
//   RecB/B001.WAV   1 - 18 s  } together from 1 s on
//   RecC/C001.WAV  20 - 26 s, C002.WAV 29 - 31 s, C003.WAV 33 - 35 s: takes
//                   of a third recorder, the last two shorter than half a
//                   9 s window
// The clips: S1-S4, inserts of 2.4 to 3.6 s from 2 to 15.8 s, which both
// RecA and RecB heard, from 20 down to -6 dB over the camera's hiss; W1, 9 s
// from 18.48 s, whose middle 6 s are C001.WAV.
std::unique_ptr<Shoot> makeShoot()
{
    auto made = std::make_unique<Shoot>();
    test::SessionShootOptions o;
    o.seed = 31;
    o.programSeconds = 36;
    auto take = [](const std::string& file, double from, double to) {
        test::SessionRecorderSpec r = test::SessionRecorderSpec::boomAndLav(file, from, to);
        r.folder = "RecC";
        r.fileName = file;
        return r;
    };
    test::SessionRecorderSpec a = test::SessionRecorderSpec::boomAndLav("RecA", 0, 17);
    a.fileName = "A001.WAV";
    test::SessionRecorderSpec b = test::SessionRecorderSpec::boomAndLav("RecB", 1, 18);
    b.fileName = "B001.WAV";
    o.recorders = {a, b, take("C001.WAV", 20, 26), take("C002.WAV", 29, 31), take("C003.WAV", 33, 35)};
    auto clip = [](const std::string& name, FrameRate rate, double from, double seconds, double snr) {
        test::SessionClipSpec c;
        c.camera = "CamA";
        c.name = name;
        c.rate = rate;
        c.from = from;
        c.seconds = seconds;
        c.snrDb = snr;
        return c;
    };
    // On whole frames of every rate, so that one start is right.
    o.clips = {clip("S1.mp4", {25, 1}, 2, 2.4, 20), clip("S2.mov", {24000, 1001}, 5, 3.6, 6),
               clip("S3.mp4", {30000, 1001}, 9, 3.0, 0), clip("S4.mov", {25, 1}, 13, 2.8, -6),
               clip("W1.mp4", {25, 1}, 18.48, 9, 24)};
    made->shoot = test::generateSessionShoot(made->dir.path() / "shoot", o);
    made->probed = test::probeInOrder(made->shoot.clips, 4);
    return made;
}

const Shoot& shoot()
{
    static std::unique_ptr<Shoot> made = makeShoot();
    return *made;
}

struct Analysis {
    std::vector<ClipResult> rows; // in the order of the names asked for
    std::shared_ptr<Engine> engine;
};

// The clips named, analysed against these recordings as the master audio.
Analysis analyse(const std::vector<std::string>& recorders, const std::vector<std::string>& clips,
                 const StampSettings& settings = {})
{
    const Shoot& s = shoot();
    std::vector<ClipResult> rows;
    for (const std::string& name : clips) {
        const auto at = std::find_if(s.shoot.clips.begin(), s.shoot.clips.end(),
                                     [&](const test::ShootClip& c) { return c.name == name; });
        rows.push_back(s.probed.at(size_t(at - s.shoot.clips.begin())));
    }
    std::vector<std::filesystem::path> paths;
    for (const std::string& r : recorders)
        paths.push_back(s.shoot.recorder(r).path);
    Analysis a;
    a.engine = Engine::init(settings);
    a.engine->loadMasters(paths, FrameRate{25, 1});
    a.rows = a.engine->run(rows);
    return a;
}

// Two recorders hold every insert's moment at one timecode: its window finds
// both, each the other's rival, so it stands out from neither. Its sound's
// parts confirm the place, and the other recorder's copy of the same moment
// is no second place they would confirm as well: the insert is Ready at its
// place, as sure as two agreeing targeted probes make a longer clip, and so
// stays Ready at a threshold that high.
TEST(EngineRecorders, AShortClipTwoRecordersHeardTogetherIsConfirmedByItsParts)
{
    StampSettings settings;
    settings.threshold = Engine::kPartsConfidence;
    const std::vector<std::string> inserts = {"S1.mp4", "S2.mov", "S3.mp4", "S4.mov"};
    const Analysis a = analyse({"RecA", "RecB"}, inserts, settings);
    ASSERT_EQ(a.engine->timeline.segments.size(), 2u);
    for (size_t i = 0; i < inserts.size(); ++i) {
        SCOPED_TRACE(inserts[i]);
        const ClipResult& r = a.rows[i];
        const test::ShootClip& truth = shoot().shoot.clip(inserts[i]);
        EXPECT_EQ(r.status, Status::matched) << r.note << " (" << r.confidence << ", psr " << r.psr << ")";
        EXPECT_TRUE(r.selected);
        EXPECT_EQ(r.proposed, truth.trueStart) << (r.proposed ? r.proposed->description() : "no proposal");
        EXPECT_EQ(r.note, kConfirmedByParts);
        EXPECT_EQ(r.agreeing, 1);
        const double own = std::clamp(r.psr - 1.15, 0.0, 1.0);
        EXPECT_DOUBLE_EQ(r.confidence, std::max(Engine::kPartsConfidence, own));
        // The other recorder's copy is as strong a hit as the place itself:
        // the window's own confidence would be far too low.
        EXPECT_LT(own, Engine::kPartsConfidence);
    }
}

// A recorder that rolled 1.5 s after the camera and stopped as much before it:
// its file of 6 s is shorter than the clip's one window of 9 s but holds
// more than half of it, so the window's search must look there; its takes of
// 2 s, shorter than half the window, could hold no place the window keeps,
// so the search leaves them out and correlates the one block of C001.WAV.
TEST(EngineRecorders, AMasterShorterThanTheWindowIsSearchedAndShorterTakesAreNot)
{
    const Analysis a = analyse({"C001.WAV", "C002.WAV", "C003.WAV"}, {"W1.mp4"});
    ASSERT_EQ(a.engine->timeline.segments.size(), 3u);
    ASSERT_EQ(a.engine->index->blocks().size(), 3u);
    const ClipResult& r = a.rows.front();
    EXPECT_EQ(r.status, Status::matched) << r.note;
    EXPECT_EQ(r.proposed, shoot().shoot.clip("W1.mp4").trueStart);
    EXPECT_EQ(r.master, a.engine->timeline.segments.front()->displayName());
    EXPECT_EQ(r.note, "Camera rolled 1.5 s before the master audio started · "
                      "Camera kept rolling after the master audio stopped");
    EXPECT_EQ(a.engine->index->correlatedBlocks(), 1);
}

} // namespace
} // namespace kn::engine_recorders
