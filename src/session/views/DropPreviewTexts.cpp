/*
 * Turns a drop preview into display texts, with no state kept between calls. The three functions
 * take the same optional and test for none before looking inside: the two column texts then come
 * back empty, the hint as the invitation.
 */
#include "session/views/DropPreviewTexts.h"

#include "ui/style/Palette.h"

namespace kn {

namespace {

// More camera folders than this are summed up in one last line.
constexpr size_t kCameraLines = 6;

// Zero takes the "s" too; a count of one goes without.
QString plural(size_t count)
{
    return count == 1 ? QString() : QStringLiteral("s");
}

} // namespace

std::vector<QString> audioDropPreview(const std::optional<DropPreview>& preview)
{
    // This also keeps a negative count away from the cast to size_t below.
    if (!preview || preview->audio < 1)
        return {};
    std::vector<QString> lines{QStringLiteral("+ %1 audio file%2 will land here")
                                   .arg(preview->audio)
                                   .arg(plural(static_cast<size_t>(preview->audio)))};
    if (preview->audioNoTC > 0)
        lines.push_back(QStringLiteral("%1 without timecode: placed by waveform").arg(preview->audioNoTC));
    return lines;
}

std::vector<QString> cameraDropPreview(const std::optional<DropPreview>& preview)
{
    if (!preview || preview->cameras.empty())
        return {};
    const size_t n = preview->cameras.size();
    std::vector<QString> lines{QStringLiteral("%1 camera%2 will land here").arg(n).arg(plural(n))};
    for (size_t i = 0; i < n && i < kCameraLines; ++i)
        lines.push_back(QStringLiteral("+ ") + preview->cameras[i]);
    // With 9 folders the list is the heading, six names and "…and 3 more"; with 6 there is no such
    // last line.
    if (n > kCameraLines)
        lines.push_back(QStringLiteral("…and %1 more").arg(n - kCameraLines));
    return lines;
}

DropHintLook dropHintLook(const std::optional<DropPreview>& preview)
{
    // Anything new wins over files already added: one new audio file beside three old ones still
    // gives the invitation. "Already added" needs a preview with no new audio and no camera.
    if (!preview || preview->audio > 0 || !preview->cameras.empty())
        return {QStringLiteral("Drop anywhere. It is sorted for you: WAV files → Audio, each folder of video → a "
                               "camera"),
                QStringLiteral("tray.and.arrow.down"), Palette::textPrimary()};
    if (preview->alreadyAudio >= 1)
        return {QStringLiteral("Already added"), QStringLiteral("exclamationmark.circle"), Palette::red()};
    return {QStringLiteral("No WAV or video files here"), QStringLiteral("exclamationmark.circle"), Palette::red()};
}

} // namespace kn
