#pragma once

// A hand-built sync result that holds every case the timeline file and the
// report must get right: video gaps and an overlap, a clip without a record
// frame in a track, a camera that shot at twice the timeline rate, sample-
// accurate pieces with speed and source-in, camera sound from one and from two
// sources, audio given out of time order, one track name spelt with its
// accent composed and decomposed, non-ASCII names, and clips and audio left
// out. The expected files in golden/ were worked out by hand from it.

#include <optional>
#include <string>
#include <vector>

#include "core/Uuid.h"
#include "core/timecode/FrameRate.h"
#include "session/sync/SessionCamera.h"
#include "session/sync/SessionResult.h"

namespace kn::test {

// "Zoë" with the diaeresis as its own combining character.
inline const std::string kZoeDecomposed = "Zoe\xCC\x88";

inline PlacedClip shootClip(const std::string& path, int camera, const std::string& method,
                            std::optional<int64_t> record, int64_t mediaStart, int64_t duration,
                            int64_t timelineDuration, const std::string& note = "")
{
    PlacedClip clip;
    clip.url = path;
    clip.camera = camera;
    clip.method = method;
    clip.recordFrame = record;
    clip.mediaStart = mediaStart;
    clip.duration = duration;
    clip.timelineDuration = timelineDuration;
    clip.note = note;
    return clip;
}

inline PlacedAudio shootAudio(const std::string& track, const std::string& path, std::vector<int> channels,
                              double mediaStart, double trueStart, int64_t record, double mediaDuration,
                              const std::string& method, const std::string& note = "")
{
    PlacedAudio item;
    item.trackName = track;
    item.url = path;
    item.channels = std::move(channels);
    item.mediaStart = mediaStart;
    item.trueStart = trueStart;
    item.recordFrame = record;
    item.mediaDuration = mediaDuration;
    item.method = method;
    item.note = note;
    return item;
}

inline SessionResult shootResult(FrameRate rate)
{
    SessionResult result;
    result.name = "Szene 12 \u2013 K\u00FCche";
    result.rate = rate;
    result.startFrame = 86400;
    result.endFrame = 87650;

    const PlacedClip a001 = shootClip("/Shoot/CamA/A001.mov", 0, "Waveform", 86400, 86000, 120, 120);
    // Shot at 50 fps on a 25 fps timeline: 240 frames of its own, 120 of the timeline.
    const PlacedClip a002 = shootClip("/Shoot/CamA/A002.mov", 0, "LTC", 86600, 88000, 240, 120,
                                      "No waveform match \u00B7 placed by LTC");
    // Starts 5 frames before A002 ends.
    const PlacedClip a003 = shootClip("/Shoot/CamA/A003.mov", 0, "Waveform", 86715, 88115, 100, 100);
    const PlacedClip a004 = shootClip("/Shoot/CamA/A004.mov", 0, "Not synced", std::nullopt, 0, 50, 50,
                                      "No waveform match and no timecode to trust");
    const PlacedClip a005 = shootClip("/Shoot/CamA/A005.mov", 0, "Own timecode", 86900, 86900, 60, 60);
    const PlacedClip b01 = shootClip("/Shoot/Kamera B/\u00C4rger 01.MP4", 1, "Waveform", 86450, 0, 300, 300);
    // Its camera is not in the session's list.
    const PlacedClip c001 = shootClip("/Shoot/CamC/C001.mov", 5, "Not synced", std::nullopt, 0, 10, 10,
                                      "Its sound could not be read");
    result.clips = {a001, a002, a003, a004, a005, b01, c001};
    result.videoTracks = {{"CamA", {a001, a002, a003, a004, a005}}, {"Kamera B", {b01}}};

    const std::string master = "Master audio (its own timecode)";
    PlacedAudio t02 = shootAudio("Boom", "/Shoot/Sound/T02.WAV", {0, 1}, 87700, 87699.6, 87700, 400, master);
    PlacedAudio t01 = shootAudio("Boom", "/Shoot/Sound/T01.WAV", {0, 1}, 86400.37, 86400.37, 86400, 1234.7, master);
    PlacedAudio lav = shootAudio("Lav", "/Shoot/Sound/T01.WAV", {2}, 86400.37, 86400.0004, 86400, 1234.7, master,
                                 "2 of 3 channels");

    const std::string waveform = "Waveform (no timecode, 87%)";
    PlacedAudio piece0 = shootAudio("Zo\u00EB", "/Shoot/Sound/Ton Zo\u00EB.wav", {0}, 0, 86410.25, 86410, 27000,
                                    waveform);
    piece0.content = 86410.25;
    piece0.cutOut = 86910.75;
    piece0.srcIn = 0;
    piece0.speed = 100.02;
    PlacedAudio piece1 = piece0;
    piece1.id = Uuid::random();
    piece1.trackName = kZoeDecomposed;
    piece1.trueStart = 86910.75;
    piece1.recordFrame = 86911;
    piece1.cutOut = 87400.5;
    piece1.srcIn = 20.024;
    piece1.piece = 1;
    piece1.note = "Drift 200 ppm";

    PlacedAudio camA = shootAudio("CamA audio", "/Shoot/CamA/A001.mov", {}, 86000, 86400, 86400, 120,
                                  "Camera sound (Waveform)");
    camA.camera = 0;
    camA.sources = {{0, 0}, {0, 1}};
    PlacedAudio camB = shootAudio("Kamera B audio", "/Shoot/Kamera B/\u00C4rger 01.MP4", {}, 0, 86450, 86450, 300,
                                  "Camera sound (Waveform)", "Timecode audio on track 1 ch 1 left out");
    camB.camera = 1;
    camB.sources = {{0, 1}};

    result.audio = {t02, t01, lav, piece0, piece1, camA, camB};
    result.unplacedAudio = {{"/Shoot/Sound/Wild 03.wav", "No waveform match: its sound is not in the master audio"}};
    return result;
}

inline std::vector<SessionCamera> shootCameras()
{
    SessionCamera a;
    a.name = "CamA";
    a.folder = "/Shoot/CamA";
    a.clips = {"/Shoot/CamA/A001.mov"};
    SessionCamera b;
    b.name = "Kamera B";
    b.folder = "/Shoot/Kamera B";
    b.clips = {"/Shoot/Kamera B/\u00C4rger 01.MP4"};
    return {a, b};
}

} // namespace kn::test
