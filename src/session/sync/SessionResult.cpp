#include "session/sync/SessionResult.h"

#include "core/audio/WAVFile.h"
#include "core/timecode/Timecode.h"

namespace kn {

SessionResult::CutShortAudio SessionResult::CutShortAudio::of(const WAVFile& file)
{
    const double rate = static_cast<double>(file.sampleRate());
    return {file.url(), static_cast<double>(file.frameCount()) / rate,
            static_cast<double>(file.declaredFrameCount()) / rate};
}

std::string SessionResult::CutShortAudio::missing() const
{
    return formatDuration(declaredSeconds - seconds) + " of its " + formatDuration(declaredSeconds) +
           " of sound are missing; the " + formatDuration(seconds) + " it holds are used";
}

std::string SessionResult::CutShortAudio::note() const
{
    return "cut short, " + missing();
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
