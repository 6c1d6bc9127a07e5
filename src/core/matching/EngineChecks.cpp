// Targeted checks of an expected placement, and the final decision that turns
// a placement into the clip's proposed timecode, notes and status.

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <span>

#include "core/audio/OffPool.h"
#include "core/matching/Engine.h"
#include "core/media/CameraAudio.h"
#include "core/media/CameraProbe.h"
#include "core/text/Format.h"

namespace kn {

// Reads several short probes of a clip, searches each near its expected place in one master
// segment, and keeps the largest group that agrees on where the video starts. When even a single
// short window is all there is, two parts of its sound are tested instead, and both must be found.
// finishClip then turns an accepted position into timecode, notes and status. Positions are passed
// around in samples at the index's working rate, and become full-rate samples and seconds only in
// finishClip.
std::optional<Engine::TargetedResult> Engine::targetedChecks(const ClipResult& clip, const CameraProbe& probe,
                                                             size_t segment, const MasterIndex& index,
                                                             double expected, double radius, bool* cutShort)
{
    const double wr = index.workingRate();
    const MasterSegment& seg = *timeline.segments[segment];
    const double V = probe.videoStart;
    // The plan keeps each probe at least the radius inside the segment. With the video start at 0,
    // expected -80000 at a rate of 8000 and radius 4, the segment begins 10 s into the clip, so
    // probing starts at 14 s.
    std::optional<ProbePlan> plan = planProbes(V, probe.audioStart, probe.duration, expected,
                                               static_cast<int64_t>(seg.audio.size()), wr, radius);
    if (!plan)
        return std::nullopt;

    const bool debug = std::getenv("STAMP_DEBUG") != nullptr;
    const std::string name = clip.id.filename().string();
    std::vector<LocalSearch::Hit> hits;
    for (int i = 0; i < plan->count; ++i) {
        // Cancelling ends the probing but not the method: the hits so far are still judged. The
        // flag is only ever set here, so the caller must start it at false.
        if (cancelled.load()) {
            if (cutShort)
                *cutShort = true;
            break;
        }
        CameraAudio::MonoSound sound = CameraAudio::loadMono(clip.id, plan->startOf(i), plan->length, wr);
        const double a = sound.start;
        const double q = expected + (a - V) * wr;
        std::optional<LocalSearch::Result> found =
            offPool([&] { return LocalSearch::search(sound.samples, seg.audio, q, radius, wr); });
        if (!found || found->psr < 3)
            continue;
        // Taking the probe's own distance from the video start off again makes hits from different
        // times comparable. At a rate of 8000, a probe 10 s in and found at 160400 puts the video
        // start at 80400.
        LocalSearch::Hit hit{found->position - (a - V) * wr, a, found->r, found->psr};
        hits.push_back(hit);
        if (debug) {
            std::string line = "   " + name + " local t=" + text::fixed(hit.t, 2) + " videoPos " +
                               text::fixed(hit.videoPos / wr, 4) + " s r=" + text::fixed(hit.r, 3) +
                               " psr=" + text::fixed(hit.psr, 2) + "\n";
            std::fputs(line.c_str(), stdout);
            std::fflush(stdout);
        }
    }

    std::vector<size_t> group = largestProbeGroup(hits, wr);
    if (!probesAccepted(group.size(), plan->count))
        return std::nullopt;
    std::vector<std::pair<double, double>> points;
    for (size_t i : group)
        points.emplace_back(hits[i].t, hits[i].videoPos);
    LocalSearch::DriftFit fit = LocalSearch::fitDrift(points, V, wr, 0.025 * wr);
    // The planned count goes back, not the number of hits, so probes that found nothing still show
    // in "2 of 5".
    return TargetedResult{fit.offset, fit.driftPPM, static_cast<int>(group.size()), plan->count};
}

// Here the expected position is that of the first sample of the sound, not of the video start. A
// part beginning at sample 16000 of a sound expected at 5000 is looked for at 21000.
bool Engine::partsConfirm(std::span<const float> sound, const SoundParts& parts, size_t segment, double expected,
                          double rate) const
{
    const MasterSegment& seg = *timeline.segments[segment];
    for (const auto& [from, count] : {parts.first, parts.second}) {
        const std::span<const float> part = sound.subspan(from, count);
        const double at = expected + static_cast<double>(from);
        std::optional<LocalSearch::Result> found = offPool(
            [&] { return LocalSearch::searchPiece(part, seg.audio, at, kPartRadius, rate, kShortestPart); });
        if (!partConfirms(found, at, rate))
            return false;
    }
    return true;
}

// The caller must have set the confidence already, because the threshold decision at the end reads
// it.
void Engine::finishClip(ClipResult& result, size_t segment, std::optional<double> drift, const FrameRate& clipRate,
                        double videoPos, double soundLength, const std::string& firstNote,
                        const std::string& secondNote, bool confirmed) const
{
    const MasterSegment& seg = *timeline.segments[segment];
    const double sampleRate = static_cast<double>(seg.sampleRate);
    // With a decimation of 6 and a segment at 48000, position 16000 becomes sample 96000, which is
    // 2 s.
    const double P = videoPos * static_cast<double>(seg.decimation);
    result.master = seg.displayName();
    result.masterSegment = seg.id;
    result.offsetInMaster = P / sampleRate;
    result.driftPPM = drift;

    MasterTimeline::TCAt tc = timeline.tcAt(seg, clipRate, P);
    bool dropFrame = false;
    switch (settings.dropFrame) {
    case StampSettings::DropFrameMode::followMaster:
        // Both sides must allow it: a drop-frame master does not make a clip drop-frame at a rate
        // that has no such counting.
        dropFrame = tc.dropFrame && clipRate.isDropFrameRate();
        break;
    case StampSettings::DropFrameMode::nonDrop:
        dropFrame = false;
        break;
    case StampSettings::DropFrameMode::drop:
        dropFrame = clipRate.isDropFrameRate();
        break;
    }
    // Kept without the user's master offset, since the camera-clock check compares clocks with
    // these plain labels.
    result.matchedLabel = tc.labelSeconds;
    result.matchedClock = tc.isTimecode ? std::optional(LabelClock{tc.rate, tc.dropFrame}) : std::nullopt;
    // The master offset counts frames of the master timecode's rate.
    const int64_t nominal = tc.rate.nominal();
    const double start = tc.labelSeconds + settings.masterOffsetFrames / static_cast<double>(nominal);
    result.proposed = Timecode{Timecode::framesFromLabelSeconds(clipRate, dropFrame, start), clipRate, dropFrame};
    result.tcSource = tc.source;

    Verdict verdict = verdictNotes(firstNote, secondNote, P / sampleRate, static_cast<double>(seg.frameCount) / sampleRate,
                                   soundLength, tc.warning, drift, result.clockSeconds, start, nominal, settings.prefer);
    // The first note goes in separately because a low result shows that reason alone and drops the
    // other notes.
    applyThreshold(result, verdict, firstNote, settings.threshold, confirmed);
}

} // namespace kn
