#pragma once

// A small film shoot made with real tools, for the matching engine's tests and
// benchmark: one sound recorder master (BWF time reference and iXML rate,
// speech over room tone) and camera clips cut from it at known places,
// coloured like a camera microphone and muxed by ffmpeg, with the truth about
// each clip.
//
//     kn::test::TempDir dir;
//     kn::test::Shoot shoot = kn::test::generateShoot(dir.path());
//     const kn::test::ShootClip& a = shoot.clip("A001.mp4");
//     // a.trueStart: the start timecode a right match proposes
//
// Needs ffmpeg and sox (espeak-ng for speech; shaped noise without it).

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/timecode/FrameRate.h"
#include "core/timecode/Timecode.h"

namespace kn::test {

enum class ClipKind {
    normal,     // the master's sound, coloured and noisy
    ltc,        // normal, with LTC on a second channel
    noSound,    // picture only
    notInMaster, // sound that the master never recorded
    weak,       // quiet sound ruined by a loud burst where the index windows lie,
                // clean where the targeted probes lie
};

struct ShootClip {
    std::string name;   // file name
    std::string camera; // the folder that holds it
    std::filesystem::path path;
    ClipKind kind = ClipKind::normal;
    FrameRate rate;
    bool mp4 = true;    // AAC in MP4, else PCM in MOV
    double duration = 0;
    // Master seconds (from the start of the master file) at the clip's first
    // frame; meaningless for sound that is not in the master.
    double masterOffset = 0;
    // Master label seconds at the first frame and the start timecode a right
    // match proposes at the clip's rate (non-drop); absent where the master
    // does not hold the clip's sound.
    std::optional<double> trueLabel;
    std::optional<Timecode> trueStart;
    // The camera's own timecode track, when the clip has one.
    std::optional<Timecode> cameraTC;
};

// A normal clip at a chosen place of the master.
struct ClipRequest {
    std::string name;    // "A001.mp4"
    double duration = 0; // seconds
    double masterOffset = 0;
};

struct ShootOptions {
    double masterSeconds = 180;
    int masterChannels = 2;          // Boom (+ Lav 1)
    bool masterLtc = true;           // one more channel carrying LTC at 25 fps
    double startLabel = 36000;       // 10:00:00:00 at 25 fps
    bool speech = true;              // espeak-ng speech when available, else shaped noise
    // Camera clocks run this far behind the master (seconds, whole frames at every rate).
    double cameraClockBehind = 10783;
    uint32_t seed = 7;
    // 0: the standard set of seven clips for the tests. Otherwise that many
    // normal clips of clipMin to clipMax seconds at random places (benchmark).
    int randomClips = 0;
    double clipMin = 20;
    double clipMax = 60;
    int jobs = 4;                    // tool processes at once
    // Music played back on set in every take (the same recording each time):
    // with playbackTakes > 0 the master is that many takes of takeSeconds,
    // each unique speech followed by the same playbackSeconds of music made
    // by sox, and masterSeconds is ignored.
    int playbackTakes = 0;
    double takeSeconds = 100;
    double playbackSeconds = 60;
    // Clips at these places instead of the standard set (camera CamA, 25 fps,
    // MP4, no own timecode).
    std::vector<ClipRequest> clipsAt;
};

struct Shoot {
    std::filesystem::path folder;
    std::filesystem::path master;
    double startLabel = 0;
    double masterSeconds = 0;
    std::vector<ShootClip> clips;

    const ShootClip& clip(std::string_view name) const; // throws when unknown
    std::vector<std::filesystem::path> clipPaths() const;
};

// Builds the shoot inside folder (created when missing). Throws
// std::runtime_error when a tool fails.
Shoot generateShoot(const std::filesystem::path& folder, const ShootOptions& options = {});

// The standard shoot, made once per test program in a folder that lives until
// the program ends.
const Shoot& sharedShoot();

// A shoot's description (everything but its files) as a file, so that a shoot
// made once for many test processes (support/SharedFixture.h) is described
// again without being made again. Paths are kept relative to the shoot's
// folder; reading gives them inside `folder`.
void writeShootDescription(const Shoot& shoot, const std::filesystem::path& file);
Shoot readShootDescription(const std::filesystem::path& file, const std::filesystem::path& folder);

// ---- The session shoot ----
//
// A whole shoot for the session sync: one program of speech that several
// sound recorders and cameras picked up, each over a known stretch of it.
// Program time p counts seconds from the start of that speech; the true time
// of day at p is dayStart + p (real seconds since the first midnight; it may
// pass the next midnight, or lie before it when dayStart is negative), plus
// the `later` of the recording that holds it. Every recorder and clip is
// described by a value (SessionRecorderSpec, SessionClipSpec), so a test can
// take the standard shoot and change it:
//
//     kn::test::TempDir dir;
//     kn::test::SessionShootOptions o = kn::test::SessionShootOptions::standard();
//     o.dayStart = 86380; // 23:59:40, across midnight
//     kn::test::SessionShoot shoot = kn::test::generateSessionShoot(dir.path(), o);
//     const kn::test::SessionRecorder& a = shoot.recorder("RecA");
//     // a.path: the WAV file; a.trueLabel: the true time of day of its first sample
//     for (const auto& camera : shoot.cameras) { /* camera.name, camera.folder, camera.clips */ }
//
// The standard shoot (SessionShootOptions::standard(), 62 s of program at
// 10:00:00:00):
//   RecA/T001.WAV   0 - 50 s, 6 channels Boom, Lav 1, Lav 2, LTC (25 fps), two
//                   silent ones; BWF time reference and iXML (25 fps): the clock
//   RecB/T001.WAV   3 - 61 s, 2 channels Boom, Lav; its timecode runs 40 ms
//                   behind the true time (so it needs +40 ms to be right); the
//                   same file name as RecA's, and alone from 50 s on
//   Lav/LAV_001.WAV 10 - 50 s, mono lavalier without bext
//   Lav40/LAV_001.WAV the same lavalier with a clock 40 ppm off (sox speed)
//   CamA (25 fps PCM MOV, own timecode = true time): A001.mov 6 s + 12 s,
//        A002.mov 22 s + 10 s with LTC on its second channel, A003.mov 40 s +
//        10 s without sound, A004.mov random bytes named like a clip
//   CamB (25 fps PCM MOV, own clock 3 s ahead): B001.mov 14 s + 12 s,
//        B002.mov 36 s + 10 s, B003.mov 50.4 s + 10 s (only RecB heard it)
//   CamC (50 fps PCM MOV, no timecode): C001.mov 28 s + 10 s
//
// Needs ffmpeg and sox (espeak-ng for speech; shaped noise without it).

// A stretch of speech, in seconds of the speech that holds it.
struct SpeechSpan {
    double from = 0;
    double to = 0;
};

// How the speech is spoken: sentences of wordsLeast words and up to
// wordsSpread more, each followed by a pause of pauseLeast seconds and up
// to pauseSpread more. Dialogue of short lines with room between them:
// {3, 8, 0.8, 2.5}.
struct SpeechDelivery {
    int wordsLeast = 14;
    int wordsSpread = 14;
    double pauseLeast = 0.25;
    double pauseSpread = 0.6;
};

// Where the words of a session shoot fell: in the program (program seconds)
// and in the speech nobody else recorded (seconds into it).
struct SessionSpeech {
    std::vector<SpeechSpan> program;
    std::vector<SpeechSpan> other;

    // Seconds of speech between from and to.
    static double within(const std::vector<SpeechSpan>& spans, double from, double to);
};

// What one channel of a recorder carries.
enum class RecorderTrack {
    boom,   // the speech over room tone
    lav,    // the speech, brighter, over its own noise
    ltc,    // LTC at 25 fps of the recorder's own timecode
    silent, // digital silence
};

struct SessionRecorderSpec {
    std::string name;           // its key in the shoot, and the folder that holds its file unless `folder` says
    std::string fileName = "T001.WAV";
    std::string folder;         // when several files share a folder (takes of one recorder)
    double from = 0;            // program seconds it recorded
    double to = 60;
    // This stretch of the program was performed this many seconds later in
    // the day than dayStart says: a later scene of a long day.
    double later = 0;
    std::vector<RecorderTrack> tracks = {RecorderTrack::boom};
    std::vector<std::string> trackNames; // iXML track names, when the file has iXML
    // With a value the file has a BWF time reference (and iXML) that is this
    // many seconds ahead of the true time of day (negative: behind); without
    // one it has neither. The reference counts samples since the midnight of
    // its timecode, so it starts again at 0 after midnight, and the bext
    // origination date is that of the day it was recorded on.
    std::optional<double> timecodeError;
    FrameRate timecodeRate{25, 1}; // iXML TIMECODE_RATE
    bool dropFrame = false;        // iXML TIMECODE_FLAG DF, else NDF
    double driftPPM = 0;        // its clock's error, made with sox speed 1 + driftPPM x 1e-6
    int sampleRate = 48000;     // its file's; the program's sound is resampled to another

    // A recorder with a boom and a lav track named in its iXML, whose
    // timecode is exact.
    static SessionRecorderSpec boomAndLav(std::string name, double from, double to)
    {
        SessionRecorderSpec recorder;
        recorder.name = std::move(name);
        recorder.from = from;
        recorder.to = to;
        recorder.tracks = {RecorderTrack::boom, RecorderTrack::lav};
        recorder.trackNames = {"Boom", "Lav"};
        recorder.timecodeError = 0;
        return recorder;
    }
};

enum class SessionClipKind {
    normal,      // the camera microphone's take on the speech
    ltc,         // normal, with LTC of the true time on a second channel
    noSound,     // picture only
    notInMaster, // speech nobody else recorded
    randomBytes, // not a media file at all
};

struct SessionClipSpec {
    std::string camera;          // its folder
    std::string name;            // file name; ".mov" is PCM in MOV, ".mp4" AAC in MP4
    SessionClipKind kind = SessionClipKind::normal;
    FrameRate rate{25, 1};
    double from = 0;             // program seconds at its first frame
    double seconds = 10;
    // With a value the clip has a timecode track this many seconds ahead of
    // the true time of day: the frames its camera counted since midnight at
    // its rate, written drop frame when dropFrame is set; none without.
    std::optional<double> clockAhead;
    bool dropFrame = false;
    double later = 0; // as for a recorder: a later scene of a long day
    // Speech nobody else recorded starts this many seconds into the other
    // speech; without a value, at a place chosen by the clip's seed.
    std::optional<double> otherFrom = std::nullopt;
    // The speech's level over the camera's own hiss, in dB (over the whole
    // clip, pauses included).
    double snrDb = 24;
};

struct SessionShootOptions {
    double programSeconds = 60;
    double dayStart = 36000;     // true time of day at program second 0
    std::vector<SessionRecorderSpec> recorders;
    std::vector<SessionClipSpec> clips;
    double otherSeconds = 30;    // speech nobody else recorded (other words, the same voices)
    // The speech nobody else recorded is other takes of the program's own
    // lines instead: the same words in the same voices, 4 to 12 % faster or
    // slower and a little higher or lower (needs espeak-ng).
    bool otherRetakes = false;
    uint32_t seed = 11;
    int jobs = 4;                // tool processes at once
    SpeechDelivery delivery;     // of the program and of the speech nobody else recorded
    // Called once the speech is made and before anything else is, with where
    // its words fell: clips cut, and recorders stopped, by where the words
    // lie are added here (the options' speech settings are not read again).
    std::function<void(const SessionSpeech&, SessionShootOptions&)> placeByWords;

    // The standard shoot described above.
    static SessionShootOptions standard();
};

struct SessionRecorder {
    SessionRecorderSpec description;
    std::filesystem::path path;
    double trueLabel = 0;        // true time of day of its first sample (not wrapped at midnight)
    std::optional<int64_t> timeReference; // as written into its bext
};

struct SessionShootCamera {
    std::string name;            // the folder's name
    std::filesystem::path folder;
    std::vector<std::filesystem::path> clips; // in the order of the options' descriptions
};

struct SessionShoot {
    std::filesystem::path folder;
    double dayStart = 0;
    std::vector<SessionRecorder> recorders; // in the order of the options' descriptions
    // Every clip with its truth: masterOffset is its program second,
    // trueLabel the true time of day of its first frame (absent for sound
    // nobody recorded), cameraTC its timecode track.
    std::vector<ShootClip> clips;
    std::vector<SessionShootCamera> cameras; // in order of first appearance
    // Where the words fell (empty for a shoot described again without being made).
    SessionSpeech speech;

    const SessionRecorder& recorder(std::string_view name) const; // throws when unknown
    const ShootClip& clip(std::string_view name) const;           // throws when unknown
};

// Builds the shoot inside folder (created when missing). Throws
// std::runtime_error when a tool fails.
SessionShoot generateSessionShoot(const std::filesystem::path& folder,
                                  const SessionShootOptions& options = SessionShootOptions::standard());

// The standard session shoot, made once per test run (see SharedFixture.h)
// and shared by the programs that read it; tests never write into it.
const SessionShoot& sharedSessionShoot();

} // namespace kn::test
