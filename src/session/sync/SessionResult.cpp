#include "session/sync/SessionResult.h"

#include <algorithm>

#include "core/audio/WAVFile.h"
#include "core/timecode/Timecode.h"

namespace kn {

namespace {

// ASCII only, whatever the process locale: a name's bytes are not letters to change.
bool isUpper(char c)
{
    return c >= 'A' && c <= 'Z';
}

bool isLower(char c)
{
    return c >= 'a' && c <= 'z';
}

} // namespace

SessionResult::CutShortAudio SessionResult::CutShortAudio::of(const WAVFile& file)
{
    const double rate = static_cast<double>(file.sampleRate());
    // Compared in frames: the claimed bytes themselves may not fit in 64 bits.
    const auto frameBytes = static_cast<uint64_t>(std::max<int64_t>(file.frameSize(), 1));
    const auto mostFrames = static_cast<int64_t>(kMostDataBytes / frameBytes);
    return {file.url(), static_cast<double>(file.frameCount()) / rate,
            static_cast<double>(file.declaredFrameCount()) / rate, file.declaredFrameCount() > mostFrames};
}

std::string SessionResult::CutShortAudio::label() const
{
    return sizeDamaged ? "Size damaged" : "Cut short";
}

std::string SessionResult::CutShortAudio::detail() const
{
    if (sizeDamaged)
        return "Its " + damagedClaim();
    return formatDuration(declaredSeconds - seconds) + " of its " + formatDuration(declaredSeconds) +
           " of sound are missing; the " + formatDuration(seconds) + " it holds are used";
}

std::string SessionResult::CutShortAudio::note() const
{
    return sizeDamaged ? "size damaged, its " + damagedClaim() : "cut short, " + detail();
}

std::string SessionResult::CutShortAudio::damagedClaim() const
{
    return "data chunk claims over 16 TiB of sound; the " + formatDuration(seconds) + " it holds are used";
}

std::string SessionResult::CutShortAudio::masterRemark() const
{
    const std::string file = url.filename().string() + " of the master audio ";
    if (sizeDamaged)
        return file + "has a damaged size field and holds " + formatDuration(seconds) + " of sound";
    return file + "was cut short: " + formatDuration(declaredSeconds - seconds) + " of its " +
           formatDuration(declaredSeconds) + " of sound are missing";
}

SessionResult::UnreadableAudio SessionResult::UnreadableAudio::of(const std::filesystem::path& url,
                                                                 const std::exception& error)
{
    // The reader's sentences begin with the file's name ("T9.WAV is not a WAV
    // file", "T9.WAV: missing audio format or data"), the system's with its
    // path ("/Shoot/T9.WAV: Permission denied"); the name is said beside the
    // reason wherever it is shown.
    std::string reason = error.what();
    for (const std::string& front : {url.string(), url.filename().string()}) {
        if (front.empty() || !reason.starts_with(front))
            continue;
        const std::string rest = reason.substr(front.size());
        if (rest.starts_with(": "))
            reason = rest.substr(2);
        else if (rest.starts_with(" "))
            reason = "it" + rest;
        else
            continue;
        break;
    }
    // "Permission denied" reads on as "permission denied"; "RIFF …" or "WAV …" keep their capitals.
    if (reason.size() >= 2 && isUpper(reason[0]) && isLower(reason[1]))
        reason[0] = static_cast<char>(reason[0] - 'A' + 'a');
    if (reason.empty())
        reason = "it is not a WAV file Kestrelon reads";
    return {url, reason};
}

std::string SessionResult::UnreadableAudio::detail() const
{
    std::string text = reason;
    if (!text.empty() && isLower(text[0]))
        text[0] = static_cast<char>(text[0] - 'a' + 'A');
    return text;
}

std::string SessionResult::UnreadableAudio::note() const
{
    return "cannot be read (" + reason + ")";
}

std::vector<PlacedClip> SessionResult::placedClips() const
{
    std::vector<PlacedClip> placed;
    for (const auto& clip : clips) {
        if (clip.isPlaced())
            placed.push_back(clip);
    }
    return placed;
}

std::vector<PlacedClip> SessionResult::unplacedClips() const
{
    std::vector<PlacedClip> unplaced;
    for (const auto& clip : clips) {
        if (!clip.isPlaced())
            unplaced.push_back(clip);
    }
    return unplaced;
}

} // namespace kn
