// Camera time of day: starts on the clock from waveform matches, the clock
// shift from camera timecode when the run works from a sound reference, and
// the verdict on each camera's own clock.

#include <algorithm>
#include <cmath>

#include "session/sync/Agreement.h"
#include "session/sync/ClockDays.h"
#include "session/sync/SessionSync.h"
#include "session/sync/SyncTexts.h"

namespace kn {

namespace {

bool noClipHasAudio(const std::vector<ClipResult>& results)
{
    return std::none_of(results.begin(), results.end(), [](const ClipResult& r) { return r.hasAudio; });
}

bool anyClipHasClockTimecode(const std::vector<ClipResult>& results)
{
    return std::any_of(results.begin(), results.end(), [](const ClipResult& r) { return r.clockSeconds.has_value(); });
}

} // namespace

double SessionSync::realSeconds(double labelSeconds, const std::optional<LabelClock>& clock) const
{
    // Without a clock of its own a label reads as the timeline's labels do.
    return clock.value_or(LabelClock{state_.timelineRate, state_.dropFrame}).seconds(labelSeconds);
}

double SessionSync::daySeconds(const std::optional<LabelClock>& clock) const
{
    return clock ? clock->daySeconds() : realSeconds(86400, std::nullopt);
}

double SessionSync::soundReferenceSeconds() const
{
    const auto& all = segments();
    if (!state_.referenceSegment || *state_.referenceSegment >= all.size())
        return 0;
    const MasterTimeline::TCAt tc = engine()->timeline.tcAt(*all[*state_.referenceSegment], state_.timelineRate, 0);
    return realSeconds(tc.labelSeconds, std::nullopt);
}

void SessionSync::decideDropFrame()
{
    const FrameRate& rate = state_.timelineRate;
    state_.dropFrame = false;
    if (!rate.isDropFrameRate())
        return;
    auto sameRate = [&rate](const LabelClock& clock) {
        return clock.rate.isDropFrameRate() && clock.rate.nominal() == rate.nominal();
    };
    // The clock's own timecode, when it counts at this rate.
    const auto& all = segments();
    if (state_.referenceSegment && *state_.referenceSegment < all.size()) {
        const MasterSegment& reference = *all[*state_.referenceSegment];
        const MasterTimeline::TCAt tc = engine()->timeline.tcAt(reference, rate, 0);
        if (tc.isTimecode && sameRate(LabelClock{tc.rate, tc.dropFrame})) {
            state_.dropFrame = tc.dropFrame;
            return;
        }
    }
    // Else the cameras' own timecode and LTC: drop frame when most say so.
    int drop = 0, plain = 0;
    for (const auto& url : state_.allClips) {
        const std::optional<ClipResult> r = clipResult(url);
        if (!r)
            continue;
        for (const auto& clock : {r->ownClock, r->ltcClock}) {
            if (clock && sameRate(*clock))
                ++(clock->dropFrame ? drop : plain);
        }
    }
    state_.dropFrame = drop > plain;
}

std::optional<double> SessionSync::matchedStart(const ClipResult& r) const
{
    const bool matched = r.status == ClipResult::Status::matched || r.status == ClipResult::Status::stamped;
    if (!matched || !(r.confidence + 1e-9 >= settings.threshold) || !r.matchedLabel)
        return std::nullopt;
    double t = realSeconds(*r.matchedLabel, r.matchedClock);
    const auto& all = segments();
    if (auto segment = segmentOf(r)) {
        const MasterSegment& matchedIn = *all[*segment];
        const auto& reference = matchedIn.takes.front()->firstFile().timeReference();
        if (r.matchedClock && r.offsetInMaster && reference) {
            // A label that starts again at midnight goes back to the day of
            // the segment's own first sample.
            const double own = static_cast<double>(*reference) / static_cast<double>(matchedIn.sampleRate) +
                               *r.offsetInMaster;
            t = nearestDay(t, own, r.matchedClock->daySeconds());
        } else if (!r.matchedClock) {
            // A typed or file-time start plus the real seconds since it: the
            // start reads as the timeline's labels, the seconds pass as they are.
            const double start = engine()->timeline.tcAt(matchedIn, state_.timelineRate, 0).labelSeconds;
            t = realSeconds(start, std::nullopt) + (*r.matchedLabel - start);
        }
        // Then the segment's whole days and shift.
        if (*segment < state_.segmentShifts.size())
            t += state_.segmentShifts[*segment];
        if (*segment < state_.segmentDays.size())
            t += state_.segmentDays[*segment];
    }
    return settings.masterOffsetFrames / state_.timelineRate.fps() + t + state_.clockShift;
}

std::vector<double> SessionSync::cameraTimecodeAgreement(bool ltcOnly, const std::vector<Path>& clips,
                                                         const std::map<Path, ClipResult>& table) const
{
    std::vector<double> offsets;
    for (const auto& url : clips) {
        auto it = table.find(url);
        if (it == table.end())
            continue;
        const ClipResult& r = it->second;
        const std::optional<double> t = matchedStart(r);
        if (!t)
            continue;
        std::optional<double> c;
        double day = 0;
        if (r.ltcSeconds) {
            c = realSeconds(*r.ltcSeconds, r.ltcClock);
            day = daySeconds(r.ltcClock);
        } else if (r.clockSeconds && !ltcOnly) {
            c = realSeconds(*r.clockSeconds, r.ownClock);
            day = daySeconds(r.ownClock);
        }
        if (!c)
            continue;
        // The clock runs on past midnight, the camera's timecode starts again.
        offsets.push_back(nearestDay(*c, *t, day) - *t);
    }
    std::sort(offsets.begin(), offsets.end());
    // Walking the sorted offsets makes the smallest centre win a tie.
    return largestAgreeingCluster(offsets, state_.timelineRate.fps());
}

void SessionSync::cameraTimeOfDay()
{
    if (!state_.soundReference)
        return;
    state_.clockShift = 0;
    std::vector<double> agreeing = cameraTimecodeAgreement(true, state_.allClips, state_.analysisByURL);
    const bool fromLTC = agreeing.size() >= 2;
    if (!fromLTC)
        agreeing = cameraTimecodeAgreement(false, state_.allClips, state_.analysisByURL);
    if (agreeing.size() < 2) {
        log("No camera timecode agrees with the sound on two clips, so the timeline runs on the reference "
            "recording's file time");
        return;
    }
    state_.clockShift = agreeing[agreeing.size() / 2];
    // The cameras give the time of day, not the day: the sound reference
    // starts on the first day, with whatever is matched in it.
    const auto reference = state_.referenceSegment;
    if (reference && *reference < state_.segmentDays.size()) {
        const double day = daySeconds(std::nullopt);
        state_.segmentDays[*reference] = -std::floor((soundReferenceSeconds() + state_.clockShift) / day) * day;
    }
    log(std::string("Time of day taken from camera ") + (fromLTC ? "LTC timecode" : "clocks") + ": " +
        std::to_string(agreeing.size()) + " clip(s) agree with the sound");
}

SessionSync::CameraVerdict SessionSync::cameraVerdict(size_t camera)
{
    CameraVerdict verdict;
    if (camera >= cameras.size())
        return verdict;
    const SessionCamera& cam = cameras[camera];
    std::vector<ClipResult> results;
    for (const auto& url : cam.clips) {
        if (auto r = clipResult(url))
            results.push_back(*r);
    }
    const double fps = state_.timelineRate.fps();

    std::vector<double> framesOff, soundMinusClock;
    for (const auto& r : results) {
        const std::optional<double> t = matchedStart(r);
        if (!t || !r.clockSeconds)
            continue;
        const double clock = nearestDay(realSeconds(*r.clockSeconds, r.ownClock), *t, daySeconds(r.ownClock));
        framesOff.push_back(std::fabs(clock - *t) * fps);
        soundMinusClock.push_back(*t - clock);
    }
    std::sort(framesOff.begin(), framesOff.end());
    verdict.realTimecode = !framesOff.empty() && framesOff[framesOff.size() / 2] <= 2.5;
    if (!verdict.realTimecode) {
        const std::vector<double> group = largestAgreeingCluster(soundMinusClock, fps);
        if (group.size() >= 2) {
            verdict.steadyClock = true;
            log(cam.name + ": its own clock is " + syncText::signedFixed(group[group.size() / 2], 2) +
                " s off the sound but steady, so it places clips without shared sound");
        }
    }
    if (!results.empty() && noClipHasAudio(results)) {
        verdict.assumedJamSynced = anyClipHasClockTimecode(results);
        if (verdict.assumedJamSynced)
            log(cam.name + ": no sound on its clips, so they are placed by their own timecode (not checked "
                           "against the sound)");
    }
    if (verdict.realTimecode)
        log(cam.name + ": its own timecode agrees with the audio, so it is real timecode");
    verdict.clockTrusted = verdict.realTimecode || verdict.steadyClock || verdict.assumedJamSynced;
    return verdict;
}

} // namespace kn
