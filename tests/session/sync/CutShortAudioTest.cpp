// Audio files whose data chunk says more than they hold: a file cut short
// (a copy interrupted) against one whose size field is damaged, as the
// result, the log, the notes of clips and the report say them.

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

#include "session/resolve/TimelineReport.h"
#include "support/WavWriter.h"
#include "QuickSession.h"

namespace kn {
namespace {

using test::QuickSession;

// 2 s of 16-bit mono at 48 kHz with a BWF time reference of 10:00:00 and
// iXML at 25 fps, whose data size says `declaredBytes`: in an RF64 ds64
// chunk, or, when it fits, in a plain RIFF data chunk.
std::filesystem::path writeClaiming(const std::filesystem::path& path, uint64_t declaredBytes)
{
    test::WavDescription d;
    d.container = declaredBytes > 0xFFFFFFFFu ? test::WavContainer::RF64 : test::WavContainer::RIFF;
    d.bitsPerSample = 16;
    d.frames = 2 * 48000;
    d.sample = test::whiteNoise(0.3);
    test::BextInfo bext;
    bext.originationDate = "2026-03-14";
    bext.originationTime = "10:00:00";
    bext.timeReference = 36000ull * 48000;
    d.bext = bext;
    test::IxmlInfo ixml;
    ixml.timecodeRate = "25/1";
    ixml.timecodeFlag = "NDF";
    d.ixml = ixml;
    test::WavLayout layout = test::WavLayout::from(d);
    if (d.container == test::WavContainer::RF64)
        layout.ds64DataSize = declaredBytes;
    else
        layout.find("data")->declaredSize = static_cast<uint32_t>(declaredBytes);
    std::filesystem::create_directories(path.parent_path());
    layout.write(path);
    return path;
}

TEST(CutShortAudio, ASizePastSixteenTebibytesIsDamagedNotCutShort)
{
    struct Case {
        const char* what;
        uint64_t declaredBytes;
        bool damaged;
        const char* note;
    };
    const uint64_t most = uint64_t(1) << 44;
    const Case cases[] = {
        {"twice what it holds", 4 * 48000 * 2, false,
         "cut short, 2.0 s of its 4.0 s of sound are missing; the 2.0 s it holds are used"},
        {"all a RIFF size can say", 0xFFFFFFFEu, false,
         "cut short, 12 h 25 min of its 12 h 25 min of sound are missing; the 2.0 s it holds are used"},
        {"16 TiB", most, false,
         "cut short, 50903 h 18 min of its 50903 h 18 min of sound are missing; the 2.0 s it holds are used"},
        {"a frame over 16 TiB", most + 2, true,
         "size damaged, its data chunk claims over 16 TiB of sound; the 2.0 s it holds are used"},
        {"2^63 - 1", uint64_t(std::numeric_limits<int64_t>::max()), true,
         "size damaged, its data chunk claims over 16 TiB of sound; the 2.0 s it holds are used"},
        {"2^64 - 1", std::numeric_limits<uint64_t>::max(), true,
         "size damaged, its data chunk claims over 16 TiB of sound; the 2.0 s it holds are used"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        test::TempDir dir;
        const auto file = WAVFile::open(writeClaiming(dir / "T001.WAV", c.declaredBytes));
        ASSERT_EQ(file->frameCount(), 2 * 48000);
        const SessionResult::CutShortAudio audio = SessionResult::CutShortAudio::of(*file);
        EXPECT_DOUBLE_EQ(audio.seconds, 2);
        EXPECT_EQ(audio.sizeDamaged, c.damaged);
        EXPECT_EQ(audio.note(), c.note);
        EXPECT_EQ(audio.label(), c.damaged ? "Size damaged" : "Cut short");
        EXPECT_EQ(audio.detail(), c.damaged ? "Its data chunk claims over 16 TiB of sound; the 2.0 s it holds are used"
                                            : std::string(c.note).substr(std::string("cut short, ").size()));
    }
}

TEST(CutShortAudio, ADamagedSizeIsSaidAlikeInTheLogTheNotesAndTheReport)
{
    // The clock's RF64 ds64 claims 2^63 - 1 bytes; it holds 2 s from
    // 10:00:00. C1's LTC lies 10 s past what it holds: no sound is known to
    // be missing there. C2 has nothing to say where its sound was.
    QuickSession q;
    const auto clock =
        writeClaiming(q.dir / "A/T001.WAV", uint64_t(std::numeric_limits<int64_t>::max()));
    q.masters.push_back(test::sessionMaster(clock));
    q.addCamera("Cam", {"C1.mov", "C2.mov", "C3.mov"});
    const std::string engine = "Only one audio window found this place, too faintly to trust";
    for (const char* name : {"Cam/C1.mov", "Cam/C2.mov"}) {
        ClipResult& r = q.row(name);
        r.status = ClipResult::Status::low;
        r.note = engine;
        r.duration = 5;
    }
    q.row("Cam/C1.mov").ltcSeconds = 36012;
    q.matched("Cam/C3.mov", 36000.5).duration = 1;
    const SessionResult result = q.make().run();

    const std::string note = "size damaged, its data chunk claims over 16 TiB of sound; the 2.0 s it holds are used";
    ASSERT_EQ(result.cutShortAudio.size(), 1u);
    EXPECT_TRUE(result.cutShortAudio[0].sizeDamaged);
    EXPECT_EQ(result.cutShortAudio[0].note(), note);
    EXPECT_TRUE(q.recorder.logged("T001.WAV: " + note));
    EXPECT_TRUE(q.recorder.linesStarting("T001.WAV: cut short").empty());

    // What it holds is used.
    ASSERT_FALSE(result.audio.empty());
    EXPECT_EQ(result.audio.front().recordFrame, 36000 * 25);
    ASSERT_TRUE(result.clips.at(2).recordFrame);
    EXPECT_EQ(*result.clips.at(2).recordFrame, 36000 * 25 + 13);
    EXPECT_EQ(result.clips.at(2).note, "");

    EXPECT_EQ(result.clips.at(0).note, "No waveform match \u00b7 " + engine + " \u00b7 placed by LTC");
    EXPECT_FALSE(result.clips.at(1).recordFrame);
    EXPECT_EQ(result.clips.at(1).note,
              engine + " \u00b7 T001.WAV of the master audio has a damaged size field and holds 2.0 s of sound");

    SessionCamera cam;
    cam.name = "Cam";
    const std::string report = timelineReport(result, {cam});
    EXPECT_NE(report.find("\n\nAUDIO CUT SHORT\n  T001.WAV: " + note + "\n"), std::string::npos)
        << report;
    EXPECT_NE(report.find("\n  Cam / C2.mov: " + result.clips.at(1).note + "\n"), std::string::npos) << report;
    EXPECT_EQ(report.find(" h "), std::string::npos) << report;
}

} // namespace
} // namespace kn
