// Camera time of day: starts on the clock from waveform matches, the clock
// shift from camera timecode when the run works from a sound reference, and
// the verdict on each camera's own clock.

#include <algorithm>
#include <cmath>

#include "session/sync/Agreement.h"
#include "session/sync/SessionSync.h"
#include "session/sync/SyncTexts.h"

namespace kn {

namespace {

// Timecode and sound are times of day; the sound clock is not wrapped at
// midnight while a camera's timecode is, so their difference is taken within
// half a day either way.
double dayDifference(double timecode, double sound)
{
    return Engine::wrapDay(timecode - sound);
}

bool noClipHasAudio(const std::vector<ClipResult>& results)
{
    return std::none_of(results.begin(), results.end(), [](const ClipResult& r) { return r.hasAudio; });
}

bool anyClipHasClockTimecode(const std::vector<ClipResult>& results)
{
    return std::any_of(results.begin(), results.end(), [](const ClipResult& r) { return r.clockSeconds.has_value(); });
}

} // namespace

std::optional<double> SessionSync::matchedStart(const ClipResult& r) const
{
    const bool matched = r.status == ClipResult::Status::matched || r.status == ClipResult::Status::stamped;
    if (!matched || !(r.confidence + 1e-9 >= settings.threshold) || !r.matchedLabel)
        return std::nullopt;
    double shift = 0;
    if (auto segment = segmentOf(r); segment && *segment < state_.segmentShifts.size())
        shift = state_.segmentShifts[*segment];
    const double nominal = static_cast<double>(state_.timelineRate.nominal());
    return settings.masterOffsetFrames / nominal + *r.matchedLabel + shift + state_.clockShift;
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
        std::optional<double> c = r.ltcSeconds;
        if (!c && !ltcOnly)
            c = r.clockSeconds;
        if (!c)
            continue;
        offsets.push_back(dayDifference(*c, *t));
    }
    std::sort(offsets.begin(), offsets.end());
    // Walking the sorted offsets makes the smallest centre win a tie.
    return largestAgreeingCluster(offsets, static_cast<double>(state_.timelineRate.nominal()));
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
    const double nominal = static_cast<double>(state_.timelineRate.nominal());

    std::vector<double> framesOff, soundMinusClock;
    for (const auto& r : results) {
        const std::optional<double> t = matchedStart(r);
        if (!t || !r.clockSeconds)
            continue;
        const double difference = dayDifference(*r.clockSeconds, *t);
        framesOff.push_back(std::fabs(difference) * nominal);
        soundMinusClock.push_back(-difference);
    }
    std::sort(framesOff.begin(), framesOff.end());
    verdict.realTimecode = !framesOff.empty() && framesOff[framesOff.size() / 2] <= 2.5;
    if (!verdict.realTimecode) {
        const std::vector<double> group = largestAgreeingCluster(soundMinusClock, nominal);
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
