#include "session/resolve/TimelineReport.h"

#include <algorithm>
#include <cmath>

#include "core/text/Format.h"
#include "core/text/Utf8.h"
#include "core/timecode/Timecode.h"

namespace kn {

namespace {

const char* const kDash = " \u2014 ";
const char* const kDot = " \u00B7 ";

// The report is UTF-8 text; a file name that is not is shown with
// replacement characters rather than making the whole report unreadable.
std::string fileName(const std::filesystem::path& url)
{
    return text::repairUtf8(url.filename().native());
}

std::string channelText(const PlacedAudio& item)
{
    std::string text;
    if (!item.sources.empty()) {
        for (const CameraAudio::Source& source : item.sources)
            text += (text.empty() ? "" : " + ") + source.description();
        return text;
    }
    text = "channel ";
    for (size_t i = 0; i < item.channels.size(); ++i)
        text += (i == 0 ? "" : "+") + std::to_string(item.channels[i] + 1);
    return text;
}

std::string withNote(std::string text, const std::string& note)
{
    if (!note.empty())
        text += kDot + note;
    return text;
}

std::string cameraName(const std::vector<SessionCamera>& cameras, int camera)
{
    if (camera < 0 || static_cast<size_t>(camera) >= cameras.size())
        return "?";
    return cameras[static_cast<size_t>(camera)].name;
}

} // namespace

std::string reportTimecodeText(const SessionResult& result, double frames)
{
    // Far beyond any timeline; keeps the conversion below defined.
    const double whole = std::isfinite(frames) ? std::clamp(std::floor(frames), -9.0e15, 9.0e15) : 0.0;
    const double fraction = std::isfinite(frames) ? frames - whole : 0.0;
    std::string text = Timecode{static_cast<int64_t>(whole), result.rate, result.dropFrame}.description();
    if (fraction > 0.0005)
        text += " +" + text::fixed(fraction, 2) + " fr";
    return text;
}

std::string timelineReport(const SessionResult& result, const std::vector<SessionCamera>& cameras)
{
    std::string out;
    auto line = [&out](const std::string& text) {
        out += text;
        out += '\n';
    };

    line(result.name);
    line("Timeline " + result.rate.description() + " fps, from " +
         reportTimecodeText(result, static_cast<double>(result.startFrame)) + " to " +
         reportTimecodeText(result, static_cast<double>(result.endFrame)));
    line("");

    line("AUDIO (locked tracks, in this order)");
    for (const PlacedAudio& item : result.audio) {
        line("  " + item.trackName + ": " + fileName(item.url) + ", " + channelText(item));
        line(withNote("     starts " + reportTimecodeText(result, item.trueStart) + kDash + item.method, item.note));
    }
    line("");

    line("CAMERAS (video tracks, in this order)");
    for (const SessionResult::VideoTrack& track : result.videoTracks) {
        line("  " + track.name);
        for (const PlacedClip& clip : track.clips) {
            const double start = clip.recordFrame ? static_cast<double>(*clip.recordFrame) : 0.0;
            line(withNote("     " + fileName(clip.url) + ": " + reportTimecodeText(result, start) + " by " +
                              clip.method,
                          clip.note));
        }
    }

    if (!result.unplacedAudio.empty()) {
        line("");
        line("AUDIO NOT IN THE TIMELINE");
        for (const SessionResult::UnplacedAudio& audio : result.unplacedAudio)
            line("  " + fileName(audio.url) + ": " + audio.note);
    }

    const std::vector<PlacedClip> unplaced = result.unplacedClips();
    if (!unplaced.empty()) {
        line("");
        line("NOT IN THE TIMELINE");
        for (const PlacedClip& clip : unplaced)
            line("  " + cameraName(cameras, clip.camera) + " / " + fileName(clip.url) + ": " + clip.note);
    }
    return out;
}

} // namespace kn
