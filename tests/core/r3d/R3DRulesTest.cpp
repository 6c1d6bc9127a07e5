// The RED clip rules that need no SDK: timecode texts, split clips, camera folders.
#include <filesystem>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "core/r3d/R3DFile.h"
#include "support/Process.h"
#include "support/TempDir.h"

using kn::FrameRate;
using kn::Timecode;
namespace fs = std::filesystem;

namespace {

// The parse result is dereferenced unchecked, so pass only texts that are valid at the given rate.
int64_t parsed(const char* text, FrameRate rate, bool drop) { return Timecode::parse(text, rate, drop)->frames; }

// The text is counted in frames of the base, then scaled by how many clip frames fit in one base
// frame. Expected values are built the same way from plain parses, except where a literal pins the
// number itself.
TEST(R3DTimecode, TextToFrames)
{
    const FrameRate r2997{30000, 1001}, r5994{60000, 1001}, r25{25, 1}, r50{50, 1}, r23976{24000, 1001},
        r120{120, 1}, r30{30, 1};
    // The SDK reports its base in single precision.
    const double base2997 = static_cast<double>(29.97f);
    // The clip's own rate and the rate the text counts in are separate; they differ when one
    // timecode covers several frames.
    struct Case {
        const char* name;
        const char* text;
        FrameRate rate;
        // Frames per second the text counts in; 0 falls back to the clip's rate.
        double base;
        // Given at the clip's rate, not the base's; nullopt when the text is refused.
        std::optional<Timecode> want;
    };
    // At base 30, 00:00:01:02 is 32 frames, so a 120 fps clip gets 4 * 32 = 128. A dot as the last
    // separator adds one after doubling: 10:00:00.12 at 25 is 900012, giving 1800025 at 50. Drop
    // counting skips 2 numbers in 54 minutes of the hour, hence 108000 - 108 = 107892. Frame 40 is
    // refused at base 25 although the clip runs at 50. The tiny base expects a factor of 1000000
    // rather than an overflowing quotient.
    const Case cases[] = {
        {"empty", "", r25, 25, std::nullopt},
        {"plain", "10:00:00:12", r25, 25, Timecode{parsed("10:00:00:12", r25, false), r25, false}},
        {"base 0 parses at the clip's rate", "10:00:00:12", r50, 0,
         Timecode{parsed("10:00:00:12", r50, false), r50, false}},
        {"50 over 25 doubles", "10:00:00:12", r50, 25, Timecode{2 * parsed("10:00:00:12", r25, false), r50, false}},
        {"59.94 drop doubles", "10:00:00;12", r5994, base2997,
         Timecode{2 * parsed("10:00:00;12", r2997, true), r5994, true}},
        {"second of a pair", "10:00:00.12", r5994, base2997,
         Timecode{2 * parsed("10:00:00:12", r2997, false) + 1, r5994, false}},
        {"dots only mark the pair too", "10.00.00.12", r50, 25,
         Timecode{2 * parsed("10:00:00:12", r25, false) + 1, r50, false}},
        {"dot before the last colon", "10:00.00:12", r50, 25,
         Timecode{2 * parsed("10:00:00:12", r25, false), r50, false}},
        {"23.976 semicolon is non-drop", "10:00:00;12", r23976, 23.976,
         Timecode{parsed("10:00:00:12", r23976, false), r23976, false}},
        {"25 semicolon is non-drop", "10:00:00;12", r25, 25, Timecode{parsed("10:00:00:12", r25, false), r25, false}},
        {"29.97 drop", "01:00:00;00", r2997, base2997, Timecode{107892, r2997, true}},
        {"29.97 colon is non-drop", "01:00:00:00", r2997, base2997, Timecode{108000, r2997, false}},
        {"120 over 30 quadruples", "00:00:01:02", r120, 30, Timecode{4 * 32, r120, false}},
        {"base above the rate", "00:00:01:02", r30, 1000, Timecode{32, r30, false}},
        {"frames beyond the base", "10:00:00:40", r50, 25, std::nullopt},
        {"not a timecode", "10:00:00", r25, 25, std::nullopt},
        {"text", "abc", r25, 25, std::nullopt},
        {"tiny base", "00:00:00:01", r25, 1e-30, Timecode{1000000, r25, false}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(kn::r3dTimecodeFrames(c.text, c.rate, c.base), c.want) << c.name;
}

// A part counts as a continuation only when its number is above 001 and the matching 001 file lies
// beside it.
TEST(R3DSpannedClips, Continuations)
{
    kn::test::TempDir dir;
    // The files are empty, so names and presence alone must decide.
    for (const char* name : {"A001_C001_0101AB_001.R3D", "A001_C001_0101AB_002.R3D", "A001_C001_0101AB_003.R3D",
                             "B001_C002_0202CD_002.R3D", "C_001.r3d", "C_010.R3D", "D_001.nev", "D_002.nev",
                             "E_1.R3D", "F_000.R3D", "F_001.R3D"})
        kn::test::writeAll(dir / name, "");
    // D_002.nev and F_000.R3D are refused although their 001 files exist: the extension and the
    // number are checked too.
    const std::pair<const char*, bool> cases[] = {
        {"A001_C001_0101AB_002.R3D", true},
        {"A001_C001_0101AB_003.R3D", true},
        {"A001_C001_0101AB_001.R3D", false},
        {"B001_C002_0202CD_002.R3D", false}, // its first part is missing
        {"C_010.R3D", false},                // the sibling keeps the extension as written: C_001.R3D
        {"D_002.nev", false},
        {"E_1.R3D", false},
        {"F_000.R3D", false},
        {"A001_C001_0101AB_002.mov", false},
    };
    for (const auto& [name, want] : cases)
        EXPECT_EQ(kn::isSpannedR3DContinuation(dir / name), want) << name;
    // Supplying the first part in matching case flips the earlier answer for C_010.R3D, so that
    // answer must not be remembered.
    kn::test::writeAll(dir / "C_001.R3D", "");
    EXPECT_EQ(kn::isSpannedR3DContinuation(dir / "C_010.R3D"), true);
}

TEST(R3DCameraFolder, AboveClipAndMagazineFolders)
{
    // At most two RDC or RDM levels are climbed, in either letter case, which leaves a.RDM of
    // three nested ones. The climb stops below the root, and a plain folder ends it at once.
    const std::pair<const char*, const char*> cases[] = {
        {"/Volumes/CARD/A001.RDM/A001_C001.RDC/A001_C001_001.R3D", "/Volumes/CARD"},
        {"/Volumes/CARD/A001_C001.rdc/A001_C001_001.R3D", "/Volumes/CARD"},
        {"/A001_C001.RDC/clip.R3D", "/A001_C001.RDC"},
        {"/A001.RDM/A001_C001.RDC/clip.R3D", "/A001.RDM"},
        {"/shoot/cam A/clip.R3D", "/shoot/cam A"},
        {"/x/a.RDM/b.RDM/c.RDM/clip.R3D", "/x/a.RDM"},
        {"/x/a.RDC/plain/clip.R3D", "/x/a.RDC/plain"},
    };
    for (const auto& [clip, folder] : cases)
        EXPECT_EQ(kn::R3DFile::cameraFolder(clip), fs::path(folder)) << clip;
}

} // namespace
