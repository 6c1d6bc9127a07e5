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

} // namespace kn::test
