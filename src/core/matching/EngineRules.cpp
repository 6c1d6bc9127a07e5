// The engine's decisions that need only values: window and probe planning,
// clusters and confidence, the final verdict's notes, and the camera-clock
// offsets. Kept apart from the reading and searching so they can be tested
// case by case.

#include <algorithm>
#include <cmath>

#include "core/matching/Engine.h"
#include "core/text/Format.h"

namespace kn {

namespace {

// How clearly a hit stands out: 0 for a peak barely above its rival, 1 for one
// more than twice as strong.
double standout(float psr)
{
    return std::clamp(static_cast<double>(psr) - 1.15, 0.0, 1.0);
}

// A hit that is not its window's best and has under this share of the best
// hit's peak (its psr) takes no part in clusters. Where the master holds the
// same sound more than once (music played back in every take), a window of
// the clip's own unique sound still finds weak places a repeat distance away
// (psr 0.02 to 0.1: whitening echoes, or the few seconds of the repeated
// sound the window holds), the clip's windows of the repeated sound find
// every copy, and together they made a cluster as large as the true one: a
// false "Two different placements fit equally well". Real copies of repeated
// sound come out of differently filled index blocks with psr down to about
// 0.28, and dropping those would place a clip of nothing but the repeated
// sound at one copy with full confidence, so the bar lies well below that.
constexpr float kWeakSecondPsr = 0.2f;

bool takesPart(const Engine::Cand& c)
{
    return c.rank == 0 || c.hit.psr >= kWeakSecondPsr;
}

std::string countText(int64_t n, const char* one)
{
    return std::to_string(n) + " " + one + (n == 1 ? "" : "s");
}

} // namespace

std::vector<Engine::Window> Engine::planWindows(double duration, double audioStart, double windowSeconds)
{
    double usable = duration - audioStart;
    int n = usable < 16 ? 1 : usable < 36 ? 2 : std::min(9, static_cast<int>(std::floor(usable / 300)) + 3);
    double w = std::min(usable / n, windowSeconds);
    std::vector<Window> windows;
    for (int j = 0; j < n; ++j)
        windows.push_back({n == 1 ? audioStart : audioStart + j * (usable - w) / (n - 1), w});
    return windows;
}

int Engine::threadsPerClip(int cores, size_t clipsToMatch)
{
    int64_t atOnce = std::min<int64_t>(cores, static_cast<int64_t>(clipsToMatch));
    return std::max<int>(1, static_cast<int>(cores / std::max<int64_t>(1, atOnce)));
}

bool Engine::agrees(const Cand& m, int64_t seg, double vp, double t0, double rate, const LabelAt& labelAt)
{
    if (m.hit.segment == seg)
        return std::fabs(m.videoPos - vp) <= (std::fabs(m.t - t0) * 0.00012 + 0.01) * rate;
    if (!labelAt)
        return false;
    return std::fabs(labelAt(m.hit.segment, m.videoPos) - labelAt(seg, vp)) <= 0.2;
}

std::vector<Engine::Cluster> Engine::buildClusters(const std::vector<std::vector<Cand>>& windows, double rate)
{
    auto build = [&](bool everyHit) {
        std::vector<Cluster> clusters;
        auto counts = [&](const Cand& c) { return everyHit || takesPart(c); };
        for (size_t w = 0; w < windows.size(); ++w) {
            for (const Cand& seed : windows[w]) {
                if (!counts(seed))
                    continue;
                Cluster cluster{seed};
                for (size_t other = 0; other < windows.size(); ++other) {
                    if (other == w)
                        continue;
                    // Candidates are kept in rank order, so the first that
                    // agrees has the lowest rank.
                    for (const Cand& m : windows[other]) {
                        if (counts(m) && agrees(m, seed.hit.segment, seed.videoPos, seed.t, rate, nullptr)) {
                            cluster.push_back(m);
                            break;
                        }
                    }
                }
                clusters.push_back(std::move(cluster));
            }
        }
        return clusters;
    };
    std::vector<Cluster> clusters = build(false);
    // Only weak second places were left (every best hit hung over a segment's
    // end): then they are all there is to go on.
    if (clusters.empty())
        clusters = build(true);
    return clusters;
}

double Engine::clusterScore(const Cluster& cluster)
{
    double score = 0;
    for (const Cand& m : cluster)
        score += m.rank == 0 ? 1 + standout(m.hit.psr) : 0.5;
    return score;
}

bool Engine::clusterOrder(const Cluster& a, const Cluster& b)
{
    if (a.size() != b.size())
        return a.size() > b.size();
    return clusterScore(a) > clusterScore(b);
}

void Engine::sortClusters(std::vector<Cluster>& clusters)
{
    std::stable_sort(clusters.begin(), clusters.end(), clusterOrder);
}

void Engine::sortByTime(Cluster& cluster)
{
    std::stable_sort(cluster.begin(), cluster.end(), [](const Cand& a, const Cand& b) { return a.t < b.t; });
}

bool Engine::isCovered(double s, int64_t count, double vp, double videoStart, double rate, int64_t segmentLength)
{
    double p = vp + (s - videoStart) * rate;
    double n = static_cast<double>(count);
    return std::min(p + n, static_cast<double>(segmentLength)) - std::max(p, 0.0) >= 0.5 * n;
}

double Engine::baseConfidence(const Cluster& best)
{
    size_t k = best.size();
    if (k >= 3)
        return 0.97;
    std::vector<double> firsts;
    for (const Cand& m : best)
        if (m.rank == 0)
            firsts.push_back(standout(m.hit.psr));
    if (k == 2) {
        if (firsts.size() == 2)
            return std::max(0.9, std::max(firsts[0], firsts[1]));
        if (firsts.size() == 1)
            return std::max(0.75, firsts[0]);
        return 0.55;
    }
    if (k == 1)
        return firsts.empty() ? 0.0 : firsts[0];
    return 0.0;
}

bool Engine::isMostlyOutside(double soundStart, double soundSamples, int64_t segmentLength)
{
    double inside = std::min(soundStart + soundSamples, static_cast<double>(segmentLength)) - std::max(soundStart, 0.0);
    return inside < 0.5 * soundSamples;
}

std::optional<std::string> Engine::confirmationNeeded(const Cluster& best, bool mostlyOutside, double soundSeconds)
{
    if (best.size() != 1)
        return std::nullopt;
    // The confidence of a lone window grows with how far its hit stands out,
    // and reaches the threshold long before the hit stands out as far as a
    // targeted probe must: a stranger's sound finds such hits by chance,
    // most often hanging over an end of the master audio.
    if (static_cast<double>(best.front().hit.psr) < kAgreeingPsr) {
        // A clip this short never gets targeted checks: a true one whose
        // window found the exact frame at a peak ratio of 2 to 3 (as most
        // such clips that miss 3 do) is not faint but short, and only the
        // halves of its sound can confirm it.
        if (isTooShortToCheck(soundSeconds))
            return "Only " + text::fixed(std::floor(std::max(soundSeconds, 0.0) * 10) / 10, 1) +
                   " s of sound, too short to confirm this place";
        return "Only one audio window found this place, too faintly to trust";
    }
    // Only the part that overlaps the master audio can be checked; one
    // window's hit there does not vouch for a clip that lies mostly beyond it.
    if (mostlyOutside)
        return "Most of the clip lies outside the master audio, where it cannot be checked";
    return std::nullopt;
}

bool Engine::partsMayConfirm(const Cluster& best, bool mostlyOutside, double soundSeconds)
{
    return best.size() == 1 && static_cast<double>(best.front().hit.psr) < kAgreeingPsr &&
           isTooShortToCheck(soundSeconds) && !mostlyOutside;
}

bool Engine::partConfirms(const std::optional<LocalSearch::Result>& found, double expected, double rate)
{
    return found && found->psr >= kAgreeingPsr && std::fabs(found->position - expected) <= kPartTolerance * rate;
}

std::optional<Engine::SoundParts> Engine::soundParts(std::span<const float> sound, double rate)
{
    if (!(rate > 0) || !std::isfinite(rate))
        return std::nullopt;
    const auto frame = static_cast<size_t>(0.02 * rate);
    const size_t frames = frame > 0 ? sound.size() / frame : 0;
    if (frames == 0)
        return std::nullopt;
    // Energy as the searches hear it: in the band they correlate.
    const std::vector<float> heard = LocalSearch::bandPass(sound, rate);
    std::vector<double> energy(frames, 0.0);
    for (size_t f = 0; f < frames; ++f)
        for (size_t i = f * frame; i < (f + 1) * frame; ++i)
            energy[f] += double(heard[i]) * heard[i];
    // Smoothed over 100 ms, so that the gaps between syllables do not cut a
    // word and a burst of the camera's hiss does not count as sound.
    std::vector<double> smooth(frames, 0.0);
    for (size_t f = 0; f < frames; ++f) {
        const size_t from = f >= 2 ? f - 2 : 0, to = std::min(frames, f + 3);
        for (size_t g = from; g < to; ++g)
            smooth[f] += energy[g];
        smooth[f] /= static_cast<double>(to - from);
    }
    std::vector<double> sorted = smooth;
    std::sort(sorted.begin(), sorted.end());
    const double floor = sorted[static_cast<size_t>(0.2 * static_cast<double>(frames - 1))];
    size_t firstLoud = frames, lastLoud = 0;
    for (size_t f = 0; f < frames; ++f) {
        if (smooth[f] > 1.5 * floor) {
            firstLoud = std::min(firstLoud, f);
            lastLoud = f;
        }
    }
    const auto shortest = static_cast<size_t>(std::ceil(kShortestPart * rate));
    if (firstLoud > lastLoud) {
        // As even throughout as the camera's own noise: sound everywhere
        // (music, a crowd) or nowhere, and its halves carry half each.
        if (floor > 0 && sound.size() >= 2 * shortest)
            return SoundParts{{0, sound.size() / 2}, {sound.size() / 2, sound.size() - sound.size() / 2}};
        return std::nullopt;
    }
    const auto margin = static_cast<size_t>(0.05 * rate);
    const size_t from = firstLoud * frame > margin ? firstLoud * frame - margin : 0;
    const size_t to = std::min(sound.size(), (lastLoud + 1) * frame + margin);
    if (to - from < 2 * shortest)
        return std::nullopt;

    // Halves in time: the search's evidence grows with the length of sound
    // it correlates, not with its loudness, and a part holding nearly the
    // whole window would only find again the place the window's own search
    // chose.
    const size_t split = from + (to - from) / 2;
    return SoundParts{{from, split - from}, {split, to - split}};
}

Engine::Doubts Engine::applyDoubts(double confidence, const std::vector<Cluster>& clusters,
                                   const std::vector<std::vector<Cand>>& coveredWithout, int64_t seg, double vp,
                                   double t0, double rate, const LabelAt& labelAt)
{
    Doubts d{confidence, {}};
    size_t k = clusters.empty() ? 0 : clusters.front().size();
    if (k >= 2) {
        for (const Cluster& cluster : clusters) {
            bool same = std::any_of(cluster.begin(), cluster.end(),
                                    [&](const Cand& m) { return agrees(m, seg, vp, t0, rate, labelAt); });
            if (same)
                continue;
            if (cluster.size() < k)
                break;
            d.confidence *= 0.5;
            d.note = "Two different placements fit equally well";
            break;
        }
    }
    for (const auto& candidates : coveredWithout) {
        if (candidates.empty())
            continue;
        const Cand& first = candidates.front();
        if (first.rank == 0 && standout(first.hit.psr) > 0.45 && !agrees(first, seg, vp, t0, rate, labelAt)) {
            d.confidence *= 0.5;
            d.note = "Audio windows disagree on the position";
            break;
        }
    }
    return d;
}

std::optional<Engine::ProbePlan> Engine::planProbes(double videoStart, double audioStart, double duration,
                                                    double expected, int64_t segmentSamples, double rate,
                                                    double radius)
{
    double start0 = std::max(audioStart, videoStart - expected / rate + radius);
    double end0 = std::min(duration, videoStart + (static_cast<double>(segmentSamples) - expected) / rate - radius);
    double span = end0 - start0;
    if (isTooShortToCheck(span))
        return std::nullopt;
    int count = std::clamp(static_cast<int>(std::floor(span / 12)), 2, 6);
    double length = std::min(span / count, 12.0);
    if (length < 2)
        return std::nullopt;
    return ProbePlan{start0, span, count, length};
}

std::vector<size_t> Engine::largestProbeGroup(const std::vector<LocalSearch::Hit>& hits, double rate)
{
    std::vector<size_t> best;
    for (size_t i = 0; i < hits.size(); ++i) {
        std::vector<size_t> group;
        for (size_t j = 0; j < hits.size(); ++j) {
            double tolerance = (std::fabs(hits[i].t - hits[j].t) * 0.00012 + 0.025) * rate;
            if (std::fabs(hits[i].videoPos - hits[j].videoPos) <= tolerance)
                group.push_back(j);
        }
        if (group.size() > best.size())
            best = std::move(group);
    }
    return best;
}

Engine::Verdict Engine::verdictNotes(const std::string& firstNote, const std::string& secondNote,
                                     double positionSeconds, double segmentSeconds, double soundLength,
                                     const std::optional<std::string>& warning, std::optional<double> drift,
                                     std::optional<double> clockSeconds, double start, int64_t nominal,
                                     StampSettings::SyncPreference prefer)
{
    Verdict v;
    if (!firstNote.empty())
        v.notes.push_back(firstNote);
    if (!secondNote.empty())
        v.notes.push_back(secondNote);
    if (positionSeconds < 0)
        v.notes.push_back("Camera rolled " + text::fixed(-positionSeconds, 1) + " s before the master audio started");
    if (segmentSeconds + 0.5 < soundLength + positionSeconds)
        v.notes.emplace_back("Camera kept rolling after the master audio stopped");
    if (warning)
        v.notes.push_back(*warning);
    if (drift && std::fabs(*drift) > 100)
        v.notes.push_back("Large clock drift " + text::fixed(*drift, 0) + " ppm");

    if (clockSeconds) {
        double n = static_cast<double>(nominal);
        double d = (*clockSeconds - start) * n; // frames; positive when the clip's own timecode is later
        double a = std::fabs(d);
        int64_t m = std::llround(a);
        std::string count = countText(m, "frame");
        if (a < 0.5) {
            v.notes.insert(v.notes.begin(), "Its own timecode already agrees, so it is left unticked");
            v.selected = false;
        } else if (a <= 2.5 && prefer == StampSettings::SyncPreference::timecode) {
            v.notes.insert(v.notes.begin(), "Its own timecode is kept (prefer timecode); the waveform puts it " +
                                                count + " " + (d > 0 ? "earlier" : "later"));
            v.selected = false;
        } else if (a <= 2.5) {
            v.notes.insert(v.notes.begin(), "Its own timecode is " + count + " " + (d > 0 ? "late" : "early") +
                                                "; the waveform match is used (prefer waveform)");
        } else if (a < 25 * n) {
            std::string amount = a < n ? std::to_string(m) + " frames" : text::fixed(a / n, 1) + " s";
            v.notes.push_back("Its own timecode is " + amount + " off, so the waveform match is used");
        }
    }
    return v;
}

void Engine::applyThreshold(ClipResult& result, const Verdict& verdict, const std::string& firstNote,
                            double threshold, bool confirmed)
{
    if (confirmed && threshold <= result.confidence + 1e-9) {
        result.status = ClipResult::Status::matched;
        result.selected = verdict.selected;
        std::string note;
        for (const auto& n : verdict.notes)
            note += (note.empty() ? "" : " · ") + n;
        result.note = note;
        return;
    }
    result.status = ClipResult::Status::low;
    result.selected = false;
    if (!firstNote.empty())
        result.note = firstNote + " — no reliable match";
    else
        result.note = "Waveform match too weak to trust (" + text::fixed(result.confidence * 100, 0) + "% < " +
                      text::fixed(threshold * 100, 0) + "% needed)";
}

double Engine::wrapDay(double seconds)
{
    double o = std::fmod(seconds, 86400.0);
    if (o > 43200)
        o -= 86400;
    if (o <= -43200)
        o += 86400;
    return o;
}

std::string Engine::cameraKey(const ClipResult& clip)
{
    return clip.id.parent_path().filename().string() + "|" + clip.camera;
}

std::vector<std::vector<double>> Engine::offsetGroups(std::vector<double> offsets)
{
    std::sort(offsets.begin(), offsets.end());
    std::vector<std::vector<double>> groups;
    for (double o : offsets) {
        if (groups.empty() || o - groups.back().back() >= 3)
            groups.push_back({o});
        else
            groups.back().push_back(o);
    }
    return groups;
}

void Engine::sortOffsetGroups(std::vector<std::vector<double>>& groups)
{
    std::stable_sort(groups.begin(), groups.end(), [](const auto& a, const auto& b) { return a.size() > b.size(); });
}

std::vector<std::pair<double, int>> Engine::clockGuessList(const std::vector<double>& offsets)
{
    auto groups = offsetGroups(offsets);
    sortOffsetGroups(groups);
    std::vector<std::pair<double, int>> guesses;
    for (size_t g = 0; g < groups.size() && g < 3; ++g)
        guesses.emplace_back(groups[g][groups[g].size() / 2], static_cast<int>(groups[g].size()));
    return guesses;
}

bool Engine::isConfident(const ClipResult& clip)
{
    return clip.confidence >= 0.9 &&
           (clip.status == ClipResult::Status::matched || clip.status == ClipResult::Status::stamped) &&
           clip.matchedLabel && clip.clockSeconds;
}

bool Engine::isWeak(const ClipResult& clip)
{
    return (clip.status == ClipResult::Status::low || clip.status == ClipResult::Status::noMatch) &&
           clip.clockSeconds && clip.rate;
}

std::string Engine::clockNote(int members)
{
    return "Found where the camera clock points (its offset learned from " + countText(members, "other clip") + ")";
}

std::string Engine::placedMoreLine(int n)
{
    return "Camera clock check placed " + countText(n, "more clip");
}

} // namespace kn
