// The end of the placement: camera sound, then the sample-accurate pass when
// it is switched on and the run was not cancelled, then the finish.

#include <gtest/gtest.h>

#include "QuickSession.h"

namespace kn {
namespace {

using test::QuickSession;
using test::TestWav;

// A placement whose matches are given in advance, so a run goes straight to what follows them. The
// master lasts 20 s from second 36000, and the 10 s lavalier at 36004 ends at 36014, well inside
// it. The lavalier gets no reference of its own, so its position comes from the given match.
struct HandOff {
    QuickSession q;
    HandOff()
    {
        q.addAudio("A/T001.WAV",
                   TestWav().withFrames(20 * 48000).withReference(36000ull * 48000).withTimecodeRate("25/1"));
        q.addAudio("Lav/LAV.WAV", TestWav().withFrames(10 * 48000));
        q.matched("Lav/LAV.WAV", 36004);
        q.addCamera("Cam", {"C1.mov"});
        q.matched("Cam/C1.mov", 36002);
        q.cameras[0].audioTrack = true;
    }
    // Both camera sound lookups are replaced before the run: no source is excluded, and every path
    // reports the same single source.
    SessionSync& make(bool kestrelon)
    {
        SessionSync& sync = q.make();
        sync.kestrelon = kestrelon;
        sync.seams.cameraSound.excludedSource = [](const std::filesystem::path&) { return std::nullopt; };
        sync.seams.cameraSound.sources = [](const std::filesystem::path&) {
            return std::vector<CameraAudio::Source>{{0, 0}};
        };
        return sync;
    }
    // One matching note is enough, and an empty result counts as no mention.
    static bool mentionsThePass(const SessionResult& r)
    {
        for (const auto& a : r.audio)
            if (a.note.find("Sample-accurate") != std::string::npos)
                return true;
        return false;
    }
};

TEST(HandOff, TheSampleAccuratePassRunsOnlyWhenSwitchedOn)
{
    HandOff off;
    const SessionResult plain = off.make(false).run();
    EXPECT_FALSE(HandOff::mentionsThePass(plain));

    HandOff on;
    const SessionResult refined = on.make(true).run();
    // The clock is never measured; the lavalier (silent here) is measured and left as placed.
    ASSERT_EQ(refined.audio.size(), 3u);
    EXPECT_EQ(refined.audio[0].note, "");
    EXPECT_EQ(refined.audio[1].note,
              "Sample-accurate: not enough clear shared sound with the master to improve it, left as placed");
    const auto progress = on.q.recorder.progress();
    // The text is compared by its beginning only, so the total after "of" stays open, while the
    // fraction must be exactly 0.95.
    EXPECT_NE(
        std::find_if(progress.begin(), progress.end(),
                     [](const auto& p) { return p.first.rfind("Sample-accurate 1 of ", 0) == 0 && p.second == 0.95; }),
        progress.end());
    EXPECT_EQ(progress.back(), (std::pair<std::string, double>{"Done", 1.0}));
}

TEST(HandOff, ACancelDuringCameraSoundSkipsThePassAndStillFinishes)
{
    HandOff h;
    SessionSync& sync = h.make(true);
    // The wrapper below calls this copy. Calling the seam itself from inside its own replacement
    // would recurse without end.
    auto sources = sync.seams.cameraSound.sources;
    sync.seams.cameraSound.sources = [&](const std::filesystem::path& url) {
        // Cancelling from within the lookup places the cancel in the middle of the camera sound
        // step, after the run has begun and before the sample-accurate pass, which is switched on
        // here and would otherwise run.
        sync.cancel();
        return sources(url);
    };
    const SessionResult r = sync.run();
    EXPECT_FALSE(HandOff::mentionsThePass(r));
    ASSERT_EQ(r.audio.size(), 3u);
    // The camera sound under way when the cancel arrives still ends up in the result.
    EXPECT_EQ(r.audio[2].method, "Camera sound (Waveform)");
    EXPECT_EQ(h.q.recorder.progress().back(), (std::pair<std::string, double>{"Done", 1.0}));
    EXPECT_FALSE(std::filesystem::exists(sync.state().mixFolder));
}

} // namespace
} // namespace kn
