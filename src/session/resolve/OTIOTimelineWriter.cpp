#include "session/resolve/OTIOTimelineWriter.h"

#include <algorithm>
#include <cmath>

#include "core/StampError.h"
#include "core/io/AtomicFile.h"
#include "session/resolve/AudioTracks.h"
#include "session/resolve/Utf8Names.h"

namespace kn {

namespace {

// Whole frames of a frame count: rounded down, and kept inside what an
// integer holds (a result never carries anything near that, nor a NaN).
int64_t floorFrames(double frames)
{
    if (!std::isfinite(frames))
        return 0;
    return static_cast<int64_t>(std::clamp(std::floor(frames), -9.0e15, 9.0e15));
}

int64_t ceilFrames(double frames)
{
    if (!std::isfinite(frames))
        return 0;
    return static_cast<int64_t>(std::clamp(std::ceil(frames), -9.0e15, 9.0e15));
}

OTIOJson rationalTime(double value, double fps)
{
    return {{"OTIO_SCHEMA", "RationalTime.1"}, {"rate", fps}, {"value", value}};
}

// A file's path as the file names it. The document names files by their
// plain paths, as JSON text: a name that is not UTF-8 has no form there that
// keeps its bytes, and a repaired one would name some other file.
std::string pathText(const std::filesystem::path& url)
{
    if (!hasUtf8Names(url))
        throw StampError(nonUtf8NameText(url, "which a timeline file cannot hold") + ".");
    return url.native();
}

std::string fileName(const std::filesystem::path& url)
{
    return url.filename().string();
}

OTIOJson otioClip(const std::filesystem::path& url, OTIOJson resolveMetadata, OTIOJson sourceRange,
                  OTIOJson availableRange)
{
    const std::string path = pathText(url);
    const std::string name = fileName(url);
    OTIOJson reference = {
        {"OTIO_SCHEMA", "ExternalReference.1"},
        {"metadata", OTIOJson::object()},
        {"name", name},
        {"available_range", std::move(availableRange)},
        {"available_image_bounds", nullptr},
        {"target_url", path},
    };
    return {
        {"OTIO_SCHEMA", "Clip.2"},
        {"metadata", {{"Resolve_OTIO", std::move(resolveMetadata)}}},
        {"name", name},
        {"source_range", std::move(sourceRange)},
        {"effects", OTIOJson::array()},
        {"markers", OTIOJson::array()},
        {"enabled", true},
        {"media_references", {{"DEFAULT_MEDIA", std::move(reference)}}},
        {"active_media_reference_key", "DEFAULT_MEDIA"},
    };
}

OTIOJson videoTrack(const SessionResult::VideoTrack& track, int64_t startFrame, double fps)
{
    OTIOJson children = OTIOJson::array();
    int64_t cursor = startFrame;
    for (const PlacedClip& clip : track.clips) {
        if (!clip.recordFrame)
            continue;
        const int64_t record = *clip.recordFrame;
        if (cursor < record)
            children.push_back(otioGap(record - cursor, fps));
        // A clip's extent on the timeline is counted at the timeline rate,
        // whatever rate the camera shot at.
        OTIOJson range = otioTimeRange(static_cast<double>(clip.mediaStart),
                                       static_cast<double>(clip.timelineDuration), fps);
        children.push_back(otioClip(clip.url, OTIOJson::object(), range, range));
        // A clip that overlaps its predecessor follows it directly, so it ends
        // where the predecessor ended plus its own length; counting from its
        // own record frame would put every later clip late by the overlap.
        cursor = std::max(cursor, record) + clip.timelineDuration;
    }
    return otioTrack(track.name, "Video", {{"Locked", false}}, std::move(children));
}

OTIOJson channelsOf(const PlacedAudio& item)
{
    OTIOJson channels = OTIOJson::array();
    if (!item.sources.empty()) {
        for (const CameraAudio::Source& source : item.sources)
            channels.push_back({{"Source Channel ID", source.channel}, {"Source Track ID", source.track}});
    } else {
        for (int channel : item.channels)
            channels.push_back({{"Source Channel ID", channel}, {"Source Track ID", 0}});
    }
    return channels;
}

bool isStereo(const PlacedAudio& item)
{
    return item.sources.empty() ? item.channels.size() == 2 : item.sources.size() == 2;
}

OTIOJson audioTrack(const std::string& name, std::vector<PlacedAudio> items, int64_t startFrame, double fps)
{
    sortByRecordFrame(items);
    OTIOJson children = OTIOJson::array();
    int64_t cursor = startFrame;
    for (const PlacedAudio& item : items) {
        if (cursor < item.recordFrame)
            children.push_back(otioGap(item.recordFrame - cursor, fps));
        const int64_t length = audioClipLength(item);
        children.push_back(otioClip(item.url, {{"Channels", channelsOf(item)}},
                                    otioTimeRange(audioSourceStart(item, fps), static_cast<double>(length), fps),
                                    otioTimeRange(item.mediaStart, item.mediaDuration, fps)));
        cursor = std::max(cursor, item.recordFrame) + length;
    }
    // Resolve takes one type for the whole track; the first item decides.
    const bool stereo = !items.empty() && isStereo(items.front());
    OTIOJson metadata = {{"Audio Type", stereo ? "Stereo" : "Mono"}, {"Locked", true}, {"SoloOn", false}};
    return otioTrack(name, "Audio", std::move(metadata), std::move(children));
}

} // namespace

OTIOJson otioTimeRange(double start, double duration, double fps)
{
    return {
        {"OTIO_SCHEMA", "TimeRange.1"},
        {"start_time", rationalTime(start, fps)},
        {"duration", rationalTime(duration, fps)},
    };
}

OTIOJson otioGap(int64_t length, double fps)
{
    return {
        {"OTIO_SCHEMA", "Gap.1"},
        {"metadata", OTIOJson::object()},
        {"name", ""},
        {"source_range", otioTimeRange(0, static_cast<double>(length), fps)},
        {"effects", OTIOJson::array()},
        {"markers", OTIOJson::array()},
        {"enabled", true},
    };
}

OTIOJson otioTrack(const std::string& name, std::string_view kind, OTIOJson resolveMetadata, OTIOJson children)
{
    return {
        {"OTIO_SCHEMA", "Track.1"},
        {"metadata", {{"Resolve_OTIO", std::move(resolveMetadata)}}},
        {"name", name},
        {"source_range", nullptr},
        {"effects", OTIOJson::array()},
        {"markers", OTIOJson::array()},
        {"enabled", true},
        {"kind", kind},
        {"children", std::move(children)},
    };
}

void sortByRecordFrame(std::vector<PlacedAudio>& items)
{
    std::stable_sort(items.begin(), items.end(),
                     [](const PlacedAudio& a, const PlacedAudio& b) { return a.recordFrame < b.recordFrame; });
}

double audioSourceStart(const PlacedAudio& item, double fps)
{
    if (!item.srcIn)
        return item.mediaStart;
    return item.mediaStart + std::round(*item.srcIn * fps); // std::round: halves away from zero
}

int64_t audioClipLength(const PlacedAudio& item)
{
    if (!item.cutOut)
        return floorFrames(item.mediaDuration);
    const double span = *item.cutOut - item.trueStart;
    const double allowance = item.speed ? std::fabs(100.0 / *item.speed - 1.0) : 0.0;
    return std::max<int64_t>(1, floorFrames(span) - 2 - ceilFrames(allowance * span));
}

OTIOJson otioTimeline(const SessionResult& result)
{
    const double fps = result.rate.fps();
    OTIOJson children = OTIOJson::array();
    for (const SessionResult::VideoTrack& track : result.videoTracks)
        children.push_back(videoTrack(track, result.startFrame, fps));
    for (const AudioTrack& track : audioTracks(result.audio)) {
        std::vector<PlacedAudio> items;
        items.reserve(track.items.size());
        for (size_t i : track.items)
            items.push_back(result.audio[i]);
        children.push_back(audioTrack(track.name, std::move(items), result.startFrame, fps));
    }
    OTIOJson stack = {
        {"OTIO_SCHEMA", "Stack.1"},
        {"metadata", OTIOJson::object()},
        {"name", ""},
        {"source_range", nullptr},
        {"effects", OTIOJson::array()},
        {"markers", OTIOJson::array()},
        {"enabled", true},
        {"children", std::move(children)},
    };
    return {
        {"OTIO_SCHEMA", "Timeline.1"},
        {"metadata", {{"Resolve_OTIO", {{"Resolve OTIO Meta Version", "1.0"}}}}},
        {"name", result.name},
        {"global_start_time", rationalTime(static_cast<double>(result.startFrame), fps)},
        {"tracks", std::move(stack)},
    };
}

std::string otioTimelineText(const SessionResult& result)
{
    const OTIOJson timeline = otioTimeline(result);
    try {
        return timeline.dump(2) + "\n";
    } catch (const OTIOJson::exception&) {
        // File paths are checked as the clips are made; what is left is a name
        // the user typed or a track named after one.
        throw StampError("The timeline's name or a track name is not valid UTF-8.");
    }
}

void writeOTIOTimeline(const SessionResult& result, const std::filesystem::path& file)
{
    writeFileAtomically(file, otioTimelineText(result));
}

} // namespace kn
