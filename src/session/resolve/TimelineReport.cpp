/*
 * Builds the report as one string, section by section, and recognises such a text again from its
 * first four lines. File, track and camera names pass through shown on their way in, so each stays
 * within its row. Positions go through positionTimecodeText, which separates the whole frame from
 * the hundredths left over. The wording of the "Timeline" line is spelled out in both
 * timelineReport and beginsAsTimelineReport, so a change to one needs the same change in the
 * other.
 */
#include "session/resolve/TimelineReport.h"

#include <algorithm>
#include <cmath>

#include "core/text/Format.h"
#include "core/text/Utf8.h"
#include "core/timecode/Timecode.h"

namespace kn {

namespace {

const char* const kDash = " \u2014 ";
// Compared in full by beginsAsTimelineReport: with other words here, reports saved earlier would
// no longer be recognised.
constexpr std::string_view kAudioHeading = "AUDIO (locked tracks, in this order)";
const char* const kDot = " \u00B7 ";

// A name from outside as one line of the report, as the log shows it: a line
// break in a file, track or camera name would split its row in two, and bytes
// that are not UTF-8 would make the whole report unreadable.
std::string shown(std::string_view text)
{
    return text::visibleLine(text);
}

std::string fileName(const std::filesystem::path& url)
{
    // Only the last part of the path is shown, so files of the same name in two folders read
    // alike.
    return shown(url.filename().native());
}

// Described sources take precedence over channel numbers. The numbers count from 0 and are printed
// from 1: channels 0 and 1 without sources give "channel 1+2".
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

// An empty note adds no separator. Only the note is cleaned here, so the caller must pass a text
// whose outside names are cleaned already.
std::string withNote(std::string text, const std::string& note)
{
    if (!note.empty())
        text += kDot + shown(note);
    return text;
}

// An index outside the list, such as -1, gives "?", so the clip's row is still written.
std::string cameraName(const std::vector<SessionCamera>& cameras, int camera)
{
    if (camera < 0 || static_cast<size_t>(camera) >= cameras.size())
        return "?";
    return shown(cameras[static_cast<size_t>(camera)].name);
}

} // namespace

std::string reportTimecodeText(const SessionResult& result, double frames)
{
    return positionTimecodeText(frames, result.rate, result.dropFrame);
}

std::string positionTimecodeText(double frames, const FrameRate& rate, bool dropFrame)
{
    // Far beyond any timeline; keeps the conversion below defined.
    double whole = std::isfinite(frames) ? std::clamp(std::floor(frames), -9.0e15, 9.0e15) : 0.0;
    // Rounding down also below zero keeps the part from being negative: -0.25 is frame -1 and 0.75
    // of a frame.
    const double fraction = std::isfinite(frames) ? frames - std::floor(frames) : 0.0;
    // A fraction shown as "0.00" or "1.00" is that whole frame: a start a
    // hair before 16:00:00;00 is 16:00:00;00, not "15:59:59;29 +1.00 fr".
    const std::string shownFraction = text::fixed(fraction, 2);
    // Testing the rounded text, not the number, keeps the carry in step with what is printed:
    // 24.996 becomes frame 25 with no suffix, while 24.994 stays frame 24 with "+0.99 fr".
    if (shownFraction == "1.00")
        whole += 1;
    std::string text = Timecode{static_cast<int64_t>(whole), rate, dropFrame}.description();
    if (shownFraction != "0.00" && shownFraction != "1.00")
        text += " +" + shownFraction + " fr";
    return text;
}

bool beginsAsTimelineReport(std::string_view text)
{
    std::string_view lines[4];
    size_t start = 0;
    for (std::string_view& line : lines) {
        const size_t end = text.find('\n', start);
        // Each of the four lines needs its line feed, so a text that stops inside the heading is
        // refused.
        if (end == std::string_view::npos)
            return false;
        line = text.substr(start, end - start);
        start = end + 1;
    }
    // The first line is free text and is not tested. The heading must match exactly, so a text
    // with carriage returns before its line feeds fails.
    return lines[1].starts_with("Timeline ") && lines[1].find(" fps, from ") != std::string_view::npos &&
           lines[2].empty() && lines[3] == kAudioHeading;
}

std::string timelineReport(const SessionResult& result, const std::vector<SessionCamera>& cameras)
{
    std::string out;
    auto line = [&out](const std::string& text) {
        out += text;
        out += '\n';
    };

    // beginsAsTimelineReport finds the next lines by position, so nothing may be added or moved
    // between here and the audio heading.
    line(shown(result.name));
    line("Timeline " + result.rate.description() + " fps, from " +
         reportTimecodeText(result, static_cast<double>(result.startFrame)) + " to " +
         reportTimecodeText(result, static_cast<double>(result.endFrame)));
    line("");

    line(std::string(kAudioHeading));
    for (const PlacedAudio& item : result.audio) {
        line("  " + shown(item.trackName) + ": " + fileName(item.url) + ", " + channelText(item));
        line(withNote("     starts " + reportTimecodeText(result, item.trueStart) + kDash + shown(item.method),
                      item.note));
    }
    line("");

    line("CAMERAS (video tracks, in this order)");
    for (const SessionResult::VideoTrack& track : result.videoTracks) {
        line("  " + shown(track.name));
        for (const PlacedClip& clip : track.clips) {
            // A clip without a recordFrame is shown at frame 0, counted from timecode zero and not
            // from startFrame.
            const double start = clip.recordFrame ? static_cast<double>(*clip.recordFrame) : 0.0;
            line(withNote("     " + fileName(clip.url) + ": " + reportTimecodeText(result, start) + " by " +
                              shown(clip.method),
                          clip.note));
        }
    }

    // Before what was left out: a recording cut short may be why.
    if (!result.cutShortAudio.empty()) {
        // The blank line belongs to the section it opens, so a report without the optional
        // sections ends right after the camera rows.
        line("");
        line("AUDIO CUT SHORT");
        for (const SessionResult::CutShortAudio& audio : result.cutShortAudio)
            line("  " + fileName(audio.url) + ": " + audio.note());
    }

    // Either list alone brings up the heading, and an empty one adds no rows.
    if (!result.unplacedAudio.empty() || !result.unreadableAudio.empty()) {
        line("");
        line("AUDIO NOT IN THE TIMELINE");
        for (const SessionResult::UnplacedAudio& audio : result.unplacedAudio)
            line("  " + fileName(audio.url) + ": " + shown(audio.note));
        for (const SessionResult::UnreadableAudio& audio : result.unreadableAudio)
            line("  " + fileName(audio.url) + ": " + shown(audio.note()));
    }

    const std::vector<PlacedClip> unplaced = result.unplacedClips();
    if (!unplaced.empty()) {
        line("");
        line("NOT IN THE TIMELINE");
        // These rows stand under no track line, so each carries its camera's name itself.
        for (const PlacedClip& clip : unplaced)
            line("  " + cameraName(cameras, clip.camera) + " / " + fileName(clip.url) + ": " + shown(clip.note));
    }
    return out;
}

} // namespace kn
