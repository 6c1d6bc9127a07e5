// The sync run on the generated session shoot, through the engine's
// analysis: the log lines and progress of the first phases, every clip and
// recording matched where the shoot put it, a sound reference, Cancel from
// another thread, and damaged or vanishing inputs.

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <thread>

#include "core/StampError.h"
#include "core/audio/WAVFile.h"
#include "core/timecode/Timecode.h"
#include "session/sync/SyncCancelled.h"
#include "support/Process.h"
#include "support/TempDir.h"
#include "support/WavWriter.h"
#include "SessionInputs.h"
#include "ShootRuns.h"
#include "SyncRecorder.h"

namespace kn {
namespace {

using test::SyncRecorder;
using Kind = SyncRecorder::Event::Kind;
using Status = ClipResult::Status;

using test::fullRun;
using test::ShootRun;

const ClipResult& analysed(const SessionSync& sync, const std::filesystem::path& url)
{
    for (const auto& row : sync.state().analysisResults)
        if (row.id == url)
            return row;
    throw std::runtime_error("no result for " + url.string());
}

TEST(SyncRunShoot, LogsTheClipsRatesClockAndRecordings)
{
    const ShootRun& run = fullRun();
    const auto lines = run.recorder.logLines();
    ASSERT_GE(lines.size(), 4u);
    EXPECT_EQ(lines[0], "8 camera clip(s) in 3 camera(s), timeline at 25 fps; LTC timecode audio found on 1 clip(s)");
    EXPECT_EQ(lines[1], "Mixed frame rates: 25 fps \u00d7 6, 50 fps \u00d7 1");
    EXPECT_EQ(lines[2], "Master audio (the clock): T001.WAV. Everything else is lined up to it by waveform");
    EXPECT_EQ(lines[3], "2 audio file(s) without timecode in 2 recording(s): LAV_001.WAV, LAV_001.WAV; placed by "
                        "waveform");
    const auto& shoot = test::sharedSessionShoot();
    EXPECT_EQ(run.sync->state().clockFiles, std::set<std::filesystem::path>{shoot.recorder("RecA").path});
    EXPECT_EQ(run.sync->state().timelineRate, (FrameRate{25, 1}));
}

TEST(SyncRunShoot, ReportsReadingCameraFilesOncePerClipAfterItsRow)
{
    const ShootRun& run = fullRun();
    const auto& events = run.recorder.events;
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events[0].kind, Kind::progress);
    EXPECT_EQ(events[0].text, "Reading camera files");
    EXPECT_EQ(events[0].fraction, 0);
    std::vector<double> fractions;
    std::set<std::string> clips;
    for (size_t i = 1; i < events.size(); ++i) {
        if (events[i].kind == Kind::progress && events[i].text == "Reading camera files") {
            ASSERT_EQ(events[i - 1].kind, Kind::clip);
            clips.insert(events[i - 1].text);
            fractions.push_back(events[i].fraction);
        }
    }
    EXPECT_EQ(clips.size(), 8u);
    ASSERT_EQ(fractions.size(), 8u);
    for (size_t k = 0; k < fractions.size(); ++k)
        EXPECT_NEAR(fractions[k], 0.1 * double(k + 1) / 8, 1e-12);
    // The engine's own steps follow, between 0.1 and 0.9, and the run's "Done" last.
    const auto progress = run.recorder.progress();
    for (const auto& [text, f] : progress) {
        if (text != "Reading camera files" && text != "Done" && text != "Lining up the master audio") {
            EXPECT_TRUE(f >= 0.1 && f <= 0.9) << text << " " << f;
        }
    }
    EXPECT_EQ(progress.back(), (std::pair<std::string, double>{"Done", 1.0}));
}

TEST(SyncRunShoot, MatchesEveryClipAndRecordingWhereTheShootPutIt)
{
    const ShootRun& run = fullRun();
    const auto& shoot = test::sharedSessionShoot();
    for (const char* name : {"A001.mov", "A002.mov", "B001.mov", "B002.mov", "B003.mov", "C001.mov"}) {
        const auto& truth = shoot.clip(name);
        const ClipResult& row = analysed(*run.sync, truth.path);
        EXPECT_EQ(row.status, Status::matched) << name << ": " << row.note;
        ASSERT_TRUE(row.matchedLabel) << name;
        // Within 0.05 frame, by the timecode of the recorder it was matched
        // in: the second recorder's runs 40 ms behind until the masters are
        // lined up, and then the clip's start is on the clock.
        const bool inRecB = run.sync->segmentOf(row) == 1u;
        EXPECT_NEAR(*row.matchedLabel, *truth.trueLabel - (inRecB ? 0.040 : 0), 0.002) << name;
        const auto start = run.sync->matchedStart(row);
        ASSERT_TRUE(start) << name;
        EXPECT_NEAR(*start, *truth.trueLabel, 0.002) << name;
    }
    EXPECT_EQ(analysed(*run.sync, shoot.clip("B001.mov").path).clockSeconds, *shoot.clip("B001.mov").trueLabel + 3);
    EXPECT_TRUE(analysed(*run.sync, shoot.clip("A002.mov").path).ltcSeconds);

    // The clip without sound and the random bytes are probed and left for later.
    const ClipResult& silent = analysed(*run.sync, shoot.clip("A003.mov").path);
    EXPECT_EQ(silent.status, Status::failed);
    EXPECT_EQ(silent.note, "No audio track to match");
    const ClipResult& bytes = analysed(*run.sync, shoot.clip("A004.mov").path);
    EXPECT_EQ(bytes.status, Status::failed);
    EXPECT_FALSE(bytes.note.empty());

    // Both lavaliers, matched like clips from their own files.
    const SyncState& s = run.sync->state();
    ASSERT_EQ(s.recordingInputs.size(), 2u);
    EXPECT_EQ(s.recordingInputs[0], shoot.recorder("Lav").path);
    EXPECT_EQ(s.recordingInputs[1], shoot.recorder("Lav40").path);
    for (const char* name : {"Lav", "Lav40"}) {
        const ClipResult& row = analysed(*run.sync, shoot.recorder(name).path);
        EXPECT_EQ(row.status, Status::matched) << name;
        ASSERT_TRUE(row.matchedLabel) << name;
        const auto start = run.sync->matchedStart(row);
        ASSERT_TRUE(start) << name;
        EXPECT_NEAR(*start, shoot.recorder(name).trueLabel, 0.002) << name;
    }
    EXPECT_EQ(s.analysisResults.size(), 10u);
    EXPECT_FALSE(std::filesystem::exists(s.mixFolder));
}

TEST(SyncRunShoot, ShortTakesOnTheirOwnTimecodeHoldTheirSoundAndLeaveTheClipsAsTheyWere)
{
    // Forty half-second takes of the boom, each on its own BWF timecode, cut
    // from the clock recorder every 1.2 s: each is a master segment of its
    // own, shorter than half of any clip's window.
    const ShootRun& full = fullRun();
    const auto& shoot = test::sharedSessionShoot();
    const test::SessionRecorder& recA = shoot.recorder("RecA");
    const auto clock = WAVFile::open(recA.path);
    const std::vector<float> boom = clock->samples(0, 0, clock->frameCount());
    test::TempDir dir;
    std::vector<SessionMaster> masters = test::sessionMasters(shoot, {"RecA", "RecB", "Lav", "Lav40"}, {"RecA"});
    std::vector<int64_t> references;
    constexpr int kTakes = 40;
    constexpr int64_t kTakeFrames = 24000;
    for (int k = 0; k < kTakes; ++k) {
        const int64_t from = 48000 + k * 57600;
        test::WavDescription d;
        d.frames = kTakeFrames;
        d.sample = [&boom, from](int64_t frame, int) { return double(boom[size_t(from + frame)]); };
        test::BextInfo bext;
        bext.timeReference = uint64_t(*recA.timeReference + from);
        d.bext = bext;
        test::IxmlInfo ixml;
        ixml.timecodeRate = "25/1";
        ixml.timecodeFlag = "NDF";
        d.ixml = ixml;
        const auto path = dir.path() / "Takes" / ("S" + std::to_string(100 + k) + ".WAV");
        std::filesystem::create_directories(path.parent_path());
        test::writeWav(path, d);
        masters.push_back(test::sessionMaster(path));
        references.push_back(*recA.timeReference + from);
    }
    const auto run = test::runShoot(masters, test::sessionCameras(shoot), "Shoot");

    // The index holds each take's own analysis samples (8000 a second), not
    // a transform's worth.
    EXPECT_EQ(run->sync->engine()->index->heldFloats(),
              full.sync->engine()->index->heldFloats() + size_t(kTakes) * size_t(kTakeFrames / 6));

    // No window of a clip can lie half inside a take, so no take weighs
    // against a clip's place: every clip as without the takes, down to the
    // peak-to-rival ratio of its windows' hits.
    EXPECT_EQ(run->result.clips, full.result.clips);
    for (const ClipResult& row : full.sync->state().analysisResults) {
        const ClipResult& same = run->analysed(row.id);
        EXPECT_EQ(same.psr, row.psr) << row.id;
        EXPECT_EQ(same.confidence, row.confidence) << row.id;
    }
    // The other audio as without them, and each take on its own timecode.
    for (const PlacedAudio& item : full.result.audio) {
        const PlacedAudio& same = run->audio(item.url);
        EXPECT_EQ(same.trueStart, item.trueStart) << item.url;
        EXPECT_EQ(same.method, item.method) << item.url;
    }
    for (int k = 0; k < kTakes; ++k) {
        const PlacedAudio& take = run->audio(masters[size_t(4 + k)].url);
        EXPECT_DOUBLE_EQ(take.trueStart, 25.0 * double(references[size_t(k)]) / 48000) << k;
        EXPECT_EQ(take.method, "Its own timecode, to the exact sample (too little shared sound with the other "
                               "masters to check it)")
            << k;
    }
}

TEST(SyncRunShoot, WithoutTimecodeTheLavalierIsTheSoundReference)
{
    const auto& shoot = test::sharedSessionShoot();
    SessionSync sync(StampSettings{}, test::sessionMasters(shoot, {"Lav"}), test::sessionCameras(shoot, {"CamB"}),
                     "Lav only");
    SyncRecorder recorder;
    recorder.attach(sync);
    const SessionResult result = sync.run();
    EXPECT_TRUE(recorder.logged("No audio has timecode: LAV_001.WAV is the sound reference"));
    const SyncState& s = sync.state();
    EXPECT_EQ(s.soundReference, 0u);
    EXPECT_TRUE(s.matchedRecordings.empty());
    EXPECT_EQ(s.engineMasters, std::vector<std::filesystem::path>{shoot.recorder("Lav").path});
    // The clips sit where they are relative to the lavalier's first sample.
    const auto& b1 = shoot.clip("B001.mov");
    const auto& b2 = shoot.clip("B002.mov");
    const ClipResult& r1 = analysed(sync, b1.path);
    const ClipResult& r2 = analysed(sync, b2.path);
    ASSERT_TRUE(r1.matchedLabel && r2.matchedLabel);
    EXPECT_NEAR(*r2.matchedLabel - *r1.matchedLabel, *b2.trueLabel - *b1.trueLabel, 0.045);
    EXPECT_FALSE(std::filesystem::exists(s.mixFolder));

    // The finished timeline runs on the cameras' time of day, which CamB's
    // clock (3 s ahead) gives: the lavalier as the sound reference, the two
    // clips it heard placed by sound, and the one it did not hear by that
    // clock. Each lies where the shoot put it against the lavalier, to the
    // frame; the time of day is the camera's, on the first day whatever
    // the reference recording's file time (now, in any time zone).
    EXPECT_TRUE(recorder.logged("Time of day taken from camera clocks: 2 clip(s) agree with the sound"));
    ASSERT_EQ(result.audio.size(), 1u);
    const PlacedAudio& lav = result.audio[0];
    const double lavTruth = shoot.recorder("Lav").trueLabel;
    EXPECT_EQ(lav.url, shoot.recorder("Lav").path);
    EXPECT_EQ(lav.method, "Sound reference (no timecode)");
    EXPECT_EQ(lav.bin, "Audio - Lav");
    EXPECT_NEAR(lav.trueStart / 25 - (lavTruth + 3), 0, 0.045);
    ASSERT_EQ(result.clips.size(), 3u);
    for (const PlacedClip& clip : result.clips) {
        const auto& truth = shoot.clip(clip.url.filename().string());
        ASSERT_TRUE(clip.recordFrame) << clip.url << ": " << clip.note;
        EXPECT_NEAR(double(*clip.recordFrame) - lav.trueStart, (*truth.trueLabel - lavTruth) * 25, 1.0) << clip.url;
        EXPECT_EQ(clip.track, "CamB") << clip.url;
    }
    EXPECT_EQ(result.clips[0].method, "Waveform");
    EXPECT_EQ(result.clips[1].method, "Waveform");
    EXPECT_EQ(result.clips[2].method, "Own timecode");
    EXPECT_TRUE(result.issues.empty());
    EXPECT_TRUE(result.unplacedAudio.empty());
    EXPECT_EQ(result.startFrame % (25 * 60), 0);
    EXPECT_LE(result.startFrame, lav.recordFrame);
    EXPECT_GT(result.startFrame + 25 * 60, lav.recordFrame);
    EXPECT_EQ(result.endFrame, *result.clips[2].recordFrame + result.clips[2].duration);
}

TEST(SyncRunShoot, CancelFromAnotherThreadDuringTheAnalysisEndsTheRunPromptly)
{
    const auto& shoot = test::sharedSessionShoot();
    SessionSync sync(StampSettings{}, test::sessionMasters(shoot, {"RecA", "RecB", "Lav"}), test::sessionCameras(shoot),
                     "Cancelled");
    using Clock = std::chrono::steady_clock;
    std::atomic<bool> asked{false};
    std::thread owner;
    Clock::time_point cancelledAt;
    sync.onProgress = [&](const std::string& step, double) {
        // The engine's first step: the owner presses Cancel on its own thread.
        if (step == "Matching camera clips" && !asked.exchange(true))
            owner = std::thread([&] {
                cancelledAt = Clock::now();
                sync.cancel();
            });
    };
    bool cancelled = false;
    try {
        sync.run();
    } catch (const SyncCancelled&) {
        cancelled = true;
    }
    const auto ended = Clock::now();
    if (owner.joinable())
        owner.join();
    ASSERT_TRUE(asked);
    EXPECT_TRUE(cancelled);
    EXPECT_TRUE(sync.engine()->cancelled.load());
    EXPECT_LT(std::chrono::duration<double>(ended - cancelledAt).count(), 5.0);
    EXPECT_FALSE(std::filesystem::exists(sync.state().mixFolder));
}

TEST(SyncRunShoot, DamagedAndVanishingInputsAffectOnlyThemselves)
{
    const auto& shoot = test::sharedSessionShoot();
    test::TempDir dir;
    // Audio: an empty file, a folder named like a WAV, a header cut short, a
    // recording whose data stops early, and 65535 channels of next to nothing.
    for (const char* folder : {"Sound/folder.WAV", "Cut", "Wide", "Odd", "Gone"})
        std::filesystem::create_directories(dir / folder);
    test::writeAll(dir / "Sound/empty.WAV", "");
    const std::string lav = test::readAll(shoot.recorder("Lav").path);
    test::writeAll(dir / "Sound/header.WAV", lav.substr(0, 30));
    test::writeAll(dir / "Cut/LAV_CUT.WAV", lav.substr(0, lav.size() / 2 + 1));
    test::WavDescription wide;
    wide.channels = 65535;
    wide.frames = 4;
    wide.bitsPerSample = 16;
    test::writeWav(dir / "Wide/WIDE.WAV", wide);
    auto masters = test::sessionMasters(shoot, {"RecA"});
    for (const char* path :
         {"Sound/folder.WAV", "Sound/empty.WAV", "Sound/header.WAV", "Cut/LAV_CUT.WAV", "Wide/WIDE.WAV"})
        masters.push_back(test::sessionMaster(dir / path));

    // Cameras: one of files that are no media, and a copy of CamB that
    // vanishes once the engine has started.
    test::writeAll(dir / "Odd/notes.mov", "call sheet: day 2");
    test::writeAll(dir / "Odd/photo.mp4", std::string(5000, '\x7f'));
    std::vector<std::filesystem::path> goneClips;
    for (const auto& clip : shoot.cameras[1].clips) {
        std::filesystem::copy_file(clip, dir / "Gone" / clip.filename());
        goneClips.push_back(dir / "Gone" / clip.filename());
    }
    auto cameras = test::sessionCameras(shoot, {"CamA"});
    cameras.push_back(test::sessionCamera("Odd", dir / "Odd", {dir / "Odd/notes.mov", dir / "Odd/photo.mp4"}));
    cameras.push_back(test::sessionCamera("Gone", dir / "Gone", goneClips));

    SessionSync sync(StampSettings{}, masters, cameras, "Damaged");
    SyncRecorder recorder;
    recorder.attach(sync);
    auto keep = sync.onProgress;
    std::atomic<bool> removed{false};
    sync.onProgress = [&](const std::string& step, double f) {
        keep(step, f);
        if (step == "Reading master audio" && !removed.exchange(true))
            std::filesystem::remove_all(dir / "Gone");
    };
    ASSERT_NO_THROW(sync.run());
    EXPECT_TRUE(removed);
    for (const char* name : {"folder.WAV", "empty.WAV", "header.WAV"})
        EXPECT_EQ(recorder.linesStarting(name),
                  std::vector<std::string>{std::string(name) + ": cannot be read, left out"});
    // The half recording is no unreadable file: it is told how much is missing.
    const auto cutLines = recorder.linesStarting("LAV_CUT.WAV");
    ASSERT_EQ(cutLines.size(), 1u);
    EXPECT_EQ(cutLines[0], "LAV_CUT.WAV: cut short, 20.0 s of its 40.0 s of sound are missing; the 20.0 s it holds are "
                           "used");
    EXPECT_TRUE(recorder.logged("2 audio file(s) without timecode in 2 recording(s): LAV_CUT.WAV, WIDE.WAV; placed "
                                "by waveform"));

    // The clips of CamA are matched as before; the others fail on their own.
    EXPECT_EQ(analysed(sync, shoot.clip("A001.mov").path).status, Status::matched);
    for (const auto& url : {dir / "Odd/notes.mov", dir / "Odd/photo.mp4"})
        EXPECT_EQ(analysed(sync, url).status, Status::failed) << url;
    for (const auto& url : goneClips)
        EXPECT_NE(analysed(sync, url).status, Status::matched) << url;
    // The half recording is still found where it lies.
    const ClipResult& cut = analysed(sync, dir / "Cut/LAV_CUT.WAV");
    EXPECT_EQ(cut.status, Status::matched) << cut.note;
    EXPECT_FALSE(std::filesystem::exists(sync.state().mixFolder));
}

TEST(SyncRunShoot, AMasterCutShortIsReadAsFarAsItGoesWithAWarning)
{
    // The clock recorder's file cut off after about 35 of its 50 s (a copy
    // interrupted): its data chunk still says 50 s.
    const auto& shoot = test::sharedSessionShoot();
    test::TempDir dir;
    std::filesystem::create_directories(dir / "RecA");
    const std::string whole = test::readAll(shoot.recorder("RecA").path);
    test::writeAll(dir / "RecA/T001.WAV", whole.substr(0, whole.size() * 7 / 10));
    const auto cut = WAVFile::open(dir / "RecA/T001.WAV");
    ASSERT_LT(cut->frameCount(), cut->declaredFrameCount());

    auto run = test::runShoot({test::sessionMaster(dir / "RecA/T001.WAV")}, test::sessionCameras(shoot, {"CamA"}),
                              "Cut");
    const auto warning = run->recorder.linesStarting("T001.WAV: ");
    ASSERT_EQ(warning.size(), 1u);
    EXPECT_EQ(warning[0], "T001.WAV: cut short, " + formatDuration(50 - cut->duration()) +
                              " of its 50.0 s of sound are missing; the " + formatDuration(cut->duration()) +
                              " it holds are used");
    EXPECT_NEAR(cut->duration(), 35, 0.5);
    // The clips in what is left are found where the shoot put them.
    for (const char* name : {"A001.mov", "A002.mov"}) {
        const auto& truth = shoot.clip(name);
        const PlacedClip* clip = nullptr;
        for (const auto& c : run->result.clips)
            if (c.url == truth.path)
                clip = &c;
        ASSERT_TRUE(clip) << name;
        EXPECT_EQ(clip->method, "Waveform") << name << ": " << clip->note;
        ASSERT_TRUE(clip->exact) << name;
        EXPECT_NEAR(*clip->exact, *truth.trueLabel * 25, 0.5) << name;
    }
    ASSERT_FALSE(run->result.audio.empty());
    EXPECT_NEAR(run->result.audio[0].mediaDuration, cut->duration() * 25, 1e-6);
}

} // namespace
} // namespace kn
