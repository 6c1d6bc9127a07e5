// Matching on masters where the same sound comes back (music played back on
// set in every take): the clip's own unique sound decides, and only a clip
// with nothing but the repeated sound is left in doubt.

#include <gtest/gtest.h>


#include "core/matching/Engine.h"
#include "support/ProbedClips.h"
#include "support/ShootGenerator.h"
#include "support/TempDir.h"

namespace kn {
namespace {

using test::ClipRequest;
using test::Shoot;
using Status = ClipResult::Status;

struct Analysed {
    Shoot shoot;
    std::vector<ClipResult> results;

    const ClipResult& row(const std::string& name) const
    {
        for (const auto& r : results)
            if (r.id.filename() == name)
                return r;
        throw std::runtime_error("no row " + name);
    }
};

// Takes of 100 s: 40 s of lines, then the same 60 s of music.
Analysed analyse(const test::TempDir& dir, int takes, std::vector<ClipRequest> clips)
{
    test::ShootOptions o;
    o.playbackTakes = takes;
    o.takeSeconds = 100;
    o.playbackSeconds = 60;
    o.clipsAt = std::move(clips);
    Analysed a;
    a.shoot = test::generateShoot(dir.path() / "shoot", o);

    const std::vector<ClipResult> ordered = test::probeInOrder(a.shoot.clips, 1);
    auto engine = Engine::init(StampSettings{});
    engine->loadMasters({a.shoot.master}, FrameRate{25, 1});
    a.results = engine->run(ordered);
    return a;
}

void expectPlaced(const Analysed& a, const std::string& name)
{
    SCOPED_TRACE(name);
    const ClipResult& r = a.row(name);
    EXPECT_EQ(r.status, Status::matched) << r.note << " (" << r.confidence << ")";
    EXPECT_GE(r.confidence, 0.9);
    EXPECT_EQ(r.note.find("Two different placements fit equally well"), std::string::npos) << r.note;
    ASSERT_TRUE(r.proposed);
    EXPECT_EQ(*r.proposed, *a.shoot.clip(name).trueStart)
        << r.proposed->description() << " vs " << a.shoot.clip(name).trueStart->description();
}

// Nothing but sound the master holds several times: that doubt is real, and
// the clip must never be placed at one of the copies as if it were sure,
// however short it is.
void expectInDoubt(const Analysed& a, const std::string& name)
{
    SCOPED_TRACE(name);
    const ClipResult& r = a.row(name);
    EXPECT_EQ(r.status, Status::low) << r.note << " (" << r.confidence << ")";
    EXPECT_LT(r.confidence, 0.6);
    EXPECT_FALSE(r.selected);
}

// A clip whose lines run into the playback is placed by its lines: weak hits
// of its lines' window a take away, joined by the playback's copies in that
// take, are no rival placement.
TEST(EngineRepeatedSound, LinesRunningIntoThePlaybackPlaceTheClip)
{
    test::TempDir dir;
    const Analysed a = analyse(dir, 3,
                               {{"Lines2.mp4", 70, 118}, // take 2: 22 s of lines, then 48 s of music
                                {"Lines2b.mp4", 70, 122},
                                {"Lines3.mp4", 45, 225},
                                {"Music2.mp4", 55, 140},
                                {"Music2b.mp4", 40, 150},
                                {"Music2c.mp4", 40, 160},
                                {"Short2.mp4", 3, 150},
                                {"Short2b.mp4", 2.4, 171.5}});
    expectPlaced(a, "Lines2.mp4");
    expectPlaced(a, "Lines2b.mp4");
    expectPlaced(a, "Lines3.mp4");
    expectInDoubt(a, "Music2.mp4");
    expectInDoubt(a, "Music2b.mp4");
    expectInDoubt(a, "Music2c.mp4");
    // Too short for the targeted checks, and the parts of its sound find
    // every copy of the music as well as the one its window chose.
    expectInDoubt(a, "Short2.mp4");
    expectInDoubt(a, "Short2b.mp4");
}

TEST(EngineRepeatedSound, TenTakesOfTheSamePlayback)
{
    test::TempDir dir;
    const Analysed a = analyse(dir, 10, {{"Lines4.mp4", 60, 315}, {"Lines9.mp4", 50, 825}, {"Music5.mp4", 40, 460}});
    expectPlaced(a, "Lines4.mp4");
    expectPlaced(a, "Lines9.mp4");
    expectInDoubt(a, "Music5.mp4");
}

} // namespace
} // namespace kn
