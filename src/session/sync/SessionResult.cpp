#include "session/sync/SessionResult.h"

#include <algorithm>

#include "core/audio/WAVFile.h"
#include "core/timecode/Timecode.h"

namespace kn {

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
