// Lanes and video tracks: clips of one camera that overlap a little share a
// track (the earlier one trimmed), the others go to further tracks; the
// cameras steadiest first.

#include <algorithm>
#include <cmath>

#include "session/sync/PlacementRules.h"
#include "session/sync/SessionSync.h"
#include "session/sync/SyncTexts.h"

namespace kn {

namespace {

std::vector<PlacedClip> placedClipsOfCamera(const std::vector<PlacedClip>& clips, size_t camera)
{
    std::vector<PlacedClip> out;
    for (const auto& clip : clips) {
        // Clips without a record frame are left out here, which is what lets the sorting and
        // trimming below dereference it unchecked.
        if (clip.camera == static_cast<int>(camera) && clip.recordFrame)
            out.push_back(clip);
    }
    return out;
}

std::vector<PlacedClip> sortedClips(std::vector<PlacedClip> clips)
{
    // Stable, so clips that start on the same frame keep their given order.
    std::stable_sort(clips.begin(), clips.end(),
                     [](const PlacedClip& a, const PlacedClip& b) { return *a.recordFrame < *b.recordFrame; });
    return clips;
}

int64_t endOf(const PlacedClip& clip)
{
    // The first frame after the clip, so a clip starting exactly there does not overlap.
    return *clip.recordFrame + clip.timelineDuration;
}

} // namespace

// Takes each camera's clips by start time and puts each on the first lane where it fits, trimming
// the lane's last clip if the overlap is small. It works on copies; state_.clips sees the trims
// only once orderVideoTracks() writes them back.
void SessionSync::trimOverlaps()
{
    const double f = state_.timelineRate.fps();
    const double nominal = static_cast<double>(state_.timelineRate.nominal());
    state_.cameraOrder.clear();
    for (size_t k = 0; k < cameras.size(); ++k) {
        const std::vector<PlacedClip> clips = sortedClips(placedClipsOfCamera(state_.clips, k));
        std::vector<std::vector<PlacedClip>> lanes;
        for (const PlacedClip& c : clips) {
            bool taken = false;
            for (auto& lane : lanes) {
                // Clips arrive in start order, so only the last clip of a lane needs comparing. It
                // is a reference, because a trim must change the clip in the lane.
                PlacedClip& p = lane.back();
                const int64_t overlap = endOf(p) - *c.recordFrame;
                if (overlap <= 0) {
                    lane.push_back(c);
                    taken = true;
                    break;
                }
                // A trim that would leave nothing of the earlier clip is a
                // large overlap: the clip would vanish while its note said
                // it was trimmed.
                const int64_t kept = *c.recordFrame - *p.recordFrame;
                // With an earlier clip on frames 100 to 150, a start at 145 overlaps by 5 and
                // trims it to 45 frames. A start at 139 overlaps by 11 and tries the next lane.
                if (overlap >= 11 || kept < 1)
                    continue;
                p.timelineDuration = kept;
                // The source length at the clip's own rate follows.
                const auto r = clipResult(p.url);
                // The timeline and the clip may run at different rates: 45 frames at 25 fps last
                // 1.8 s, which is 90 frames of a 50 fps clip. Without a known clip rate the
                // timeline's is used.
                const double clipFps = r && r->rate ? r->rate->fps() : f;
                p.duration = framesOf(static_cast<double>(kept) / f, clipFps);
                syncText::addRemark(p.note, "Last " + std::to_string(overlap) + " frame(s) trimmed where " +
                                                c.url.filename().string() + " continues");
                lane.push_back(c);
                taken = true;
                break;
            }
            if (!taken)
                lanes.push_back({c});
        }
        // A camera with no placed clips still gets one empty track.
        if (lanes.empty())
            lanes.emplace_back();

        SyncState::CameraTracks record;
        record.camera = k;
        for (size_t j = 0; j < lanes.size(); ++j) {
            SessionResult::VideoTrack track;
            // The first lane carries the camera's plain name; further ones are numbered from 2.
            track.name = j == 0 ? cameras[k].name : cameras[k].name + " " + std::to_string(j + 1);
            for (PlacedClip clip : lanes[j]) {
                clip.track = track.name;
                track.clips.push_back(std::move(clip));
            }
            record.tracks.push_back(std::move(track));
        }
        // Measured on the sorted clips as placed, since the trims changed only the copies in the
        // lanes.
        record.steadiness = steadiness(clips, nominal);
        state_.cameraOrder.push_back(std::move(record));
    }
}

void SessionSync::orderVideoTracks()
{
    const double nominal = static_cast<double>(state_.timelineRate.nominal());
    // Without this option the tracks stay in camera order. The sort is stable, so equally steady
    // cameras keep that order too.
    if (steadyFirst) {
        std::stable_sort(state_.cameraOrder.begin(), state_.cameraOrder.end(),
                         [](const auto& a, const auto& b) { return a.steadiness > b.steadiness; });
        std::vector<std::string> summaries;
        for (const auto& record : state_.cameraOrder)
            summaries.push_back(cameras[record.camera].name + " (" +
                                (record.steadiness > 0 ? durationText(record.steadiness / nominal) : "no clips") + ")");
        log("Video tracks, steadiest first: " + syncText::joined(summaries, ", "));
    }
    state_.videoTracks.clear();
    // The lane copies hold the trimmed lengths, remarks and track names, so they replace the
    // entries in state_.clips by URL. Clips that were never placed are on no track and stay as
    // they are.
    std::map<Path, PlacedClip> onTracks;
    for (const auto& record : state_.cameraOrder) {
        for (const auto& track : record.tracks) {
            state_.videoTracks.push_back(track);
            for (const auto& clip : track.clips)
                onTracks[clip.url] = clip;
        }
    }
    for (auto& clip : state_.clips) {
        auto it = onTracks.find(clip.url);
        if (it != onTracks.end())
            clip = it->second;
    }
}

} // namespace kn
