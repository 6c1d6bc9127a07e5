#pragma once

// Shoots as they come from the field, each made once per test program: one
// per NTSC rate, drop frame or not, a night across midnight and a long day.

#include <cmath>
#include <map>
#include <memory>
#include <ostream>
#include <string>

#include "core/timecode/Timecode.h"
#include "support/ShootGenerator.h"
#include "support/TempDir.h"

namespace kn::test {

// One recorder and camera rate of the rate shoots, where the shoot starts by
// their timecode and how long it runs.
struct RateShootSpec {
    const char* name; // a test name's part
    FrameRate rate;
    bool dropFrame = false;
    const char* start = "10:00:00:00"; // ";" before the frames in the texts of a drop-frame shoot
    double seconds = 40;
    // The label of the timeline's first frame, its start's minute.
    const char* minute = "10:00:00:00";
    // The second recorder's and the lavalier's; the clock master records at 48 kHz.
    int otherRecordersRate = 48000;
};

// gtest names a case by it.
inline void PrintTo(const RateShootSpec& spec, std::ostream* out)
{
    *out << spec.name;
}

inline const RateShootSpec kRateShoots[] = {
    {"At23976", FrameRate{24000, 1001}, false},
    {"At2997DropFrame", FrameRate{30000, 1001}, true},
    {"At2997NonDrop", FrameRate{30000, 1001}, false},
    {"At5994DropFrame", FrameRate{60000, 1001}, true},
    // Across the minute turns of 10:09 and 10:11, whose first two labels
    // drop frame skips, and 10:10, which keeps them. Its first frame starts
    // on a whole sample at 48 kHz (one frame in five does at 29.97), so the
    // clock master's start reads without a fraction of a frame.
    {"At2997DropFrameAcrossMinutes", FrameRate{30000, 1001}, true, "10:08:30:01", 200, "10:08:00:02"},
    // A second recorder and a lavalier at 44.1 kHz beside a 48 kHz clock.
    {"At23976With44kHzRecorders", FrameRate{24000, 1001}, false, "10:00:00:00", 40, "10:00:00:00", 44100},
};

// A label of the shoot's timecode as its texts write it: "10:08:30;00" in drop frame.
inline std::string shootLabel(const RateShootSpec& spec, std::string label)
{
    if (spec.dropFrame)
        label[8] = ';';
    return label;
}

// The frame of the shoot's start at its rate.
inline int64_t startFrame(const RateShootSpec& spec)
{
    return Timecode::parse(spec.start, spec.rate, spec.dropFrame)->frames;
}

// A rate shoot of L seconds of program (40 unless its RateShootSpec says) from
// the start of the recorders' and cameras' own timecode (10:00:00:00 unless
// its RateShootSpec says), every start on a frame of that rate:
//   RecA/T001.WAV   0 - 0.9 L, Boom and Lav, BWF and iXML at the rate: the clock
//   RecB/T001.WAV   0.1 L - L, Boom and Lav, its timecode 40 ms behind
//   Lav/LAV_001.WAV 0.2 L - 0.85 L, mono lavalier without timecode
//   (RecB and Lav at the RateShootSpec's otherRecordersRate, 48 kHz unless it says)
//   CamA (own timecode, drop frame where the shoot is): A001.mov 0.15 L + 10 s,
//        A002.mov 0.5 L + 10 s (at 59.94 its label's frame number is past
//        30), and in a shoot of minutes A003.mov 0.8 L + 10 s
inline const SessionShoot& rateShoot(const RateShootSpec& spec)
{
    struct Holder {
        TempDir dir;
        SessionShoot shoot;
    };
    static std::map<std::string, std::unique_ptr<Holder>> made;
    std::unique_ptr<Holder>& holder = made[spec.name];
    if (holder)
        return holder->shoot;
    holder = std::make_unique<Holder>();
    const double fps = spec.rate.fps();
    const double length = spec.seconds;
    auto onFrame = [fps](double seconds) { return std::round(seconds * fps) / fps; };
    using T = RecorderTrack;
    SessionShootOptions o;
    o.programSeconds = length;
    o.dayStart = double(startFrame(spec)) / fps;
    SessionRecorderSpec a = SessionRecorderSpec::boomAndLav("RecA", 0, 0.9 * length);
    a.timecodeRate = spec.rate;
    a.dropFrame = spec.dropFrame;
    SessionRecorderSpec b = a;
    b.name = "RecB";
    b.from = onFrame(0.1 * length);
    b.to = length;
    b.timecodeError = -0.040;
    b.sampleRate = spec.otherRecordersRate;
    SessionRecorderSpec lav;
    lav.sampleRate = spec.otherRecordersRate;
    lav.name = "Lav";
    lav.fileName = "LAV_001.WAV";
    lav.from = onFrame(0.2 * length);
    lav.to = 0.85 * length;
    lav.tracks = {T::lav};
    o.recorders = {a, b, lav};
    using K = SessionClipKind;
    o.clips = {
        {"CamA", "A001.mov", K::normal, spec.rate, onFrame(0.15 * length), 10, 0.0, spec.dropFrame},
        {"CamA", "A002.mov", K::normal, spec.rate, onFrame(0.5 * length), 10, 0.0, spec.dropFrame},
    };
    if (length >= 120)
        o.clips.push_back({"CamA", "A003.mov", K::normal, spec.rate, onFrame(0.8 * length), 10, 0.0, spec.dropFrame});
    o.seed = 29;
    holder->shoot = generateSessionShoot(holder->dir.path() / spec.name, o);
    return holder->shoot;
}

// The night, 150 s of program from 23:59:00 at 25 fps; every recorder's
// timecode starts again at midnight:
//   RecA/T001.WAV  23:59:00 - 23:59:50, Boom and Lav
//   RecA/T002.WAV  00:00:20 - 00:01:30, Boom and Lav: longer, so the clock
//   RecB/T001.WAV  00:00:30 - 00:01:20, Boom and Lav, its timecode 40 ms behind
//   RecX/X001.WAV  23:59:40 - 00:01:05, Boom, one file through midnight
//   RecS/S001.WAV  23:59:20 - 00:00:10 and RecS/S002.WAV 00:00:10 - 00:00:50,
//                  Boom: one take split into two files
//   CamA (own timecode): A001.mov 23:59:10 + 10 s, A002.mov 00:00:40 + 10 s,
//        A003.mov 00:01:05 + 10 s without sound
//   CamS (own timecode, no sound on any clip): S101.mov 23:59:40 + 10 s,
//        S102.mov 00:00:10 + 10 s
inline const SessionShoot& nightShoot()
{
    struct Holder {
        TempDir dir;
        SessionShoot shoot = [this] {
            using T = RecorderTrack;
            SessionShootOptions o;
            o.programSeconds = 150;
            o.dayStart = 86340;
            auto recorder = [](const char* name, const char* folder, const char* file, double from, double to,
                               std::vector<RecorderTrack> tracks, double error) {
                SessionRecorderSpec r;
                r.name = name;
                r.folder = folder;
                r.fileName = file;
                r.from = from;
                r.to = to;
                r.tracks = std::move(tracks);
                r.timecodeError = error;
                return r;
            };
            o.recorders = {
                recorder("T001", "RecA", "T001.WAV", 0, 50, {T::boom, T::lav}, 0),
                recorder("T002", "RecA", "T002.WAV", 80, 150, {T::boom, T::lav}, 0),
                recorder("RecB", "RecB", "T001.WAV", 90, 140, {T::boom, T::lav}, -0.040),
                recorder("RecX", "RecX", "X001.WAV", 40, 125, {T::boom}, 0),
                recorder("S001", "RecS", "S001.WAV", 20, 70, {T::boom}, 0),
                recorder("S002", "RecS", "S002.WAV", 70, 110, {T::boom}, 0),
            };
            const FrameRate r25{25, 1};
            using K = SessionClipKind;
            o.clips = {
                {"CamA", "A001.mov", K::normal, r25, 10, 10, 0.0},
                {"CamA", "A002.mov", K::normal, r25, 100, 10, 0.0},
                {"CamA", "A003.mov", K::noSound, r25, 125, 10, 0.0},
                {"CamS", "S101.mov", K::noSound, r25, 40, 10, 0.0},
                {"CamS", "S102.mov", K::noSound, r25, 70, 10, 0.0},
            };
            o.seed = 31;
            return generateSessionShoot(dir.path() / "night", o);
        }();
    };
    static Holder holder;
    return holder.shoot;
}

// One NTSC rate of the nights, drop frame or not: a day of its labels is
// not 86,400 s (86,399.9136 s at 29.97 drop frame, 86,486.4 s at 23.976).
struct NightRateSpec {
    const char* name; // a test name's part
    FrameRate rate;
    bool dropFrame = false;
    const char* minute; // the label of the night's first minute
};

inline void PrintTo(const NightRateSpec& spec, std::ostream* out)
{
    *out << spec.name;
}

inline const NightRateSpec kNightRates[] = {
    {"At2997DropFrame", FrameRate{30000, 1001}, true, "23:59:00:02"},
    {"At23976", FrameRate{24000, 1001}, false, "23:59:00:00"},
};

// A night at an NTSC rate, 80 s of program whose 37th second is the
// midnight of the recorders' and cameras' timecode, every start on a frame:
//   RecA/T001.WAV  0 - 35 s, before midnight, Boom and Lav, BWF and iXML at the rate
//   RecA/T002.WAV  40 - 80 s, after midnight, Boom and Lav: longer, so the clock
//   CamA (own timecode at the rate): A001.mov 8 s + 8 s, A002.mov 50 s + 8 s,
//        A003.mov 68 s + 8 s without sound
inline const SessionShoot& nightRateShoot(const NightRateSpec& spec)
{
    struct Holder {
        TempDir dir;
        SessionShoot shoot;
    };
    static std::map<std::string, std::unique_ptr<Holder>> made;
    std::unique_ptr<Holder>& holder = made[spec.name];
    if (holder)
        return holder->shoot;
    holder = std::make_unique<Holder>();
    const double fps = spec.rate.fps();
    auto onFrame = [fps](double seconds) { return std::round(seconds * fps) / fps; };
    SessionShootOptions o;
    o.programSeconds = 80;
    const int64_t midnight = Timecode::framesPerDay(spec.rate, spec.dropFrame);
    o.dayStart = double(midnight - std::llround(37 * fps)) / fps;
    auto take = [&](const char* name, double from, double to) {
        SessionRecorderSpec r = SessionRecorderSpec::boomAndLav(name, onFrame(from), to);
        r.folder = "RecA";
        r.fileName = std::string(name) + ".WAV";
        r.timecodeRate = spec.rate;
        r.dropFrame = spec.dropFrame;
        return r;
    };
    o.recorders = {take("T001", 0, 35), take("T002", 40, 80)};
    using K = SessionClipKind;
    o.clips = {
        {"CamA", "A001.mov", K::normal, spec.rate, onFrame(8), 8, 0.0, spec.dropFrame},
        {"CamA", "A002.mov", K::normal, spec.rate, onFrame(50), 8, 0.0, spec.dropFrame},
        {"CamA", "A003.mov", K::noSound, spec.rate, onFrame(68), 8, 0.0, spec.dropFrame},
    };
    o.seed = 41;
    holder->shoot = generateSessionShoot(holder->dir.path() / spec.name, o);
    return holder->shoot;
}

// A long day at 25 fps: one recorder's takes from morning to evening, each
// with the date of the day in its bext, cameras without sound whose own
// timecode reads 06:00 and 22:40, clips with sound in the morning and the
// evening:
//   Rec/T001.WAV  05:50:00 - 05:50:20, Rec/T002.WAV 12:00:00 - 12:00:20,
//   Rec/T003.WAV  18:29:50 - 18:30:14 (longer than the first two), Boom
//   Rec/T004.WAV  22:29:50 - 22:30:18 (the longest), Boom
//   CamV (own timecode, no sound): V001.mov 06:00:00 + 10 s
//   CamA (no timecode): A001.mov 18:30:00 + 8 s
//   CamL (no timecode): M001.mov 05:50:05 + 8 s, L001.mov 22:30:00 + 8 s
//   CamW (own timecode, no sound): W001.mov 22:40:00 + 10 s
inline const SessionShoot& longDayShoot()
{
    struct Holder {
        TempDir dir;
        SessionShoot shoot = [this] {
            SessionShootOptions o;
            o.programSeconds = 92;
            o.dayStart = 5 * 3600 + 50 * 60;
            auto take = [](const char* name, double from, double to, double at) {
                SessionRecorderSpec r;
                r.name = name;
                r.folder = "Rec";
                r.fileName = std::string(name) + ".WAV";
                r.from = from;
                r.to = to;
                r.later = at - (5 * 3600 + 50 * 60) - from;
                r.timecodeError = 0;
                return r;
            };
            o.recorders = {
                take("T001", 0, 20, 5 * 3600 + 50 * 60),
                take("T002", 20, 40, 12 * 3600),
                take("T003", 40, 64, 18 * 3600 + 29 * 60 + 50),
                take("T004", 64, 92, 22 * 3600 + 29 * 60 + 50),
            };
            const FrameRate r25{25, 1};
            using K = SessionClipKind;
            SessionClipSpec v{"CamV", "V001.mov", K::noSound, r25, 0, 10, 0.0};
            v.later = 600;
            SessionClipSpec a{"CamA", "A001.mov", K::normal, r25, 50, 8, std::nullopt};
            a.later = o.recorders[2].later;
            SessionClipSpec m{"CamL", "M001.mov", K::normal, r25, 5, 8, std::nullopt};
            SessionClipSpec l{"CamL", "L001.mov", K::normal, r25, 74, 8, std::nullopt};
            l.later = o.recorders[3].later;
            SessionClipSpec w{"CamW", "W001.mov", K::noSound, r25, 0, 10, 0.0};
            w.later = 22 * 3600 + 40 * 60 - (5 * 3600 + 50 * 60);
            o.clips = {v, a, m, l, w};
            o.seed = 37;
            return generateSessionShoot(dir.path() / "long day", o);
        }();
    };
    static Holder holder;
    return holder.shoot;
}

} // namespace kn::test
