// The final decision on a real master timeline: timecode at the placement,
// the master offset, the drop-frame choice and the placement notes.

#include <gtest/gtest.h>

#include "core/matching/Engine.h"
#include "support/TempDir.h"
#include "support/WavWriter.h"

namespace kn {
namespace {

// A 10 s recorder file starting at 10:00:00:00 with its rate stated in iXML.
std::filesystem::path writeMaster(const test::TempDir& dir, const std::string& rate, const std::string& flag)
{
    test::WavDescription d;
    d.frames = 48000 * 10;
    d.sample = test::whiteNoise(0.1);
    test::BextInfo bext;
    bext.originationDate = "2026-03-14";
    bext.originationTime = "10:00:00";
    // The BWF time reference counts samples since midnight, so 10:00:00 is 36000 s times 48000, or
    // 1728000000, and it agrees with the origination time above.
    bext.timeReference = uint64_t(36000) * 48000;
    d.bext = bext;
    test::IxmlInfo ixml;
    ixml.timecodeRate = rate;
    ixml.timecodeFlag = flag;
    d.ixml = ixml;
    // The flag keeps the names of differing masters apart, and the name without its extension is
    // what a matched row reports as its master, as in T1_NDF.
    auto path = dir / ("T1_" + flag + ".wav");
    test::writeWav(path, d);
    return path;
}

// Calls the final decision directly, with no waveform search: the caller picks the position, in
// samples at 8000 Hz from the master's start and negative before it, and the confidence. The
// clip's path is never created on disk.
ClipResult decide(Engine& engine, const FrameRate& clipRate, double videoPos, double confidence = 0.97)
{
    ClipResult row(std::filesystem::path("/shoot/CamA/A001.mp4"));
    row.rate = clipRate;
    row.confidence = confidence;
    engine.finishClip(row, 0, std::nullopt, clipRate, videoPos, 5, "", "");
    return row;
}

const FrameRate r25{25, 1}, r2997{30000, 1001};

TEST(EngineFinishClip, MasterOffsetCountsMasterFrames)
{
    test::TempDir dir;
    Engine engine(StampSettings{});
    engine.loadMasters({writeMaster(dir, "25/1", "NDF")}, r25);
    ASSERT_EQ(engine.timeline.segments.size(), 1u);
    // Set after the master is loaded, because the offset is applied when a clip is decided.
    engine.settings.masterOffsetFrames = 10;

    // 2 s into the master (16000 samples at 8000 Hz, decimation 6).
    ClipResult row = decide(engine, r2997, 16000);
    EXPECT_EQ(row.status, ClipResult::Status::matched);
    EXPECT_TRUE(row.selected);
    EXPECT_EQ(row.master, "T1_NDF");
    EXPECT_DOUBLE_EQ(*row.offsetInMaster, 2.0);
    // The label is that of the matched sound itself, 36000 + 2, without the master offset; only
    // the proposed timecode carries the extra 0.4 s.
    EXPECT_DOUBLE_EQ(*row.matchedLabel, 36002);
    EXPECT_EQ(row.tcSource, "Embedded TC");
    // 10 frames of the 25 fps master are 0.4 s, then counted at the clip's rate.
    EXPECT_EQ(row.proposed, (Timecode{Timecode::framesFromLabelSeconds(r2997, false, 36002.4), r2997, false}));
    // 0.4 s is 12 frames at a nominal 30 per second; taking the offset as 10 frames of the clip
    // would end in :10 instead.
    EXPECT_EQ(row.proposed->description(), "10:00:02:12");
    EXPECT_TRUE(row.note.empty()) << row.note;
}

TEST(EngineFinishClip, DropFrameChoice)
{
    test::TempDir dir;
    Engine engine(StampSettings{});
    engine.loadMasters({writeMaster(dir, "30000/1001", "DF")}, r2997);
    using Mode = StampSettings::DropFrameMode;
    struct Case {
        Mode mode;
        FrameRate clip;
        bool dropFrame;
    };
    // Drop-frame counting applies only to the 29.97 clip here, so the 25 fps one stays non-drop
    // even when the mode asks for drop.
    const Case cases[] = {
        {Mode::followMaster, r25, false}, {Mode::followMaster, r2997, true}, {Mode::nonDrop, r2997, false},
        {Mode::drop, r25, false},         {Mode::drop, r2997, true},
    };
    for (const auto& c : cases) {
        engine.settings.dropFrame = c.mode;
        ClipResult row = decide(engine, c.clip, 16000);
        EXPECT_EQ(row.proposed->dropFrame, c.dropFrame) << int(c.mode) << " " << c.clip.description();
        EXPECT_EQ(row.proposed->rate, c.clip);
    }
}

TEST(EngineFinishClip, PlacementOutsideTheMaster)
{
    test::TempDir dir;
    Engine engine(StampSettings{});
    engine.loadMasters({writeMaster(dir, "25/1", "NDF")}, r25);

    ClipResult early = decide(engine, r25, -1.5 * 8000);
    EXPECT_EQ(early.note, "Camera rolled 1.5 s before the master audio started");
    EXPECT_DOUBLE_EQ(*early.offsetInMaster, -1.5);
    // 1.5 s before 10:00:00:00 is 09:59:58 and a half second, 12.5 frames at 25 fps, which rounds
    // up to 13.
    EXPECT_EQ(early.proposed->description(), "09:59:58:13");

    // 5 s of sound from 6 s on ends 1 s after the 10 s master.
    ClipResult late = decide(engine, r25, 6 * 8000);
    EXPECT_EQ(late.note, "Camera kept rolling after the master audio stopped");

    // The sound lies from 2 to 7 s, inside the master, so the confidence just below 60% is the one
    // reason for a note.
    ClipResult weak = decide(engine, r25, 16000, 0.59);
    EXPECT_EQ(weak.status, ClipResult::Status::low);
    EXPECT_FALSE(weak.selected);
    EXPECT_EQ(weak.note, "Waveform match too weak to trust (59% < 60% needed)");
    EXPECT_TRUE(weak.proposed) << "a low-confidence clip still shows where it would go";
}

} // namespace
} // namespace kn
