// The camera-clock check: each camera's confident clips show how far its
// clock is from the master timecode; the same camera's weak clips are looked
// for where their own timecode plus that offset points.

#include <cstdio>
#include <cstdlib>
#include <exception>

#include "core/io/BoundedGroup.h"
#include "core/matching/Engine.h"
#include "core/media/CameraProbe.h"
#include "core/text/Format.h"

namespace kn {

// Learns each camera's clock offset from clips placed with confidence, then retries that camera's
// weak clips where their own timecode plus the offset points. All offsets are gathered before the
// first retry, so a clip placed here teaches nothing to the others. The retries run in a bounded
// group, and each success replaces its row in the list, while a clip that is not found keeps its
// earlier result.
std::vector<ClipResult> Engine::checkCameraClocks(std::vector<ClipResult> clips, const MasterIndex& index)
{
    std::map<std::string, std::vector<double>> learned;
    // The confidence test also ensures that both optionals read here hold a value. The wrap
    // handles midnight: label 10 s minus clock 86395 s gives -86385, which becomes 15.
    for (const ClipResult& clip : clips)
        if (isConfident(clip))
            learned[cameraKey(clip)].push_back(wrapDay(*clip.matchedLabel - *clip.clockSeconds));
    clockGuesses(clips, learned, index);
    return clips;
}

void Engine::clockGuesses(std::vector<ClipResult>& clips, const std::map<std::string, std::vector<double>>& learned,
                          const MasterIndex& index)
{
    // Each job owns a copy of its clip, so a retry never reads the list that finished retries
    // write to.
    struct Job {
        size_t i;
        ClipResult clip;
        std::vector<std::pair<double, int>> guesses;
    };
    std::vector<Job> jobs;
    for (size_t i = 0; i < clips.size(); ++i) {
        if (!isWeak(clips[i]))
            continue;
        auto it = learned.find(cameraKey(clips[i]));
        if (it == learned.end() || it->second.empty())
            continue;
        // At most three guesses, the best supported first. Offsets 15, 15.2 and 3600 give 15.2
        // from two clips, then 3600 from one.
        jobs.push_back({i, clips[i], clockGuessList(it->second)});
    }
    // At most `cores` retries at once: each one opens the clip's file and
    // decoders, and hundreds at once would run out of file handles.
    using Found = std::optional<std::pair<size_t, ClipResult>>;
    runBounded<Found>(
        jobs.size(), static_cast<size_t>(std::max(1, cores)),
        [&](size_t j) { return tryClockGuess(jobs[j].i, jobs[j].clip, jobs[j].guesses, index); },
        [&](size_t, Found&& found) {
            if (!found)
                return;
            clips[found->first] = std::move(found->second);
            reportClip(clips[found->first]);
        });
}

// Tries the guesses in order, each against the segments in order, and returns the first placement
// the targeted checks accept, so later ones are not compared with it.
std::optional<std::pair<size_t, ClipResult>> Engine::tryClockGuess(size_t i, const ClipResult& clip,
                                                                   const std::vector<std::pair<double, int>>& guesses,
                                                                   const MasterIndex& index)
{
    CameraProbe probe;
    try {
        probe = CameraProbe::probe(clip.id);
    } catch (const std::exception&) {
        return std::nullopt;
    }
    const double soundLength = probe.duration - probe.audioStart;
    const double wr = index.workingRate();
    const bool debug = std::getenv("STAMP_DEBUG") != nullptr;
    for (const auto& [g, members] : guesses) {
        for (size_t s = 0; s < timeline.segments.size(); ++s) {
            const MasterSegment& seg = *timeline.segments[s];
            MasterTimeline::TCAt tc = timeline.tcAt(seg, *clip.rate, 0);
            // Seconds from the segment's start to the clip's, as samples. Offset 15, clock 86390
            // and a segment labelled 3 s give 86402, wrapped to 2 s.
            const double e = wrapDay(g + *clip.clockSeconds - tc.labelSeconds) * wr;
            if (debug) {
                std::string line = "   " + clip.id.filename().string() + " clock guess " + text::fixed(e / wr, 2) +
                                   " s in " + seg.displayName() + " (offset " + text::fixed(g, 2) + " from " +
                                   std::to_string(members) + " clips)\n";
                std::fputs(line.c_str(), stdout);
                std::fflush(stdout);
            }
            // A negative start is fine as long as some sound reaches into the segment: 10 s early
            // with 30 s of sound still passes.
            if (!(e + soundLength * wr > 0 && e < static_cast<double>(seg.audio.size())))
                continue;
            std::optional<TargetedResult> checked;
            try {
                // Offsets less than 3 s from their neighbour share a group, so a guess can be
                // seconds out and needs a wider radius than the 1 s used when matching.
                checked = targetedChecks(clip, probe, s, index, e, 4.0);
            } catch (const std::exception&) {
                // A failed read or search rules out this segment only, and the remaining ones are
                // still tried.
                continue;
            }
            if (!checked)
                continue;
            ClipResult placed = clip;
            // Two agreeing probes stay below the 0.9 that counts as confident. Under a threshold
            // of 0.9 such a clip ends as low, yet it is still returned and replaces the old row.
            placed.confidence = checked->agreeing == 2 ? 0.85 : 0.95;
            placed.agreeing = checked->agreeing;
            placed.windows = checked->planned;
            placed.psr = 0;
            finishClip(placed, s, checked->driftPPM, *clip.rate, checked->videoPos, soundLength, "",
                       clockNote(members));
            return std::make_pair(i, std::move(placed));
        }
    }
    return std::nullopt;
}

} // namespace kn
