// The session shoot: recorders and cameras that picked up one program of
// speech at known times (see ShootGenerator.h).

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <memory>
#include <random>
#include <stdexcept>

#include "support/LtcGenerator.h"
#include "support/Process.h"
#include "support/ShootGenerator.h"
#include "support/ShootParts.h"
#include "support/SharedFixture.h"
#include "support/TempDir.h"
#include "support/WavWriter.h"

namespace kn::test {

using namespace detail;

namespace {

// "10:00:03", the time of day of a label (wrapped into one day).
std::string clockText(double label)
{
    // floor and the double modulo keep times before midnight valid: -1 becomes 86399, written
    // 23:59:59.
    const int64_t whole = static_cast<int64_t>(std::floor(label));
    const int64_t day = ((whole % 86400) + 86400) % 86400;
    char text[16];
    std::snprintf(text, sizeof text, "%02d:%02d:%02d", int(day / 3600), int(day / 60 % 60), int(day % 60));
    return text;
}

// Samples in one day of a recorder's timecode: its time reference starts
// again at 0 when its timecode passes midnight.
int64_t daySamples(const SessionRecorderSpec& spec)
{
    // At 25 fps without drop-frame and 48000 Hz this is 2160000 / 25 * 48000 = 4147200000 samples,
    // which needs 64 bits.
    const double frames = double(Timecode::framesPerDay(spec.timecodeRate, spec.dropFrame));
    return std::llround(frames / spec.timecodeRate.fps() * spec.sampleRate);
}

// "2026-03-14" moved by whole days: the date a recorder writes on the day
// the shoot started (0), the day after (1) or before (-1).
std::string dateText(int64_t day)
{
    // The sum is made in days and only then split into year, month and day, so month ends carry
    // over correctly.
    const std::chrono::year_month_day date{std::chrono::sys_days{std::chrono::year{2026} / 3 / 14} +
                                           std::chrono::days{day}};
    char text[16];
    std::snprintf(text, sizeof text, "%04d-%02u-%02u", int(date.year()), unsigned(date.month()),
                  unsigned(date.day()));
    return text;
}

// "025.000-ND", "029.970-DF": the speed a recorder notes in its bext description.
std::string speedText(const SessionRecorderSpec& spec)
{
    char text[24];
    std::snprintf(text, sizeof text, "%07.3f-%s", spec.timecodeRate.fps(), spec.dropFrame ? "DF" : "ND");
    return text;
}

// LTC at 25 fps whose body's first frame is the label; the lead-in frame at
// sample 0 carries the label before it, as the existing shoot's recorder does.
Samples ltcSamples(double label, double seconds, int sampleRate)
{
    LtcOptions o;
    o.sampleRate = sampleRate;
    o.fps = 25;
    // The body begins one frame past the label, because the lead-in frame occupies the label's own
    // place at sample 0. Label 36000 gives frame 900001, so the body starts at 10:00:00:01.
    const int64_t first = std::llround(label * 25) + 1;
    const int64_t day = ((first % (86400 * 25)) + 86400 * 25) % (86400 * 25);
    o.start = {int(day / 25 / 3600), int(day / 25 / 60 % 60), int(day / 25 % 60), int(day % 25)};
    // Two frames more than the whole frames in the span, so that the signal reaches its end. The
    // recorder's sampler does not read past the file's own length.
    o.frames = size_t(seconds * 25) + 2;
    o.amplitude = 0.3;
    return generateLtc(o).samples;
}

// Describes the WAV by a function that computes each sample on demand, then writes it straight to
// its place or, for a drifting recorder, by way of an exact copy that sox speeds up or slows down.
void writeRecorder(const SessionRecorder& recorder, const Samples& speech, uint32_t seed,
                   const std::filesystem::path& work)
{
    const SessionRecorderSpec& described = recorder.description;
    std::filesystem::create_directories(recorder.path.parent_path());
    const int rate = described.sampleRate;
    // Position of the recorder's first sample in the program, counted at the recorder's own rate:
    // from 3 s at 48000 Hz gives 144000.
    const int64_t first = std::llround(described.from * rate);
    const int64_t frames = std::llround((described.to - described.from) * rate);

    WavDescription d;
    d.sampleRate = rate;
    d.channels = int(described.tracks.size());
    d.bitsPerSample = 24;
    d.frames = frames;
    // What the recorder believes its start to be. A true label of 36003 with an error of -0.040
    // gives 36002.96, which the clock text floors to 10:00:02. LTC and metadata both use this
    // value, so they agree with each other.
    const double labelAtStart = recorder.trueLabel + described.timecodeError.value_or(0);
    auto ltc = std::make_shared<Samples>();
    // The signal is generated once, and further LTC tracks share it.
    for (RecorderTrack t : described.tracks)
        if (t == RecorderTrack::ltc && ltc->empty()) {
            if (!(described.timecodeRate == FrameRate{25, 1}))
                throw std::runtime_error("recorder " + described.name + ": LTC is made at 25 fps only");
            *ltc = ltcSamples(labelAtStart, described.to - described.from, rate);
        }
    // hashNoise is uniform between -1 and 1 and so has an rms of 1/sqrt(3). The factor sqrt(3)
    // makes the room tone's rms -52 dB.
    const float tone = float(fromDb(-52) * std::sqrt(3.0));
    const std::vector<RecorderTrack> tracks = described.tracks;
    // Held by pointer to avoid a copy for each recorder; the speech has to outlive the writeWav
    // calls below.
    const Samples* program = &speech;
    d.sample = [program, first, tracks, ltc, tone, seed, rate](int64_t frame, int channel) -> double {
        const int64_t at = first + frame;
        // Reads as silence outside the program. The lav's previous sample and the interpolation's
        // next one can both fall there.
        auto programAt = [&](int64_t i) {
            return i >= 0 && size_t(i) < program->size() ? (*program)[size_t(i)] : 0.0f;
        };
        // Sample i of the recorder: the program's own at its rate, else the
        // program between its two nearest samples.
        auto speechAt = [&](int64_t i) {
            if (rate == kRate)
                return programAt(i);
            // At twice kRate, sample 3 lies at position 1.5 and becomes half of program sample 1
            // plus half of sample 2.
            const double position = double(i) * kRate / rate;
            const auto below = int64_t(std::floor(position));
            const double part = position - double(below);
            return float(programAt(below) * (1 - part) + programAt(below + 1) * part);
        };
        // Gives each channel below 16 its own noise stream, with no overlap between recorders of
        // different seeds.
        const uint64_t stream = uint64_t(seed) * 16 + uint64_t(channel);
        switch (tracks[size_t(channel)]) {
        case RecorderTrack::boom:
            return speechAt(at) + tone * hashNoise(uint64_t(frame), stream);
        case RecorderTrack::lav:
            // Subtracting the previous sample brightens the voice: the gain is 1.3 * 0.4 = 0.52 at
            // the lowest frequencies and 1.3 * 1.6 = 2.08 at the highest, so a lav track is no
            // plain copy of the boom.
            return 1.3 * (speechAt(at) - 0.6 * speechAt(at - 1)) + 0.5 * tone * hashNoise(uint64_t(frame), stream);
        case RecorderTrack::ltc:
            return size_t(frame) < ltc->size() ? (*ltc)[size_t(frame)] : 0.0;
        case RecorderTrack::silent:
            return 0.0;
        }
        return 0.0;
    };
    // Without a time reference the file gets neither bext nor iXML, like a recorder that has no
    // timecode.
    if (recorder.timeReference) {
        BextInfo bext;
        bext.description = "sSPEED=" + speedText(described) + "\r\n";
        bext.originator = "Kestrelon tests";
        // The day is counted from the label: 86410 falls on day 1, 2026-03-15, and -5 on day -1,
        // 2026-03-13.
        bext.originationDate = dateText(int64_t(std::floor(labelAtStart / 86400)));
        bext.originationTime = clockText(labelAtStart);
        bext.timeReference = uint64_t(*recorder.timeReference);
        d.bext = bext;
        IxmlInfo ixml;
        ixml.scene = "12";
        ixml.take = "1";
        ixml.timecodeRate = std::to_string(described.timecodeRate.timescale) + "/" +
                            std::to_string(described.timecodeRate.frameDuration);
        ixml.timecodeFlag = described.dropFrame ? "DF" : "NDF";
        ixml.trackNames = described.trackNames;
        d.ixml = ixml;
    }
    if (described.driftPPM == 0) {
        writeWav(recorder.path, d);
        return;
    }
    std::filesystem::create_directories(work);
    // Recorders are written in parallel into one work folder, so drifting ones need names of their
    // own.
    const auto exact = work / (described.name + "-exact.wav");
    writeWav(exact, d);
    char speed[32];
    // 40 ppm becomes a factor of 1.00004000, which makes a 40 s recording about 1.6 ms shorter.
    // Eight decimals keep such small drifts from being rounded away.
    std::snprintf(speed, sizeof speed, "%.8f", 1.0 + described.driftPPM * 1e-6);
    runTool({"sox", exact.string(), recorder.path.string(), "speed", speed});
    std::filesystem::remove(exact);
}

// Fills a clip's path with 64 KiB of seeded noise: a file that is there but holds no movie, and
// the same bytes for the same seed.
void writeRandomBytes(const std::filesystem::path& path, uint32_t seed)
{
    std::filesystem::create_directories(path.parent_path());
    std::mt19937 rng(seed);
    std::string bytes(64 * 1024, '\0');
    for (char& b : bytes)
        b = char(rng() & 0xFF);
    writeAll(path, bytes);
}

} // namespace

double SessionSpeech::within(const std::vector<SpeechSpan>& spans, double from, double to)
{
    double seconds = 0;
    // Adds up the overlaps, a span outside the range counting as 0. Spans 1 to 3 and 5 to 6 within
    // 2 to 5.5 give 1 + 0.5 = 1.5 s.
    for (const SpeechSpan& s : spans)
        seconds += std::max(0.0, std::min(to, s.to) - std::max(from, s.from));
    return seconds;
}

SessionShootOptions SessionShootOptions::standard()
{
    using T = RecorderTrack;
    SessionShootOptions o;
    o.programSeconds = 62;
    o.dayStart = 36000;

    SessionRecorderSpec a;
    a.name = "RecA";
    a.from = 0;
    a.to = 50;
    a.tracks = {T::boom, T::lav, T::lav, T::ltc, T::silent, T::silent};
    a.trackNames = {"Boom", "Lav 1", "Lav 2", "LTC", "", ""};
    // Zero is not the same as unset: it gives the recorder a time reference that is exactly right,
    // while an unset error gives it none.
    a.timecodeError = 0;
    SessionRecorderSpec b;
    b.name = "RecB";
    b.from = 3;
    b.to = 61;
    b.tracks = {T::boom, T::lav};
    b.trackNames = {"Boom", "Lav"};
    // One frame behind at 25 fps.
    b.timecodeError = -0.040;
    SessionRecorderSpec lav;
    lav.name = "Lav";
    lav.fileName = "LAV_001.WAV";
    lav.from = 10;
    lav.to = 50;
    lav.tracks = {T::lav};
    // Copies the lav's file name too. The files stay apart because the plan falls back to the
    // recorder's name as the folder when none is given.
    SessionRecorderSpec drifting = lav;
    drifting.name = "Lav40";
    drifting.driftPPM = 40;
    o.recorders = {a, b, lav, drifting};

    const FrameRate r25{25, 1}, r50{50, 1};
    using K = SessionClipKind;
    o.clips = {
        {"CamA", "A001.mov", K::normal, r25, 6, 12, 0.0},
        {"CamA", "A002.mov", K::ltc, r25, 22, 10, 0.0},
        {"CamA", "A003.mov", K::noSound, r25, 40, 10, 0.0},
        {"CamA", "A004.mov", K::randomBytes, r25, 0, 0, std::nullopt},
        {"CamB", "B001.mov", K::normal, r25, 14, 12, 3.0},
        {"CamB", "B002.mov", K::normal, r25, 36, 10, 3.0},
        {"CamB", "B003.mov", K::normal, r25, 50.4, 10, 3.0},
        {"CamC", "C001.mov", K::normal, r50, 28, 10, std::nullopt},
    };
    return o;
}

// The reference points into this shoot's own vector, so it must not outlive the shoot. An unknown
// name throws and so stops the test at the lookup.
const SessionRecorder& SessionShoot::recorder(std::string_view name) const
{
    for (const auto& r : recorders)
        if (r.description.name == name)
            return r;
    throw std::runtime_error("no recorder " + std::string(name));
}

const ShootClip& SessionShoot::clip(std::string_view name) const
{
    for (const auto& c : clips)
        if (c.name == name)
            return c;
    throw std::runtime_error("no clip " + std::string(name));
}

namespace {

// The shoot as the options lay it out, files and truths, before anything is
// written: the same for the same options, so a shoot made earlier in a shared
// folder is described again without being made again.
struct SessionShootPlan {
    SessionShoot shoot;
    std::vector<ClipPlan> clipPlans; // in the order of the options' descriptions
};

// Computes paths, labels and timecodes from the options alone and touches no file. Recorders and
// clips keep the order of the options, and generateSessionShoot relies on that when it matches a
// job's index to its description.
SessionShootPlan planSessionShoot(const std::filesystem::path& folder, const SessionShootOptions& options)
{
    SessionShoot shoot;
    shoot.folder = folder;
    shoot.dayStart = options.dayStart;
    for (const auto& described : options.recorders) {
        SessionRecorder r;
        r.description = described;
        r.path = folder / (described.folder.empty() ? described.name : described.folder) / described.fileName;
        r.trueLabel = options.dayStart + described.from + described.later;
        if (described.timecodeError) {
            // Samples since the last midnight of its timecode.
            const int64_t day = daySamples(described);
            // A label of 36002.96 at 48000 Hz gives 1728142080 samples.
            const int64_t reference = std::llround((r.trueLabel + *described.timecodeError) * described.sampleRate);
            // The second modulo brings negative values into the day: one second before midnight
            // becomes the day's length less one second of samples.
            r.timeReference = (reference % day + day) % day;
        }
        shoot.recorders.push_back(std::move(r));
    }

    std::vector<ClipPlan> plans;
    for (const auto& spec : options.clips) {
        ShootClip c;
        c.name = spec.name;
        c.camera = spec.camera;
        c.path = folder / spec.camera / spec.name;
        c.rate = spec.rate;
        c.mp4 = c.path.extension() == ".mp4";
        c.duration = spec.seconds;
        c.masterOffset = spec.from;
        // randomBytes is carried as a normal clip here. What gets written is decided later from
        // the option's kind, not from this one.
        switch (spec.kind) {
        case SessionClipKind::normal:
        case SessionClipKind::randomBytes:
            c.kind = ClipKind::normal;
            break;
        case SessionClipKind::ltc:
            c.kind = ClipKind::ltc;
            break;
        case SessionClipKind::noSound:
            c.kind = ClipKind::noSound;
            break;
        case SessionClipKind::notInMaster:
            c.kind = ClipKind::notInMaster;
            break;
        }
        // Clips without a place in the program get no truth. A silent clip keeps its truth, since
        // it was still filmed at a known time.
        if (spec.kind != SessionClipKind::notInMaster && spec.kind != SessionClipKind::randomBytes) {
            c.trueLabel = options.dayStart + spec.from + spec.later;
            c.trueStart = Timecode{Timecode::framesFromLabelSeconds(spec.rate, false, *c.trueLabel), spec.rate, false};
        }
        // Needs the true label as its base, so a clip without one has no camera timecode even when
        // clockAhead is set.
        if (spec.clockAhead && c.trueLabel) {
            // The frames the camera counted since midnight, wrapped into its day.
            const int64_t day = Timecode::framesPerDay(spec.rate, spec.dropFrame);
            // A clip at label 36014 whose camera runs 3 s ahead counts 36017 * 25 = 900425 frames
            // at 25 fps.
            const int64_t frames = std::llround((*c.trueLabel + *spec.clockAhead) * spec.rate.fps());
            c.cameraTC = Timecode{(frames % day + day) % day, spec.rate, spec.dropFrame};
        }
        // Cameras are listed in the order in which their first clips appear.
        auto camera = std::find_if(shoot.cameras.begin(), shoot.cameras.end(),
                                   [&](const SessionShootCamera& k) { return k.name == spec.camera; });
        if (camera == shoot.cameras.end()) {
            shoot.cameras.push_back({spec.camera, folder / spec.camera, {}});
            // push_back may move the vector's elements, so the iterator is taken anew.
            camera = shoot.cameras.end() - 1;
        }
        camera->clips.push_back(c.path);
        // The plan takes a copy of the clip, so this has to come before the move below. The seed
        // depends on the clip's position: inserting a clip changes the picked noise of those after
        // it.
        plans.push_back({c, uint32_t(options.seed * 131 + plans.size() * 17 + 3), spec.otherFrom, spec.snrDb});
        shoot.clips.push_back(std::move(c));
    }
    return {std::move(shoot), std::move(plans)};
}

} // namespace

// The speech comes first because clips may be placed by its words, then the plan is made from the
// final placement, and only then are the files written, in parallel.
SessionShoot generateSessionShoot(const std::filesystem::path& folder, const SessionShootOptions& options)
{
    std::filesystem::create_directories(folder);
    const auto work = folder / "work";
    std::mt19937_64 rng(options.seed);
    const bool espeak = haveTool("espeak-ng");
    std::vector<SpokenLine> lines;
    const Samples speech = espeak ? espeakSpeech(options.programSeconds, rng, work / "speech", false, &lines,
                                                 nullptr, options.delivery)
                                  : shapedSpeech(options.programSeconds, rng);
    // Speech nobody else recorded, only for the clips that need it (clips
    // placed once the words are known may).
    const bool needsOther = options.placeByWords || std::any_of(options.clips.begin(), options.clips.end(),
                                                              [](const SessionClipSpec& c) {
                                                                  return c.kind == SessionClipKind::notInMaster;
                                                              });
    // A generator of its own, so the other speech does not depend on how many numbers the main
    // speech drew.
    std::mt19937_64 otherRng(options.seed + 99);
    const Samples otherSpeech = !needsOther ? Samples()
                                : espeak    ? espeakSpeech(options.otherSeconds, otherRng, work / "other", true,
                                                               nullptr, options.otherRetakes ? &lines : nullptr,
                                                               options.delivery)
                                            : shapedSpeech(options.otherSeconds, otherRng);
    const SessionSpeech words{speechSpans(speech), speechSpans(otherSpeech)};
    // placeByWords changes this copy. From here on the copy counts, not the options passed in.
    SessionShootOptions placed = options;
    if (options.placeByWords)
        options.placeByWords(words, placed);

    SessionShootPlan plan = planSessionShoot(folder, placed);
    plan.shoot.speech = words;
    const SessionShoot& shoot = plan.shoot;
    const std::vector<ClipPlan>& plans = plan.clipPlans;
    const size_t recorderJobs = shoot.recorders.size();
    // Recorders come first in the job numbers, then clips: with 4 recorders, job 5 is clip 1. The
    // jobs share the speech and the plan for reading only.
    runJobs(recorderJobs + plans.size(), options.jobs, [&](size_t i) {
        if (i < recorderJobs) {
            writeRecorder(shoot.recorders[i], speech, uint32_t(options.seed * 7 + i), work / "recorders");
            return;
        }
        const ClipPlan& clip = plans[i - recorderJobs];
        if (placed.clips[i - recorderJobs].kind == SessionClipKind::randomBytes)
            writeRandomBytes(clip.clip.path, clip.seed);
        else
            makeClip(clip, speech, otherSpeech, work / "clips");
    });
    std::filesystem::remove_all(work);
    return shoot;
}

// The static makes the lookup happen once per process, while the files may already have been made
// by another one.
const SessionShoot& sharedSessionShoot()
{
    // Made once per test run and read by the tests of several programs.
    static const SessionShoot shoot = [] {
        const auto made = sharedFixture("session-shoot", [](const std::filesystem::path& into) {
            generateSessionShoot(into / "shoot");
        });
        // The description is computed again rather than read from the folder, so these options
        // must be the ones the files were made with. The speech spans are filled in only by
        // generateSessionShoot and are not part of this result.
        return planSessionShoot(made / "shoot", SessionShootOptions::standard()).shoot;
    }();
    return shoot;
}

} // namespace kn::test
