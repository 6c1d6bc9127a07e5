// Matching one clip: its sound read in windows, each searched in the master
// index, the hits clustered into placements, the best rated, and weak results
// checked again near where they point.

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <exception>

#include <tbb/task_arena.h>

#include "core/audio/OffPool.h"
#include "core/matching/Engine.h"
#include "core/media/CameraAudio.h"
#include "core/media/CameraProbe.h"
#include "core/text/Format.h"

namespace kn {

namespace {

bool debugEnabled()
{
    return std::getenv("STAMP_DEBUG") != nullptr;
}

void debugLine(const std::string& line)
{
    std::fputs((line + "\n").c_str(), stdout);
    std::fflush(stdout);
}

} // namespace

ClipResult Engine::matchClip(ClipResult clip, const MasterIndex& index, int workers,
                             const std::function<void(double)>& progress, bool* cutShort)
{
    ClipResult row = std::move(clip);
    // A verdict is made from scratch: nothing of an earlier run's placement
    // may survive into an error or "No match".
    row.clearVerdict();
    row.status = ClipResult::Status::analyzing;
    reportClip(row);
    if (!row.rate) {
        row.status = ClipResult::Status::failed;
        row.note = "No frame rate";
        return row;
    }

    std::atomic<bool> stopped{false};
    auto markStopped = [&] {
        if (stopped.load() && cutShort)
            *cutShort = true;
    };
    const std::string name = row.id.filename().string();
    const bool debug = debugEnabled();
    try {
        CameraProbe probe = CameraProbe::probe(row.id);
        const double R = index.workingRate();
        const double usable = probe.duration - probe.audioStart;
        const std::vector<Window> plan = planWindows(probe.duration, probe.audioStart, settings.windowSeconds);
        auto segmentLength = [&](int64_t s) { return static_cast<int64_t>(timeline.segments[size_t(s)]->audio.size()); };
        const std::function<bool()> cancelCheck = [this, &stopped] {
            if (!cancelled.load())
                return false;
            stopped = true;
            return true;
        };

        std::vector<std::vector<Cand>> candidates;
        std::vector<std::pair<double, int64_t>> reads; // (reported start, samples) per window read
        // A clip of one window keeps its sound: if it is too short for the
        // targeted checks, the parts of it that carry sound may have to
        // confirm its place.
        std::vector<float> onlyWindow;
        for (size_t j = 0; j < plan.size(); ++j) {
            if (cancelled.load()) {
                stopped = true;
                break;
            }
            CameraAudio::MonoSound sound{{}, plan[j].start};
            // A clip without usable sound gets windows of no length: nothing to read.
            if (plan[j].length > 0)
                sound = CameraAudio::loadMono(row.id, plan[j].start, plan[j].length, R);
            const int64_t n = static_cast<int64_t>(sound.samples.size());
            std::vector<Cand> list;
            if (n > static_cast<int64_t>(2 * R)) {
                // The search fans out; isolated, its threads never pick up
                // another clip's blocks while they wait. A segment shorter
                // than half the window holds no place the overlap rule below
                // keeps, so the search leaves it out.
                std::vector<MasterIndex::Hit> hits = offPool([&] {
                    return tbb::this_task_arena::isolate(
                        [&] { return index.search(sound.samples, workers, 5, cancelCheck, (n + 1) / 2); });
                });
                for (size_t h = 0; h < hits.size(); ++h) {
                    const MasterIndex::Hit& hit = hits[h];
                    double overlap = std::min(hit.position + double(n), double(segmentLength(hit.segment))) -
                                     std::max(hit.position, 0.0);
                    if (overlap < 0.5 * double(n))
                        continue;
                    Cand c{hit, hit.position + (probe.videoStart - sound.start) * R, sound.start, int(j), int(h)};
                    list.push_back(c);
                    if (debug)
                        debugLine("   " + name + " win " + std::to_string(j) + " t=" + text::fixed(sound.start, 3) +
                                  " #" + std::to_string(h) + " seg=" + std::to_string(hit.segment) + " videoPos " +
                                  text::fixed(c.videoPos / R, 4) + " s psr=" + text::fixed(hit.psr, 2) +
                                  " z=" + text::fixed(hit.z, 1));
                }
            }
            candidates.push_back(std::move(list));
            reads.emplace_back(sound.start, n);
            if (plan.size() == 1)
                onlyWindow = std::move(sound.samples);
            progress(double(j + 1) / double(plan.size()));
        }

        bool any = std::any_of(candidates.begin(), candidates.end(), [](const auto& l) { return !l.empty(); });
        if (!any) {
            markStopped();
            row.status = ClipResult::Status::noMatch;
            row.note = "Not enough audio to match";
            row.selected = false;
            return row;
        }

        std::vector<Cluster> clusters = buildClusters(candidates, R);
        sortClusters(clusters);
        sortByTime(clusters.front());
        const Cluster& best = clusters.front();
        const int64_t k = static_cast<int64_t>(best.size());
        const int64_t seg = best.front().hit.segment;
        const double vp = best.front().videoPos, t0 = best.front().t;

        std::vector<size_t> covered;
        for (size_t j = 0; j < reads.size(); ++j)
            if (isCovered(reads[j].first, reads[j].second, vp, probe.videoStart, R, segmentLength(seg)))
                covered.push_back(j);
        std::vector<std::vector<Cand>> coveredWithout;
        for (size_t j : covered)
            if (std::none_of(best.begin(), best.end(), [&](const Cand& m) { return size_t(m.win) == j; }))
                coveredWithout.push_back(candidates[j]);

        const FrameRate clipRate = *row.rate;
        LabelAt labelAt = [&](int64_t s, double pos) {
            const MasterSegment& sg = *timeline.segments[size_t(s)];
            return timeline.tcAt(sg, clipRate, pos * double(sg.decimation)).labelSeconds;
        };
        Doubts doubts = applyDoubts(baseConfidence(best), clusters, coveredWithout, seg, vp, t0, R, labelAt);
        double c = doubts.confidence;
        std::string firstNote = doubts.note, secondNote;

        row.confidence = c;
        row.agreeing = k;
        row.windows = std::max<int64_t>(static_cast<int64_t>(covered.size()), k);
        bool haveFirst = std::any_of(best.begin(), best.end(), [](const Cand& m) { return m.rank == 0; });
        double psr = 0;
        for (const Cand& m : best)
            if (!haveFirst || m.rank == 0)
                psr = std::max(psr, static_cast<double>(m.hit.psr));
        row.psr = psr;

        std::vector<std::pair<double, double>> points;
        for (const Cand& m : best)
            points.emplace_back(m.t, m.videoPos);
        LocalSearch::DriftFit fit = LocalSearch::fitDrift(points, probe.videoStart, R, 0.015 * R);
        double offset = fit.offset;
        std::optional<double> drift = fit.driftPPM;

        // Where the clip's sound lies at this placement, in samples of the segment.
        const double soundStart = offset + (probe.audioStart - probe.videoStart) * R;
        const bool mostlyOutside = isMostlyOutside(soundStart, usable * R, segmentLength(seg));
        std::optional<std::string> unconfirmed = confirmationNeeded(best, mostlyOutside, usable);
        if (c < 0.9 || unconfirmed) {
            bool checksStopped = false;
            std::optional<TargetedResult> checked =
                targetedChecks(row, probe, size_t(seg), index, offset, 1.0, &checksStopped);
            if (checksStopped)
                stopped = true;
            if (checked && debug)
                debugLine("   " + name + " verify: " + std::to_string(checked->agreeing) + "/" +
                          std::to_string(checked->planned) + " start " + text::fixed(checked->videoPos / R, 4) +
                          " vs " + text::fixed(offset / R, 4));
            if (checked && checked->agreeing >= 2 && std::fabs(checked->videoPos - offset) <= 0.04 * R) {
                offset = checked->videoPos;
                if (checked->driftPPM)
                    drift = checked->driftPPM;
                c = checked->agreeing >= 3 ? 0.95 : 0.85;
                row.agreeing = checked->agreeing;
                row.windows = checked->planned;
                firstNote.clear();
                secondNote = "Confirmed by " + std::to_string(checked->agreeing) + " of " +
                             std::to_string(checked->planned) + " targeted checks";
                unconfirmed.reset();
            }
        }
        // Too short for the targeted checks: the sound its one window carries
        // is all there is to confirm it with.
        if (unconfirmed && partsMayConfirm(best, mostlyOutside, usable) && !onlyWindow.empty()) {
            if (cancelled.load()) {
                stopped = true;
            } else if (std::optional<SoundParts> parts = soundParts(onlyWindow, R)) {
                const Cand& found = best.front();
                bool confirmed = partsConfirm(onlyWindow, *parts, size_t(seg), found.hit.position, R);
                // Sound heard more than once confirms every copy, and so
                // none: the window's other places (not the same moment in
                // another segment) must not be confirmed too.
                for (const Cand& other : candidates.front()) {
                    if (!confirmed)
                        break;
                    if (other.rank == found.rank || agrees(other, seg, vp, t0, R, labelAt))
                        continue;
                    confirmed = !partsConfirm(onlyWindow, *parts, size_t(other.hit.segment), other.hit.position, R);
                }
                if (debug)
                    debugLine("   " + name + " parts " + (confirmed ? "confirm" : "do not confirm") + " " +
                              text::fixed(found.hit.position / R, 4));
                if (confirmed) {
                    c = std::max(c, kPartsConfidence);
                    secondNote = "Confirmed by both parts of its sound";
                    unconfirmed.reset();
                }
            }
        }
        if (unconfirmed) {
            // A doubt like the others: it halves the confidence, and the
            // windows' own disagreement, when they found one, says more.
            c *= 0.5;
            if (firstNote.empty())
                firstNote = *unconfirmed;
        }

        row.confidence = c;
        finishClip(row, size_t(seg), drift, clipRate, offset, usable, firstNote, secondNote, !unconfirmed);
        row.progress = 1.0;
        markStopped();
        return row;
    } catch (const std::exception& e) {
        markStopped();
        row.status = ClipResult::Status::failed;
        row.note = e.what();
        row.selected = false;
        row.progress = 1.0;
        return row;
    }
}

} // namespace kn
