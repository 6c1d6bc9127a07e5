// What a hovering drag would add.

#include <atomic>

#include <gtest/gtest.h>

#include "SessionHarness.h"

namespace kn::test {
namespace {

namespace fs = std::filesystem;

TEST(SessionDropPreview, TellsNewAndKnownAudioAndOneLinePerCameraFolder)
{
    SessionHarness h;
    const fs::path shoot = h.dir() / "Shoot";
    // The fourth value is the start in samples: 8000 * 3600 at 8000 Hz is one hour.
    writeTestWav(shoot / "Sound" / "T1.wav", {0.5, 1, 8000, 8000ull * 3600, {}, false});
    writeTestWav(shoot / "Sound" / "T2.wav", {0.5, 1, 8000, std::nullopt, {}, false}); // no timecode
    touch(shoot / "Sound" / "T3.wav");                                                 // not a WAV at all
    writeTestWav(shoot / "Known" / "K1.wav", {0.5, 1, 8000, std::nullopt, {}, false});
    for (int i = 1; i <= 12; ++i)
        touch(shoot / "CamA" / ("A" + std::to_string(i) + ".mov"));
    touch(shoot / "B" / "B1.mov");
    touch(shoot / "Card" / "XDROOT" / "Clip" / "C0001.MXF");

    // Added while B holds one clip, so the preview has to count the folder afresh to reach two.
    h.model().add({shoot / "Known", shoot / "B"});
    touch(shoot / "B" / "B2.mov"); // a known camera folder gained a clip

    // A static call: what the model knows is handed in as arguments, and the preview adds nothing
    // to the model.
    const DropPreview preview =
        SessionModel::dropPreview({shoot}, h.model().knownAudio(), h.model().knownFolders());
    EXPECT_EQ(preview.audio, 3);
    // T2 and T3: a file that cannot be read as WAV still counts as audio, and as audio without
    // timecode.
    EXPECT_EQ(preview.audioNoTC, 2);
    EXPECT_EQ(preview.alreadyAudio, 1) << "known, and never counted as without timecode";
    // The line carries the name of the folder that holds the clips directly, so Card/XDROOT/Clip
    // shows as "Clip".
    EXPECT_EQ(preview.cameras,
              (std::vector<QString>{"B (2 clips), already added", "CamA (12 clips)", "Clip (1 clip)"}));

    // A clip dropped by itself is listed under its folder but counts alone, though B2.mov lies
    // beside it. With empty known sets nothing is marked as already added.
    const DropPreview one = SessionModel::dropPreview({shoot / "B" / "B1.mov"}, {}, {});
    EXPECT_EQ(one.cameras, std::vector<QString>{"B (1 clip)"});
}

TEST(SessionDropPreview, IsEmptyForNothingUsable)
{
    TempDir dir;
    touch(dir / "Stills" / "a.jpg");
    touch(dir / "Stills" / "b.ari");
    // A folder without usable files and a path that does not exist both add nothing, and neither
    // is an error.
    EXPECT_EQ(SessionModel::dropPreview({dir / "Stills", dir / "missing"}, {}, {}), DropPreview{});
    EXPECT_EQ(SessionModel::dropPreview({}, {}, {}), DropPreview{});
}

TEST(SessionDropPreview, CountsAFolderWhoseAudioIsAllKnown)
{
    SessionHarness h;
    const fs::path sound = h.dir() / "Sound";
    for (const char* name : {"T1.wav", "T2.wav"})
        writeTestWav(sound / name, {0.5, 1, 8000, std::nullopt, {}, false});
    h.model().add({sound});
    const DropPreview preview = SessionModel::dropPreview({sound}, h.model().knownAudio(), h.model().knownFolders());
    // Both files count as already added, so the counts of new audio and of audio without timecode
    // stay 0.
    EXPECT_EQ(preview, (DropPreview{0, 0, 2, {}}));
}

TEST(SessionDropPreview, AWalkToldToStopEndsWithNothing)
{
    TempDir dir;
    writeTestWav(dir / "Shoot" / "Sound" / "T1.wav", {0.5, 1, 8000, 8000ull * 3600, {}, false});
    touch(dir / "Shoot" / "CamA" / "A1.mov");
    const std::atomic<bool> going{false}, stopped{true};
    // A flag that is not set gives the full preview, which shows that the empty result below comes
    // from the flag.
    EXPECT_EQ(SessionModel::dropPreview({dir / "Shoot"}, {}, {}, &going), (DropPreview{1, 0, 0, {"CamA (1 clip)"}}));
    EXPECT_EQ(SessionModel::dropPreview({dir / "Shoot"}, {}, {}, &stopped), DropPreview{});
    // A clip named directly is left out as well, not just what a folder walk would find.
    EXPECT_EQ(scanDropped({dir / "Shoot", dir / "Shoot" / "CamA" / "A1.mov"}, &stopped), DropScan{});
}

} // namespace
} // namespace kn::test
