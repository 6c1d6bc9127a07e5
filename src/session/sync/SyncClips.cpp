// Placing the camera clips: by sound, by LTC or a trusted camera clock, with
// the clock corrected by what the sound measured and drift split over the clip.

#include <algorithm>
#include <cmath>
#include <limits>
#include <set>

#include "core/text/Format.h"
#include "session/sync/Agreement.h"
#include "session/sync/ClockDays.h"
#include "session/sync/PlacementRules.h"
#include "session/sync/SessionSync.h"
#include "session/sync/SyncTexts.h"

namespace kn {

namespace {

// A clip's time by its own timecode: real seconds within its day, and that
// day's length.
struct CameraTime {
    double seconds = 0;
    double day = 86400;
};

// Where on the clock (real seconds) the sound of the master audio lies, and
// where a master file cut short lacks the sound its data chunk promised.
struct MasterSound {
    struct Stretch {
        double from = 0;
        double to = 0;
        std::filesystem::path file; // a file cut short
    };
    std::vector<Stretch> held;
    std::vector<Stretch> missing;
    // The master files cut short (or with a damaged size), in session order.
    std::vector<SessionResult::CutShortAudio> cutShort;

    // The file cut short whose missing sound a clip of `seconds` from `start`
    // (on its day of `day` seconds) meets while no master holds all of it.
    std::optional<std::filesystem::path> cutShortAt(double start, double seconds, double day) const
    {
        for (const Stretch& gap : missing) {
            const double at = dayInSpan(start, gap.from - seconds, gap.to, day);
            if (!(at < gap.to && at + seconds > gap.from))
                continue;
            const bool heard = std::any_of(held.begin(), held.end(), [&](const Stretch& s) {
                return s.from <= at && at + seconds <= s.to;
            });
            if (!heard)
                return gap.file;
        }
        return std::nullopt;
    }
};

// "3.0 frames" below a second's frames, else "1.2 s"; signed like d.
std::string offText(double d, double nominal)
{
    return std::fabs(d) < nominal ? text::fixed(d, 1) + " frames" : text::fixed(d / nominal, 1) + " s";
}

// The master audio's items on the clock: the files the engine matched clips
// in (the timecode files, or the sound reference's recording).
MasterSound masterSound(const SyncState& state, double fps)
{
    std::set<std::filesystem::path> masterFiles(state.engineMasters.begin(), state.engineMasters.end());
    if (state.soundReference && *state.soundReference < state.recordings.size()) {
        for (const auto& file : state.recordings[*state.soundReference])
            masterFiles.insert(file->url());
    }
    MasterSound sound;
    for (const auto& file : state.cutShort) {
        if (masterFiles.count(file->url()))
            sound.cutShort.push_back(SessionResult::CutShortAudio::of(*file));
    }
    std::set<std::filesystem::path> seen; // a file split into items by channel is one stretch
    for (const PlacedAudio& item : state.audio) {
        if (item.piece != 0 || !masterFiles.count(item.url) || !seen.insert(item.url).second)
            continue;
        const double start = item.trueStart / fps;
        sound.held.push_back({start, start + item.mediaDuration / fps, {}});
        // A damaged size says nothing of where sound went missing.
        for (const auto& file : sound.cutShort) {
            if (file.url == item.url && !file.sizeDamaged)
                sound.missing.push_back({start + file.seconds, start + file.declaredSeconds, file.url});
        }
    }
    return sound;
}

} // namespace

std::pair<double, double> SessionSync::clockSpan() const
{
    const double fps = state_.timelineRate.fps();
    double from = std::numeric_limits<double>::infinity(), to = -from;
    for (const auto& item : state_.audio) {
        from = std::min(from, item.trueStart / fps);
        to = std::max(to, (item.trueStart + item.mediaDuration) / fps);
    }
    for (const auto& [url, r] : state_.analysisByURL) {
        if (const std::optional<double> t = matchedStart(r)) {
            from = std::min(from, *t);
            to = std::max(to, *t);
        }
    }
    return {from, to};
}

void SessionSync::placeClips()
{
    const double f = state_.timelineRate.fps();
    const double nominal = static_cast<double>(state_.timelineRate.nominal());
    state_.clips.clear();

    auto ltcTime = [this](const ClipResult& r) {
        return CameraTime{realSeconds(*r.ltcSeconds, r.ltcClock), daySeconds(r.ltcClock)};
    };
    auto clockTime = [this](const ClipResult& r) {
        return CameraTime{realSeconds(*r.clockSeconds, r.ownClock), daySeconds(r.ownClock)};
    };
    // Sound minus timecode, the timecode on the sound's day: the clock runs
    // on past midnight while camera timecode starts again at 0.
    auto soundMinusTimecode = [](double sound, const CameraTime& c) {
        return sound - nearestDay(c.seconds, sound, c.day);
    };

    std::vector<double> ltcValues;
    for (const auto& url : state_.allClips) {
        auto it = state_.analysisByURL.find(url);
        if (it == state_.analysisByURL.end())
            continue;
        const std::optional<double> t = matchedStart(it->second);
        if (t && it->second.ltcSeconds)
            ltcValues.push_back(soundMinusTimecode(*t, ltcTime(it->second)));
    }
    const std::vector<double> ltcAgreement = largestAgreeingCluster(ltcValues, f);
    const auto [clockFrom, clockTo] = clockSpan();
    const MasterSound sound = masterSound(state_, f);

    for (size_t k = 0; k < cameras.size(); ++k) {
        const CameraVerdict verdict = cameraVerdict(k);
        std::vector<ClipResult> results;
        for (const auto& url : cameras[k].clips) {
            if (auto r = clipResult(url))
                results.push_back(*r);
        }

        std::vector<double> cameraValues;
        for (const auto& r : results) {
            const std::optional<double> t = matchedStart(r);
            std::optional<CameraTime> c;
            if (r.ltcSeconds)
                c = ltcTime(r);
            else if (verdict.clockTrusted && r.clockSeconds)
                c = clockTime(r);
            if (t && c)
                cameraValues.push_back(soundMinusTimecode(*t, *c));
        }
        const std::vector<double> cameraAgreement = largestAgreeingCluster(cameraValues, f);

        // Where an unmatched clip's sound would lie: by its LTC, else by its
        // camera's clock read against the sound of the camera's other clips
        // (trusted or not: it only explains a missing match, never places).
        std::vector<double> clockValues;
        for (const auto& r : results) {
            if (const std::optional<double> t = matchedStart(r); t && r.clockSeconds)
                clockValues.push_back(soundMinusTimecode(*t, clockTime(r)));
        }
        const std::vector<double> clockAgreement = largestAgreeingCluster(clockValues, f);
        // A clip without sound, or one that could not be read, has a reason
        // of its own: the master's loss cannot be why it was not matched.
        auto couldBeHeard = [](const ClipResult& r) {
            return r.hasAudio && r.status != ClipResult::Status::failed;
        };
        auto soundCutShort = [&](const ClipResult& r) -> std::optional<std::filesystem::path> {
            if (!couldBeHeard(r) || sound.missing.empty())
                return std::nullopt;
            std::optional<CameraTime> c;
            if (r.ltcSeconds) {
                c = ltcTime(r);
            } else if (r.clockSeconds && !clockAgreement.empty() && clockAgreement.size() * 2 > clockValues.size()) {
                c = clockTime(r);
                c->seconds += median(clockAgreement);
            }
            if (!c)
                return std::nullopt;
            return sound.cutShortAt(c->seconds, r.duration, c->day);
        };
        auto lostText = [](const std::filesystem::path& file) {
            return "Its sound lies past the end of " + file.filename().string() + ", which was cut short";
        };

        for (const ClipResult& r : results) {
            PlacedClip clip;
            clip.url = r.id;
            clip.camera = static_cast<int>(k);
            clip.method = "Not synced";
            // Its own first frame as its timecode counts it, at the timeline's rate.
            clip.mediaStart = r.clockSeconds ? std::llround(clockTime(r).seconds * f) : 0;
            clip.duration = framesOf(r.duration, r.rate ? r.rate->fps() : f);
            // Lane ends, overlaps and the camera sound count timeline frames,
            // whatever rate the camera ran at.
            clip.timelineDuration = framesOf(r.duration, f);
            clip.confidence = r.confidence;

            std::vector<std::string> remarks{r.ltcNote};
            const std::optional<double> t = matchedStart(r);
            std::optional<std::string> label;
            std::optional<CameraTime> c;
            if (r.ltcSeconds) {
                label = "LTC";
                c = ltcTime(r);
            } else if (verdict.clockTrusted && r.clockSeconds) {
                label = "Own timecode";
                c = clockTime(r);
            }

            std::optional<double> s;
            bool driftHandling = false;
            if (t && !label) {
                clip.method = "Waveform";
                s = t;
                driftHandling = true;
            } else if (t) {
                const double difference = -soundMinusTimecode(*t, *c); // timecode minus sound, seconds
                const double d = f * difference;
                if (std::fabs(d) <= 2.5 && settings.prefer == StampSettings::SyncPreference::timecode) {
                    clip.method = *label;
                    s = *t + difference; // the timecode, on the sound's day
                    remarks.push_back("Waveform agrees (" + syncText::signedFixed(-d, 1) + " frames)");
                } else {
                    clip.method = "Waveform";
                    s = t;
                    driftHandling = true;
                    if (std::fabs(d) <= 2.5)
                        remarks.push_back(*label + " agrees (" + syncText::signedFixed(d, 1) + " frames)");
                    else
                        remarks.push_back(*label + " is " + offText(d, nominal) + " off, so the waveform is used");
                }
            } else if (!label) {
                // A clip whose sound the master lost says so, not what the
                // engine made of the silence.
                const std::optional<std::filesystem::path> lostIn = soundCutShort(r);
                std::string reason = lostIn ? lostText(*lostIn) : r.note;
                if (reason.empty())
                    reason = "No waveform match and no timecode to trust";
                remarks.push_back(reason);
                if (r.clockSeconds)
                    remarks.push_back("Its own timecode is not confirmed by the sound, so it is not used");
                // Where its sound lay may not be known, but that the master
                // lost sound is, and the clip's sound may have been in it.
                if (couldBeHeard(r)) {
                    for (const auto& master : sound.cutShort) {
                        if (master.url != lostIn)
                            remarks.push_back(master.masterRemark());
                    }
                }
            } else {
                clip.method = *label;
                const std::optional<std::filesystem::path> lostIn = soundCutShort(r);
                const std::string reason = lostIn ? lostText(*lostIn) : r.note;
                std::string remark = "No waveform match";
                if (!reason.empty())
                    remark += " \u00b7 " + reason;
                remark += std::string(" \u00b7 placed by ") + (*label == "LTC" ? "LTC" : "its own timecode");
                if (verdict.assumedJamSynced)
                    remark += " (no sound to check it; the camera is assumed to be jam-synced)";
                remarks.push_back(remark);
                const std::vector<double>* group = nullptr;
                std::string groupName;
                if (!cameraAgreement.empty()) {
                    group = &cameraAgreement;
                    groupName = "this camera";
                } else if (*label == "LTC" && ltcAgreement.size() >= 2) {
                    group = &ltcAgreement;
                    groupName = "the LTC cameras";
                }
                double placed = c->seconds;
                if (group) {
                    const double m = median(*group);
                    const double e = m * f;
                    if (std::fabs(e) >= 0.05) {
                        placed += m;
                        const std::string size = std::to_string(group->size());
                        if (std::fabs(e) < nominal)
                            remarks.push_back("corrected by " + syncText::signedFixed(e, 1) +
                                              " frames, as measured against the sound on " + size + " clip(s) of " +
                                              groupName);
                        else
                            remarks.push_back("corrected by " + syncText::signedFixed(m, 2) +
                                              " s, as measured against the sound on " + size + " clip(s) of " +
                                              groupName);
                    }
                }
                s = dayInSpan(placed, clockFrom, clockTo, c->day);
            }

            if (s) {
                if (driftHandling && r.driftPPM && r.agreeing >= 3) {
                    const double e = f * std::fabs(*r.driftPPM) * 1e-6 * r.duration;
                    if (e >= 0.5) {
                        *s += *r.driftPPM * 1e-6 * r.duration * 0.5;
                        remarks.push_back("Camera clock drift " + text::fixed(*r.driftPPM, 0) +
                                          " ppm: placed for the middle, \u00b1" + text::fixed(e * 0.5, 1) +
                                          " frames at the ends");
                    }
                }
                clip.exact = *s * f;
                clip.recordFrame = std::llround(*clip.exact);
                if (r.fragmented)
                    remarks.push_back("Fragmented file (fine in a timeline)");
            }
            clip.note = syncText::remarks(remarks);
            state_.clips.push_back(std::move(clip));
        }
    }
}

} // namespace kn
