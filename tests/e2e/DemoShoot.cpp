// Makes a small film shoot for the demonstration and the end-to-end tests:
// one sound recorder with BWF timecode and two cameras, every file made by
// real tools (speech from espeak-ng, sox, ffmpeg), plus the session
// description that the automation harness reads.
//
//     demo_shoot <folder> [--short]
//
// <folder>/Sound/T001.WAV   the recorder: Boom and Lav, BWF time reference at
//                           10:00:00:00 (25 fps in its iXML)
// <folder>/CamA/A001.mov..  25 fps PCM clips without timecode of their own;
//                           the last one is sound the recorder never heard
// <folder>/CamB/B001.mov..  25 fps clips whose own clock runs 3 s ahead
// <folder>/session.json     {"name", "masters", "cameras"} for the harness
// <folder>/truth.txt        each clip's true start, one "<clip> <timecode>"
//                           line ("-" when the recorder did not hear it)
//
// --short makes a shoot of 24 s with clips of 4 to 5 s (a few seconds to make
// and to sync); without it the shoot runs 60 s with clips of 8 to 12 s.
// Exits 1 with a message when a tool fails.

#include <cstdio>
#include <exception>
#include <filesystem>
#include <fstream>
#include <string>

#include "core/text/Json.h"
#include "core/timecode/Timecode.h"
#include "support/ShootGenerator.h"

namespace {

namespace fs = std::filesystem;
using namespace kn::test;

SessionShootOptions demoShoot(bool brief)
{
    SessionShootOptions o;
    o.dayStart = 36000; // 10:00:00:00
    o.programSeconds = brief ? 24 : 60;

    SessionRecorderSpec recorder;
    recorder.name = "Sound";
    recorder.from = 0;
    recorder.to = o.programSeconds;
    recorder.tracks = {RecorderTrack::boom, RecorderTrack::lav};
    recorder.trackNames = {"Boom", "Lav"};
    recorder.timecodeError = 0;
    o.recorders = {recorder};

    const kn::FrameRate r25{25, 1};
    using K = SessionClipKind;
    if (brief) {
        o.clips = {
            {"CamA", "A001.mov", K::normal, r25, 2, 5, std::nullopt},
            {"CamA", "A002.mov", K::normal, r25, 12, 5, std::nullopt},
            {"CamA", "A003.mov", K::notInMaster, r25, 0, 4, std::nullopt},
            {"CamB", "B001.mov", K::normal, r25, 6, 5, 3.0},
            {"CamB", "B002.mov", K::normal, r25, 17, 5, 3.0},
        };
    } else {
        o.clips = {
            {"CamA", "A001.mov", K::normal, r25, 4, 10, std::nullopt},
            {"CamA", "A002.mov", K::normal, r25, 20, 12, std::nullopt},
            {"CamA", "A003.mov", K::normal, r25, 40, 10, std::nullopt},
            {"CamA", "A004.mov", K::notInMaster, r25, 0, 8, std::nullopt},
            {"CamB", "B001.mov", K::normal, r25, 10, 12, 3.0},
            {"CamB", "B002.mov", K::normal, r25, 30, 10, 3.0},
            {"CamB", "B003.mov", K::normal, r25, 46, 10, 3.0},
        };
    }
    return o;
}

void writeText(const fs::path& path, const std::string& text)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
    if (!out.flush())
        throw std::runtime_error("could not write " + path.string());
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2 || argc > 3 || (argc == 3 && std::string(argv[2]) != "--short")) {
        std::fprintf(stderr, "usage: %s <folder> [--short]\n", argv[0]);
        return 2;
    }
    try {
        const fs::path folder = fs::absolute(argv[1]).lexically_normal();
        const SessionShoot shoot = generateSessionShoot(folder, demoShoot(argc == 3));

        kn::Json masters = kn::Json::array();
        for (const SessionRecorder& recorder : shoot.recorders)
            masters.push_back({{"path", recorder.path.string()}, {"name", "Boom"}, {"master", true}});
        kn::Json cameras = kn::Json::array();
        for (const SessionShootCamera& camera : shoot.cameras)
            cameras.push_back({{"name", camera.name}, {"folder", camera.folder.string()}});
        const kn::Json description = {{"name", "Demo Shoot"}, {"masters", masters}, {"cameras", cameras}};
        writeText(folder / "session.json", description.dump(2) + "\n");

        std::string truth;
        for (const ShootClip& clip : shoot.clips)
            truth += clip.name + " " + (clip.trueStart ? clip.trueStart->description() : std::string("-")) + "\n";
        writeText(folder / "truth.txt", truth);

        std::printf("%s\n", folder.string().c_str());
        return 0;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "demo_shoot: %s\n", e.what());
        return 1;
    }
}
