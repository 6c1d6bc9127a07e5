// The end of a sync run: where the timeline starts, the whole-timeline shift,
// its first and last frame, what was left out, "Done".

#include <algorithm>
#include <cmath>
#include <exception>
#include <limits>

#include "core/text/Format.h"
#include "core/timecode/Timecode.h"
#include "session/sync/ClockDays.h"
#include "session/sync/SessionSync.h"
#include "session/sync/SyncTexts.h"

namespace kn {

SessionResult SessionSync::finish()
{
    const FrameRate& rate = state_.timelineRate;
    const double fps = rate.fps();
    std::vector<PlacedAudio>& audio = state_.audio;
    std::vector<PlacedClip>& clips = state_.clips;

    // 1. Where the timeline starts, and the whole-frame shift that takes it there.
    int64_t shift = 0;
    int64_t fixedStart = 0;
    const bool fixed = timelineStart != TimelineStart::timecode;
    if (fixed) {
        // 01:00:00:00 as the timeline's labels count it (01:00:00;00 in drop frame).
        fixedStart = timelineStart == TimelineStart::oneHour
                         ? Timecode::framesFromLabelSeconds(rate, state_.dropFrame, 3600)
                         : 0;
        std::optional<int64_t> earliest;
        for (const auto& item : audio) {
            const auto frame = static_cast<int64_t>(std::floor(item.trueStart));
            earliest = earliest ? std::min(*earliest, frame) : frame;
        }
        for (const auto& clip : clips) {
            if (clip.recordFrame)
                earliest = earliest ? std::min(*earliest, *clip.recordFrame) : *clip.recordFrame;
        }
        shift = fixedStart - earliest.value_or(fixedStart);
        log("Timeline starts at " + Timecode{fixedStart, rate, state_.dropFrame}.description() +
            ": the first item is placed there (time of day is not used)");
    } else if (clockCamera && *clockCamera >= 0 && static_cast<size_t>(*clockCamera) < cameras.size()) {
        const SessionCamera& camera = cameras[static_cast<size_t>(*clockCamera)];
        std::vector<double> values;
        for (const auto& clip : clips) {
            if (clip.camera != *clockCamera || clip.method != "Waveform" || !clip.exact)
                continue;
            auto r = state_.analysisByURL.find(clip.url);
            if (r == state_.analysisByURL.end())
                continue;
            const ClipResult& result = r->second;
            std::optional<double> own;
            double day = 0;
            if (result.ltcSeconds) {
                own = realSeconds(*result.ltcSeconds, result.ltcClock);
                day = daySeconds(result.ltcClock);
            } else if (result.clockSeconds) {
                own = realSeconds(*result.clockSeconds, result.ownClock);
                day = daySeconds(result.ownClock);
            }
            if (!own)
                continue;
            // Frames by which the clip's own time of day lies after its place,
            // taken on its day (camera timecode starts again at midnight).
            const double placed = *clip.exact / fps;
            values.push_back(fps * (nearestDay(*own, placed, day) - placed));
        }
        if (values.empty()) {
            log("Timecode from " + camera.name +
                ": none of its clips has both timecode and a sound match, so the timeline keeps the master's clock");
        } else {
            std::sort(values.begin(), values.end());
            shift = std::llround(values[values.size() / 2]);
            const double wander = (values.back() - values.front()) / 2;
            const std::string suffix = wander >= 0.5 ? "; its clock wanders \u00b1" + text::fixed(wander, 1) +
                                                           " frames between clips, so some show it a little off"
                                                     : std::string();
            log("Timecode from " + camera.name + ": its clips land on their own timecode (median of " +
                std::to_string(values.size()) + " clip(s)" + suffix + ")");
        }
    } else if (clockAudio) {
        const std::string fileName = clockAudio->filename().string();
        std::shared_ptr<const WAVFile> file;
        try {
            file = WAVFile::open(*clockAudio);
        } catch (const std::exception&) {
        }
        const PlacedAudio* first = nullptr;
        for (const auto& item : audio) {
            if (item.url == *clockAudio && item.piece == 0) {
                first = &item;
                break;
            }
        }
        if (!file || !file->timeReference() || !first) {
            log("Timecode from " + fileName +
                ": it has no timecode or is not on the timeline, so the timeline keeps the master's clock");
        } else {
            // Its own timecode against its place, leaving the whole days of
            // its timecode: it starts again at midnight, the clock runs on.
            const double day = timecodeDaySeconds({file});
            shift = std::llround(fps * nearestDay((first->mediaStart - first->trueStart) / fps, 0, day));
            log("Timecode from " + fileName + ": the timeline shows its timecode");
        }
    }

    // 2. Every item moves by the same whole number of frames.
    if (shift != 0) {
        const double by = static_cast<double>(shift);
        for (auto& item : audio) {
            item.trueStart += by;
            item.recordFrame += shift;
            if (item.content)
                *item.content += by;
            if (item.cutOut)
                *item.cutOut += by;
        }
        auto move = [&](PlacedClip& clip) {
            if (clip.recordFrame)
                *clip.recordFrame += shift;
            if (clip.exact)
                *clip.exact += by;
        };
        for (auto& clip : clips)
            move(clip);
        for (auto& track : state_.videoTracks)
            for (auto& clip : track.clips)
                move(clip);
    }

    // 3 and 4. First and last frame.
    std::optional<int64_t> smallest, largest;
    auto see = [](std::optional<int64_t>& bound, int64_t frame, bool lower) {
        bound = !bound ? frame : lower ? std::min(*bound, frame) : std::max(*bound, frame);
    };
    for (const auto& item : audio) {
        see(smallest, item.recordFrame, true);
        see(largest, static_cast<int64_t>(std::floor(item.trueStart + item.mediaDuration)), false);
    }
    for (const auto& clip : clips) {
        if (!clip.recordFrame)
            continue;
        see(smallest, *clip.recordFrame, true);
        // The clip's extent in timeline frames, not in frames of its own rate.
        see(largest, *clip.recordFrame + clip.timelineDuration, false);
    }
    SessionResult result;
    result.name = name;
    result.rate = rate;
    result.dropFrame = state_.dropFrame;
    // On a whole minute of its labels; a timeline whose earliest item lies
    // before 00:00:00:00 starts on the minute before it, not after it.
    result.startFrame = fixed ? fixedStart : smallest ? minuteStart(*smallest, rate, state_.dropFrame) : 0;
    result.endFrame = largest.value_or(result.startFrame);

    // 5. What could not be placed.
    std::vector<std::string> clipNames;
    for (const auto& clip : clips) {
        if (!clip.recordFrame)
            clipNames.push_back(clip.url.filename().string());
    }
    if (!clipNames.empty())
        result.issues.push_back(std::to_string(clipNames.size()) +
                                " clip(s) could not be synced and are left out: " + syncText::joined(clipNames, ", "));
    if (!state_.unplacedAudio.empty()) {
        std::vector<std::string> names;
        for (const auto& u : state_.unplacedAudio)
            names.push_back(u.url.filename().string());
        result.issues.push_back(std::to_string(names.size()) + " audio file(s) without timecode could not be placed: " +
                                syncText::joined(names, ", "));
    }

    // 6 to 8.
    progress("Done", 1.0);
    removeTemporaryItem(state_.mixFolder);
    result.audio = audio;
    result.clips = clips;
    result.videoTracks = state_.videoTracks;
    result.unplacedAudio = state_.unplacedAudio;
    for (const auto& file : state_.cutShort)
        result.cutShortAudio.push_back(SessionResult::CutShortAudio::of(*file));
    result.unreadableAudio = state_.unreadable;
    return result;
}

} // namespace kn
