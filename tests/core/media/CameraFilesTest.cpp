/*
 * Checks the path rules for camera names, the extension sets, and the choice between the media
 * framework and a separate sound reader. The naming and extension cases pass made-up paths, so
 * those answers must come from the path text alone. The container cases write files of a few bytes
 * to a temporary folder, and the routing checks after them reuse two of those files, so the
 * writing loop has to run first.
 */
#include "core/media/CameraFiles.h"

#include <string>

#include <gtest/gtest.h>

#include "support/Process.h"
#include "support/TempDir.h"

using namespace std::string_literals;

namespace kn {
namespace {

struct NameCase {
    const char* path;
    const char* expected;
};

TEST(CameraFilesTest, CameraNameFollowsCardLayouts)
{
    // In a generic card folder the file name can decide: DJI_0001.MP4 and C0001.MP4 share
    // 100MEDIA, yet only the first gives DJI. The file prefix matches in either case, as
    // dji_0002.mp4 shows.
    const NameCase cases[] = {
        {"/card/DCIM/100MEDIA/DJI_0001.MP4", "DJI"},
        {"/card/DCIM/100MEDIA/C0001.MP4", "100MEDIA"},
        {"/card/DCIM/dji_0002.mp4", "DJI"},
        {"/card/DJI_001/DJI_0003.MOV", "DJI"},
        {"/card/100media/DJI_0001.MP4", "100media"}, // the MEDIA pattern is case sensitive
        {"/shoot/CamA/A001.MOV", "CamA"},
        {"/shoot/CamA/DJI_0001.MP4", "CamA"}, // a named folder keeps its name
        {"/card/A001.RDM/A001_C001.RDC/A001_C001_001.R3D", "card"},
        {"/card/PRIVATE/M4ROOT/CLIP/C0001.MP4", "CLIP"},
        {"/Volumes/CAM B/CONTENTS/CLIPS001/C0001.MXF", "CLIPS001"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(cameraName(c.path), c.expected) << c.path;
}

TEST(CameraFilesTest, CameraFolderNameClimbsOutOfCardLayouts)
{
    // Each move goes to the parent while the current folder is a layout name. From AVCHD, the four
    // moves reach BDMV, STREAM, VIDEO and CLIP, so CLIP is returned although it is a layout name
    // itself.
    const NameCase cases[] = {
        {"/Volumes/A7S/PRIVATE/M4ROOT/CLIP", "A7S"},           // three moves
        {"/Volumes/X/PRIVATE/AVCHD/BDMV/STREAM", "X"},        // four moves
        {"/Volumes/FX9/XDROOT/Clip", "FX9"},
        {"/Volumes/C300/CONTENTS/CLIPS001", "C300"},
        {"/Volumes/C300/CONTENTS/VIDEO", "C300"},
        {"/Volumes/A7S/PRIVATE/M4ROOT/CLIP/", "A7S"},         // a trailing separator changes nothing
        {"/CLIP", "CLIP"},                                     // never climbs to the root
        {"/PRIVATE/M4ROOT/CLIP", "PRIVATE"},
        {"/a/CLIP/VIDEO/STREAM/BDMV/AVCHD", "CLIP"},           // stops after four moves
        {"/shoot/CamA", "CamA"},
        {"/shoot/CLIPS01", "CLIPS01"},                         // CLIPS needs three digits
    };
    for (const auto& c : cases)
        EXPECT_EQ(cameraFolderName(c.path), c.expected) << c.path;
}

TEST(CameraFilesTest, ExtensionSets)
{
    EXPECT_EQ(rawExtensions(), (ExtensionSet{"braw", "crm", "r3d", "nev"}));
    EXPECT_EQ(videoExtensions(), (ExtensionSet{"mp4", "mov", "m4v", "mxf", "braw", "crm", "r3d", "nev"}));
    EXPECT_EQ(wavExtensions(), (ExtensionSet{"wav", "bwf"}));
    EXPECT_EQ(unreadableSoundFormats().at("ari"), "ARRIRAW");
    EXPECT_EQ(unreadableSoundFormats().at("arx"), "ARRIRAW");
    EXPECT_EQ(lowerExtension("/a/B.MoV"), "mov");
    EXPECT_EQ(lowerExtension("/a/noext"), "");
}

TEST(CameraFilesTest, QuickTimeContainerTestReadsTheFirstBoxType)
{
    test::TempDir dir;
    struct Case {
        const char* name;
        std::string bytes;
        bool expected;
    };
    // The explicit length keeps the leading zero bytes; without it the string would end at the
    // first one and be empty. The size says 16 bytes, more than these files hold, so a true result
    // rests on the type alone.
    const std::string size("\0\0\0\x10", 4);
    const Case cases[] = {
        {"a.nev", size + "ftypqt  ", true},
        {"b.nev", size + "moov", true},
        {"c.braw", size + "wide", true},
        {"d.nev", size + "RED2", false},
        {"e.nev", size + "ftyp"s.substr(0, 3), false}, // 7 bytes
        {"f.nev", size + "ft\xc3\xbf", false},           // not ASCII
        {"g.nev", "", false},
    };
    for (const auto& c : cases) {
        test::writeAll(dir / c.name, c.bytes);
        EXPECT_EQ(isQuickTimeContainer(dir / c.name), c.expected) << c.name;
    }
    // A missing file gives false and must not throw.
    EXPECT_FALSE(isQuickTimeContainer(dir / "missing.mov"));
    // An N-RAW file in a QuickTime container is the media framework's; otherwise the RED reader's.
    EXPECT_FALSE(needsOwnSoundReader(dir / "a.nev"));
    EXPECT_TRUE(needsOwnSoundReader(dir / "d.nev"));
    // These paths don't exist, so the extension alone has to settle them, in upper or lower case.
    EXPECT_TRUE(needsOwnSoundReader("/x/clip.MXF"));
    EXPECT_TRUE(needsOwnSoundReader("/x/clip.r3d"));
    EXPECT_FALSE(needsOwnSoundReader("/x/clip.braw"));
    EXPECT_FALSE(needsOwnSoundReader("/x/clip.mp4"));
    EXPECT_EQ(openOwnSoundFile(dir / "a.nev"), nullptr);
    EXPECT_EQ(openOwnSoundFile("/x/clip.mov"), nullptr);
}

} // namespace
} // namespace kn
