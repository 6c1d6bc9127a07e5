// What the window says while a drag hovers: the preview boxes' lines and the
// hint's text, symbol and colour, for each kind of preview.

#include <gtest/gtest.h>

#include "ViewHarness.h"
#include "session/views/DropPreviewTexts.h"
#include "ui/style/Palette.h"

namespace kn {
// GoogleTest finds this overload by argument-dependent lookup, so it has to stay in the namespace
// of DropHintLook; moved into the test namespace below, it would no longer be picked up when a
// comparison fails.
inline void PrintTo(const DropHintLook& look, std::ostream* out)
{
    *out << '"' << look.text.toStdString() << "\" " << look.symbol.toStdString() << ' '
         << look.color.name(QColor::HexArgb).toStdString();
}
} // namespace kn

namespace kn::test {
namespace {

using Lines = std::vector<QString>;

// Each folder gets its own number and clip count, so a swapped or repeated line shows up: cameras
// = 2 gives "Cam1 (2 clips)" and "Cam2 (3 clips)". `noTC` is not added to `audio`: preview(3, 1,
// 0, 0) means three new files, one of them without timecode.
DropPreview preview(int audio, int noTC, int already, int cameras)
{
    DropPreview p;
    p.audio = audio;
    p.audioNoTC = noTC;
    p.alreadyAudio = already;
    for (int i = 0; i < cameras; ++i)
        p.cameras.push_back(QStringLiteral("Cam%1 (%2 clips)").arg(i + 1).arg(i + 2));
    return p;
}

const QString kInvite =
    QStringLiteral("Drop anywhere. It is sorted for you: WAV files → Audio, each folder of video → a camera");

TEST(DropTexts, AudioLinesCountNewFilesAndThoseWithoutTimecode)
{
    struct Case {
        std::optional<DropPreview> preview;
        Lines lines;
    };
    // Files already added give no line of their own, and neither do cameras. The timecode line
    // appears only when its count is above zero, so {3, 0, 2, 0} expects the heading alone.
    const std::vector<Case> cases{
        {std::nullopt, {}},
        {preview(0, 0, 0, 0), {}},
        {preview(0, 0, 4, 2), {}},
        {preview(1, 1, 0, 0), {"+ 1 audio file will land here", "1 without timecode: placed by waveform"}},
        {preview(3, 0, 2, 0), {"+ 3 audio files will land here"}},
        {preview(12, 2, 0, 1), {"+ 12 audio files will land here", "2 without timecode: placed by waveform"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(audioDropPreview(c.preview), c.lines) << ::testing::PrintToString(c.preview);
}

TEST(DropTexts, CameraLinesListSixFoldersAndCountTheRest)
{
    EXPECT_EQ(cameraDropPreview(std::nullopt), Lines{});
    EXPECT_EQ(cameraDropPreview(preview(2, 0, 0, 0)), Lines{});

    // Filled by hand because `preview` cannot make a folder that is already added. Such a folder
    // still counts in the heading, and its text is shown unchanged after "+ ".
    DropPreview one;
    one.cameras = {QStringLiteral("B (1 clip), already added")};
    EXPECT_EQ(cameraDropPreview(one), (Lines{"1 camera will land here", "+ B (1 clip), already added"}));

    struct Case {
        int cameras;
        size_t lines;
        QString first;
        QString last;
    };
    // The line count is the heading, up to six folders, and one closing line if any are left over.
    // Six cameras give 1 + 6 = 7 lines; nine give 1 + 6 + 1 = 8, ending with 9 - 6 = 3 more.
    const std::vector<Case> cases{
        {2, 3, "2 cameras will land here", "+ Cam2 (3 clips)"},
        {6, 7, "6 cameras will land here", "+ Cam6 (7 clips)"},
        {7, 8, "7 cameras will land here", "…and 1 more"},
        {9, 8, "9 cameras will land here", "…and 3 more"},
        {12, 8, "12 cameras will land here", "…and 6 more"},
    };
    for (const Case& c : cases) {
        const Lines lines = cameraDropPreview(preview(0, 0, 0, c.cameras));
        // Stops the test on a wrong size, since front() and back() on an empty list would be
        // undefined behaviour.
        ASSERT_EQ(lines.size(), c.lines) << c.cameras;
        EXPECT_EQ(lines.front(), c.first);
        EXPECT_EQ(lines.back(), c.last);
        // The folders themselves keep their order, each after "+ ".
        for (size_t i = 1; i < lines.size() && i <= 6; ++i)
            EXPECT_EQ(lines[i], QStringLiteral("+ Cam%1 (%2 clips)").arg(i).arg(i + 1));
    }
}

TEST(DropTexts, TheHintInvitesUnlessNothingWouldLand)
{
    struct Case {
        const char* what;
        std::optional<DropPreview> preview;
        DropHintLook look;
    };
    const DropHintLook invite{kInvite, "tray.and.arrow.down", Palette::textPrimary()};
    const DropHintLook already{"Already added", "exclamationmark.circle", Palette::red()};
    const DropHintLook nothing{"No WAV or video files here", "exclamationmark.circle", Palette::red()};
    // A missing preview still invites, while one that is present but empty refuses. Any camera
    // line is enough to invite, even beside known audio; "Already added" needs known audio with no
    // new audio and no camera.
    const std::vector<Case> cases{
        {"not worked out yet", std::nullopt, invite},
        {"new audio", preview(1, 1, 0, 0), invite},
        {"new audio beside known audio", preview(1, 0, 3, 0), invite},
        {"a camera line only", preview(0, 0, 0, 1), invite},
        {"a known camera folder with known audio", preview(0, 0, 2, 1), invite},
        {"only known audio", preview(0, 0, 2, 0), already},
        {"one known file", preview(0, 0, 1, 0), already},
        {"nothing usable", preview(0, 0, 0, 0), nothing},
    };
    for (const Case& c : cases)
        EXPECT_EQ(dropHintLook(c.preview), c.look) << c.what;
}

} // namespace
} // namespace kn::test
