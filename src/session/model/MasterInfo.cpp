#include "session/model/MasterInfo.h"

#include <cmath>
#include <exception>

#include "core/audio/WAVFile.h"
#include "core/timecode/Timecode.h"
#include "modelkit/DisplayText.h"
#include "session/sync/SessionResult.h"

namespace kn {

const QString MasterInfo::kNoTimecode = QStringLiteral("no timecode");
const QString MasterInfo::kCantRead = QStringLiteral("can't read");

namespace {

// The frame at the time reference, counted down to the frame it lies in.
// None when the count is no sensible time of day: a negative reference or one
// so large that the count leaves the 64-bit range (a damaged header).
std::optional<int64_t> startFrame(int64_t timeReference, int64_t sampleRate, const FrameRate& rate)
{
    // The grouping matters for the last bit: both quotients first, then the product.
    const double fps = static_cast<double>(rate.timescale) / static_cast<double>(rate.frameDuration);
    const double seconds = static_cast<double>(timeReference) / static_cast<double>(sampleRate);
    const double frames = std::floor(fps * seconds);
    if (!std::isfinite(frames) || frames < 0 || frames >= 9.2e18)
        return std::nullopt;
    return static_cast<int64_t>(frames);
}

} // namespace

MasterInfo MasterInfo::of(const WAVFile& file)
{
    MasterInfo info;
    if (const std::optional<int64_t>& reference = file.timeReference()) {
        // Without a rate in the iXML data the recorder's rate is unknown; 25
        // fps gives the hours, minutes and seconds right all the same.
        FrameRate rate = file.tcRate().value_or(FrameRate{25, 1});
        if (!rate.isUsable())
            rate = FrameRate{25, 1};
        const std::optional<int64_t> frames = startFrame(*reference, file.sampleRate(), rate);
        if (!frames)
            return unreadable();
        // The label the recorder itself shows: drop frame when its iXML data
        // says so, as the synced timeline and its report count too.
        const bool dropFrame = file.tcDropFrame().value_or(false) && rate.isDropFrameRate();
        info.start = QString::fromStdString(Timecode{*frames, rate, dropFrame}.description());
    } else {
        info.start = kNoTimecode;
    }
    info.length = QString::fromStdString(
        formatDuration(static_cast<double>(file.frameCount()) / static_cast<double>(file.sampleRate())));
    info.channels = file.channels() == 1 ? QStringLiteral("mono") : QStringLiteral("%1 ch").arg(file.channels());
    return info;
}

MasterInfo MasterInfo::unopened(const std::filesystem::path& url, const std::exception& error)
{
    MasterInfo info = unreadable();
    // Worded once, by the sync's record, so the row says what the result will.
    info.reason = displayText(SessionResult::UnreadableAudio::of(url, error).reason);
    return info;
}

MasterInfo MasterInfo::read(const std::filesystem::path& url)
{
    try {
        return of(*WAVFile::open(url));
    } catch (const std::exception& e) {
        return unopened(url, e);
    }
}

} // namespace kn
