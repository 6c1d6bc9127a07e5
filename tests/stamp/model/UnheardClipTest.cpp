// The stamp workflow with a camera clip whose sound the recorder never heard
// among clips it did: that clip is neither ticked nor written, the others are
// stamped and read back.

#include <gtest/gtest.h>

#include "ModelHarness.h"
#include "core/stamp/TimecodeWriter.h"
#include "support/MovieFixtures.h"
#include "support/Process.h"

namespace kn {
namespace {

namespace fs = std::filesystem;
using test::ModelHarness;
using test::rowNamed;
using Phase = AppModel::Phase;
using Status = ClipResult::Status;

// A recorder of 75.7 s (2 channels, BWF 10:00:00:00) that stops
// mid-sentence, three clips it heard (the last up to its final frame) and one
// of the same voices saying other words, whose best hit hangs past the
// recorder's end. Made once per program run.
const test::SessionShoot& shoot()
{
    struct Holder {
        test::TempDir dir;
        test::SessionShoot shoot;
        Holder()
        {
            test::SessionShootOptions o;
            o.seed = 7;
            o.programSeconds = 75.7;
            o.otherSeconds = 14;
            o.dayStart = 36000;
            test::SessionRecorderSpec sound;
            sound.name = "Sound";
            sound.from = 0;
            sound.to = 75.7;
            sound.tracks = {test::RecorderTrack::boom, test::RecorderTrack::lav};
            sound.trackNames = {"Boom", "Lav"};
            sound.timecodeError = 0;
            o.recorders = {sound};
            using K = test::SessionClipKind;
            const FrameRate r25{25, 1}, r2398{24000, 1001};
            o.clips = {
                {"CamA", "A001.mov", K::normal, r25, 5, 10, std::nullopt},
                {"CamA", "A002.mp4", K::normal, r2398, 40, 8, std::nullopt},
                {"CamA", "A003.mov", K::normal, r25, 69, 6.7, std::nullopt},
                {"CamB", "B001.mp4", K::notInMaster, r2398, 0, 7.6, std::nullopt, false, 0, 6.0},
            };
            shoot = test::generateSessionShoot(dir.path() / "shoot", o);
        }
    };
    static Holder holder;
    return holder.shoot;
}

TEST(UnheardClip, IsNeitherTickedNorWrittenWhileTheOthersAreStamped)
{
    const test::SessionShoot& s = shoot();
    test::TempDir dir;
    std::vector<fs::path> originals;
    for (const auto& clip : s.clips)
        originals.push_back(clip.path);
    const std::vector<fs::path> files = test::copyClips(dir.path(), originals);
    const fs::path stranger = files.back();
    const std::string strangerHash = test::sha256(stranger);

    ModelHarness h;
    AppModel& m = h.model();
    m.add({s.recorders.front().path}, true);
    m.add(files, false);
    ASSERT_TRUE(test::waitUntilSettled(m, 1));
    ASSERT_EQ(m.clips().size(), 4u);
    m.analyze();
    ASSERT_TRUE(test::waitUntil([&] { return m.phase() == Phase::analyzed; }));

    const ClipResult* unheard = rowNamed(m, "B001.mp4");
    ASSERT_TRUE(unheard);
    EXPECT_NE(unheard->status, Status::matched) << unheard->note;
    EXPECT_FALSE(unheard->selected) << "ticked for stamping: " << unheard->note;
    EXPECT_LT(unheard->confidence, m.settings().threshold);
    EXPECT_EQ(m.readyClips(), 3);
    // Nor can the user tick it.
    m.toggleSelected(stranger);
    m.selectAllReady(true);
    EXPECT_FALSE(rowNamed(m, "B001.mp4")->selected);

    m.stamp();
    ASSERT_TRUE(test::waitUntil([&] { return m.phase() == Phase::done; }));
    EXPECT_EQ(test::countLines(m, QStringLiteral("Stamping finished: 3 of 3 written and verified")), 1u);
    for (size_t i = 0; i < 3; ++i) {
        const test::ShootClip& clip = s.clips[i];
        SCOPED_TRACE(clip.name);
        const ClipResult* row = rowNamed(m, clip.name);
        ASSERT_TRUE(row);
        EXPECT_EQ(row->status, Status::stamped) << row->note;
        EXPECT_EQ(row->verified, true);
        EXPECT_EQ(row->proposed, clip.trueStart);
        EXPECT_EQ(test::ffprobeTimecode(files[i]), clip.trueStart->description());
    }
    EXPECT_EQ(test::sha256(stranger), strangerHash);
    EXPECT_EQ(TimecodeWriter::loadJournal().count(stranger.string()), 0u);
    EXPECT_NE(rowNamed(m, "B001.mp4")->status, Status::stamped);
}

} // namespace
} // namespace kn
