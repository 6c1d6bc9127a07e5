// The start of the placement phase: its entry, and the master segments lined
// up against each other by sound.

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "core/matching/LocalSearch.h"
#include "core/text/Format.h"
#include "session/sync/Agreement.h"
#include "session/sync/ClockDays.h"
#include "session/sync/SessionSync.h"
#include "session/sync/SyncCancelled.h"
#include "session/sync/SyncTexts.h"

namespace kn {

namespace {

// Seconds of the day of a segment's first sample by its own BWF timecode.
std::optional<double> segmentStart(const MasterSegment& segment)
{
    // A segment begins with its first take, so the reference of that take's first file stands for
    // the whole segment.
    const auto& reference = segment.takes.front()->firstFile().timeReference();
    if (!reference)
        return std::nullopt;
    // The reference counts samples since midnight: 172,800,000 at 48 kHz gives 3600 seconds, one
    // in the morning.
    return static_cast<double>(*reference) / static_cast<double>(segment.sampleRate);
}

double segmentSeconds(const MasterSegment& segment)
{
    return static_cast<double>(segment.frameCount) / static_cast<double>(segment.sampleRate);
}

// Segments are compared by their analysis audio, which needs the same rate
// in both (a 44.1 kHz and a 48 kHz recorder decimate to different rates).
bool analysisRatesMatch(const MasterSegment& a, const MasterSegment& b)
{
    // The rates are floating-point values, so a difference under one hertz counts as equal.
    return std::fabs(a.analysisRate() - b.analysisRate()) < 1;
}

// "Waveform: +40.0 ms against its own timecode (3 of 3 checks agree)", or
// with a spread "(weighted median of 4 checks via T002; it moves about ±10 ms
// as people move)".
std::string waveformNote(double shift, const MasterCheck& check, const std::string& via)
{
    const std::string ms = syncText::signedFixed(shift * 1000, 1);
    if (check.spread == 0)
        return "Waveform: " + ms + " ms against its own timecode (" + std::to_string(check.agreeing) + " of " +
               std::to_string(check.checks) + " checks agree" + via + ")";
    // The spread is floored at 1 ms, because 0.0003 s would otherwise be printed as ±0 although
    // the checks did differ.
    return "Waveform: " + ms + " ms against its own timecode (weighted median of " + std::to_string(check.agreeing) +
           " checks" + via + "; it moves about \u00b1" + text::fixed(std::max(1.0, check.spread * 1000), 0) +
           " ms as people move)";
}

} // namespace

const std::vector<std::shared_ptr<MasterSegment>>& SessionSync::segments() const
{
    // Static, so that the reference returned before an engine exists stays valid after the call.
    static const std::vector<std::shared_ptr<MasterSegment>> none;
    std::shared_ptr<Engine> built = engine();
    // The engine outlives the run's use of its timeline: the run holds it.
    return built ? built->timeline.segments : none;
}

std::optional<size_t> SessionSync::segmentOf(const ClipResult& result) const
{
    const auto& all = segments();
    // The id is tried first because two segments may carry the same display name. The name is the
    // fallback when the result has no id or its id matches no segment, and then the first segment
    // of that name wins.
    if (result.masterSegment) {
        for (size_t i = 0; i < all.size(); ++i) {
            if (all[i]->id == *result.masterSegment)
                return i;
        }
    }
    for (size_t i = 0; i < all.size(); ++i) {
        if (all[i]->displayName() == result.master)
            return i;
    }
    return std::nullopt;
}

std::optional<size_t> SessionSync::segmentAt(const Path& url) const
{
    if (auto found = segmentAndTake(url, segments()))
        return found->first;
    return std::nullopt;
}

void SessionSync::placeEverything()
{
    // The mixdowns have served their purpose only if the run goes on, so a cancelled run removes
    // their folder before it leaves by exception.
    if (cancelled.load()) {
        removeTemporaryItem(state_.mixFolder);
        throw SyncCancelled();
    }
    state_.analysisByURL.clear();
    // Filled in result order, so the last result for a file wins, as in clipResult().
    for (const auto& result : state_.analysisResults)
        state_.analysisByURL[result.id] = result;
    progress("Lining up the master audio", 0.92);

    // The order matters: the segment shifts and days are settled before anything is placed,
    // trimOverlaps() works on the placed clips, and orderVideoTracks() sorts the tracks it leaves
    // and copies the trimmed clips back.
    lineUpMasters();
    decideDropFrame();
    cameraTimeOfDay();
    placeAudio();
    buildMasterTracks();
    placeClips();
    trimOverlaps();
    orderVideoTracks();
}

// Settles how far each master segment's own timecode must be moved. The clock's segments and the
// reference keep a shift of zero; the others are compared by sound with segments already lined up,
// and whatever cannot be compared stays on its own timecode.
void SessionSync::lineUpMasters()
{
    const auto& all = segments();
    const size_t n = all.size();
    // One entry per segment, under the same index as segments(). Zero means that the timecode is
    // taken as it stands.
    state_.segmentShifts.assign(n, 0.0);
    state_.segmentDays.assign(n, 0.0);
    state_.segmentNotes.assign(n, std::string());
    state_.referenceSegment.reset();
    if (!state_.engineMasters.empty())
        state_.referenceSegment = segmentAt(state_.engineMasters.front());

    // These segments are never searched for: they count as lined up from the start, and others may
    // be measured against them.
    std::set<size_t> clockSegments;
    const std::map<Path, size_t> segmentByURL = segmentsByURL(all);
    for (const auto& url : state_.engineMasters) {
        if (auto s = referenceSegmentIndex(url, state_.clockFiles, state_.engineMasters, segmentByURL))
            clockSegments.insert(*s);
    }
    for (size_t s : clockSegments)
        state_.segmentNotes[s] = "Master audio (its own timecode)";

    // Whole days first, so that recorders on either side of midnight are
    // compared on one clock; the date a recorder wrote settles the day of a
    // take that lies half a day or more from the others.
    std::vector<std::optional<TimecodeStretch>> stretches(n);
    for (size_t i = 0; i < n; ++i) {
        if (const std::optional<double> start = segmentStart(*all[i]))
            stretches[i] = TimecodeStretch{*start, *start + segmentSeconds(*all[i]),
                                           timecodeDaySeconds(all[i]->takes.front()->files()),
                                           timecodeDate(all[i]->takes.front()->firstFile())};
    }
    // Without a reference segment the index passed is n, one past the last segment. The days must
    // be stored before the comparisons below, because refineMasterAgainstMaster() adds them to
    // both starts.
    state_.segmentDays = dayTerms(stretches, state_.referenceSegment.value_or(n));

    std::set<size_t> linedUp = clockSegments;
    if (state_.referenceSegment) {
        const size_t reference = *state_.referenceSegment;
        linedUp.insert(reference);
        const double f = state_.timelineRate.fps();
        // Passes repeat until one settles nothing, because a segment may share sound only with one
        // that is lined up later. If B overlaps only C, and C overlaps the reference, the first
        // pass settles C and the second settles B via C. Each success enlarges linedUp, so the
        // loop ends.
        for (bool settledAny = true; settledAny;) {
            settledAny = false;
            for (size_t i = 0; i < n; ++i) {
                if (linedUp.count(i))
                    continue;
                // The reference comes first, so a direct comparison is preferred to one through
                // another segment, which would carry that segment's error along.
                std::vector<size_t> candidates{reference};
                for (size_t c : linedUp) {
                    if (c != reference)
                        candidates.push_back(c);
                }
                for (size_t c : candidates) {
                    std::optional<MasterCheck> check = seams.masterCheck(*this, c, i);
                    if (!check)
                        continue;
                    // The check measures against c's own timecode, so c's shift is added: 10 ms
                    // against a segment itself moved by 30 ms makes 40 ms against the reference.
                    const double shift = check->offset + state_.segmentShifts[c];
                    state_.segmentShifts[i] = shift;
                    const std::string via = c == reference ? "" : " via " + all[c]->displayName();
                    state_.segmentNotes[i] = waveformNote(shift, *check, via);
                    // This limit decides only whether the log mentions the shift, which is applied
                    // at any size. At 25 fps it is reached beyond 100 ms.
                    if (std::fabs(shift * f) > 2.5)
                        log(all[i]->displayName() + ": its timecode is " + text::fixed(shift * f, 1) +
                            " frames off the reference master; the waveform position is used");
                    linedUp.insert(i);
                    settledAny = true;
                    // The first candidate that yields a check decides; later ones are not averaged
                    // in.
                    break;
                }
            }
        }
        // What is left keeps its zero shift, and the note says why. A segment that varied against
        // one candidate but settled against another is skipped here and keeps its waveform note.
        for (size_t i = 0; i < n; ++i) {
            if (linedUp.count(i))
                continue;
            const bool comparable = std::any_of(linedUp.begin(), linedUp.end(),
                                                [&](size_t c) { return analysisRatesMatch(*all[c], *all[i]); });
            std::string& note = state_.segmentNotes[i];
            if (state_.refineVaries.count(i))
                note = "Its own timecode, to the exact sample (the waveform offset to the other mics changes as "
                       "people move, so there is no single correction)";
            else if (!comparable)
                note = "Its own timecode, to the exact sample (its sample rate, " +
                       syncText::kiloHertz(all[i]->sampleRate) +
                       ", differs from the other masters', so the sound cannot check it)";
            else
                note = "Its own timecode, to the exact sample (too little shared sound with the other masters to "
                       "check it)";
        }
    }
    state_.clockShift = 0;
}

// Cuts windows from the candidate, looks for each in the placed segment near where the timecodes
// put it, and reduces the differences to one. The result is in seconds to add to the candidate's
// timecode, before any shift of the placed segment. Nothing is returned when the two cannot be
// compared.
std::optional<MasterCheck> SessionSync::refineMasterAgainstMaster(size_t placedIndex, size_t candidateIndex)
{
    const auto& all = segments();
    if (placedIndex >= all.size() || candidateIndex >= all.size())
        return std::nullopt;
    const MasterSegment& placed = *all[placedIndex];
    const MasterSegment& candidate = *all[candidateIndex];
    std::optional<double> placedStart = segmentStart(placed);
    std::optional<double> candidateStart = segmentStart(candidate);
    if (!placedStart || !candidateStart || placed.audio.empty() || candidate.audio.empty())
        return std::nullopt;
    // Compared on the clock's night: a recorder rolling after midnight
    // against one that started before it.
    if (candidateIndex < state_.segmentDays.size() && placedIndex < state_.segmentDays.size()) {
        *placedStart += state_.segmentDays[placedIndex];
        *candidateStart += state_.segmentDays[candidateIndex];
    }
    // Positions in both are counted in samples of one rate from here on, so differing rates would
    // turn into false offsets.
    if (!analysisRatesMatch(placed, candidate))
        return std::nullopt;
    const double rate = placed.analysisRate();
    const double placedEnd = *placedStart + segmentSeconds(placed);
    const double candidateEnd = *candidateStart + segmentSeconds(candidate);
    const std::optional<MasterCheckPlan> plan =
        planMasterChecks(*placedStart, placedEnd, *candidateStart, candidateEnd);
    if (!plan)
        return std::nullopt;

    // Each window is 20 seconds long; at an analysis rate of 8000 Hz that would be 160,000
    // samples.
    const int64_t n = static_cast<int64_t>(20 * rate);
    const int64_t available = static_cast<int64_t>(candidate.audio.size());
    std::vector<double> offsets, weights;
    for (int j = 0; j < plan->count; ++j) {
        const double t = plan->windowStart(j);
        const int64_t first = std::llround((t - *candidateStart) * rate);
        // A window that does not lie wholly inside the candidate's audio is skipped, which also
        // keeps the span below within its bounds.
        if (first < 0 || first + n > available)
            continue;
        const std::span<const float> window(candidate.audio.data() + first, static_cast<size_t>(n));
        // Where the window would begin in the placed audio if both timecodes were right. A window
        // 5 s into a candidate starting at 100 s, against a segment starting at 90 s, is expected
        // 15 s in.
        const double expected = (static_cast<double>(first) / rate + *candidateStart - *placedStart) * rate;
        const std::optional<LocalSearch::Result> found = LocalSearch::search(window, placed.audio, expected, 0.5, rate);
        if (!found)
            continue;
        // Found minus claimed time of day: a match at 15.04 s in that example gives 105.04 - 105,
        // or +40 ms. The start is taken from the rounded sample index rather than from t, so
        // rounding adds no error.
        const double offset =
            (found->position / rate + *placedStart) - (static_cast<double>(first) / rate + *candidateStart);
        if (std::getenv("STAMP_DEBUG")) {
            char line[512];
            std::snprintf(line, sizeof line, "   refine %s vs %s t=%.0f delta %+.2f ms r=%.3f psr=%.2f\n",
                          candidate.displayName().c_str(), placed.displayName().c_str(), t, offset * 1000, found->r,
                          found->psr);
            std::fputs(line, stdout);
            std::fflush(stdout);
        }
        // Weak matches are dropped, and the remaining ones weigh in by the same psr value.
        if (found->psr >= 3.0) {
            offsets.push_back(offset);
            weights.push_back(found->psr);
        }
    }
    // The planned count is passed along with the offsets, so the reduction can tell how many
    // windows gave no usable match. An inconclusive result is remembered for the note that
    // lineUpMasters() writes.
    const MasterCheckReduction reduced = reduceChecks(offsets, weights, plan->count);
    if (reduced.inconclusive)
        state_.refineVaries.insert(candidateIndex);
    return reduced.check;
}

} // namespace kn
