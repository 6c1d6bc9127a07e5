// The pass with the real measurement on a small generated shoot: a clock
// recorder, a lavalier whose clock runs 40 ppm fast (made by sox), a camera
// clip with AAC sound cut from the recording (made by ffmpeg) and a 96-kHz
// polyphonic file. (A 44.1-kHz clock is skipped before anything is read; the
// pass's own tests cover it.)

#include <cmath>

#include <gtest/gtest.h>

#include "SyntheticSound.h"
#include "core/audio/WAVFile.h"
#include "session/sync/SampleAccuratePass.h"
#include "support/Process.h"
#include "support/TempDir.h"
#include "support/WavWriter.h"

namespace kn {
namespace {

constexpr double kFps = 25;
constexpr double kClock = 1000;     // clock seconds at the recorders' first sample
constexpr double kSeconds = 330;    // the clock recording
constexpr double kClipFrom = 100;   // the camera clip's sound: recording seconds ...
constexpr double kClipSeconds = 60; // ... and its length

class SampleAccurateShoot : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        dir_ = new test::TempDir;
        for (const char* folder : {"Sound", "Lav", "A", "Poly"})
            std::filesystem::create_directories(dir_->path() / folder);
        auto wav = [](const std::filesystem::path& path, int64_t rate, int channels, double seconds,
                      int64_t firstFrame) {
            test::WavDescription d;
            d.sampleRate = rate;
            d.channels = channels;
            d.bitsPerSample = 16;
            d.frames = static_cast<int64_t>(seconds * double(rate));
            d.sample = [firstFrame](int64_t i, int) { return double(test::masterSample(i + firstFrame, 4)); };
            test::writeWav(path, d);
        };
        wav(file("Sound/clock.wav"), 48000, 1, kSeconds, 0);
        // The lavalier heard the same sound through its own microphone and
        // recorder, whose clock runs 40 ppm fast: its file is 40 ppm short.
        test::runOrFail({"sox", file("Sound/clock.wav").string(), file("Lav/lav.wav").string(), "speed", "1.00004",
                         "highpass", "120", "lowpass", "9000", "gain", "-3"});
        wav(file("A/clip.wav"), 48000, 1, kClipSeconds, static_cast<int64_t>(kClipFrom * 48000));
        test::runOrFail({"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i",
                         "testsrc=size=32x32:rate=25:d=" + std::to_string(kClipSeconds), "-i",
                         file("A/clip.wav").string(), "-map", "0:v", "-map", "1:a", "-c:v", "libx264", "-preset",
                         "ultrafast", "-c:a", "aac", "-b:a", "192k", file("A/A001.mp4").string()});
        wav(file("Poly/poly96.wav"), 96000, 8, 2, 0);
    }
    static void TearDownTestSuite()
    {
        delete dir_;
        dir_ = nullptr;
    }
    static std::filesystem::path file(const std::string& name) { return dir_->path() / name; }

    static PlacedAudio item(const std::string& name, std::string track, double clockSeconds)
    {
        PlacedAudio a;
        a.trackName = std::move(track);
        a.url = file(name);
        a.channels = {0};
        a.trueStart = clockSeconds * kFps;
        a.recordFrame = std::llround(a.trueStart);
        if (name.ends_with(".wav")) {
            auto wav = WAVFile::open(a.url);
            a.mediaDuration = kFps * wav->duration();
        }
        return a;
    }

    SampleAccuratePass pass()
    {
        SampleAccuratePass p;
        p.fps = kFps;
        p.clockFiles = {file("Sound/clock.wav")};
        p.onLog = [this](const std::string& line) { log_.push_back(line); };
        p.onProgress = [this](const std::string& text, double) { progress_.push_back(text); };
        return p;
    }

    static test::TempDir* dir_;
    std::vector<std::string> log_, progress_;
};

test::TempDir* SampleAccurateShoot::dir_ = nullptr;

TEST_F(SampleAccurateShoot, RefinesTheLavalierAndTheCameraAndLeavesTheClock)
{
    PlacedAudio clock = item("Sound/clock.wav", "Boom", kClock);
    clock.method = "Master audio (its own timecode)";
    PlacedAudio lav = item("Lav/lav.wav", "Lav", kClock);
    // The camera's sound placed 12 ms (0.3 frames) early.
    PlacedAudio camera = item("A/A001.mp4", "A audio", kClock + kClipFrom - 0.012);
    camera.mediaDuration = kClipSeconds * kFps;
    camera.sources = {{0, 0}};
    camera.camera = 0;
    camera.method = "Camera sound (Waveform)";
    std::vector<PlacedAudio> audio{clock, lav, camera};
    for (int c = 0; c < 5; ++c) {
        PlacedAudio poly = item("Poly/poly96.wav", "Poly " + std::to_string(c + 1), kClock);
        poly.channels = {c};
        audio.push_back(poly);
    }
    SampleAccuratePass p = pass();
    p.clipResults.emplace(camera.url, ClipResult(camera.url));

    const auto out = p.run(audio);
    ASSERT_EQ(out.size(), audio.size());

    // The clock recorder: unchanged, no remark.
    EXPECT_EQ(out[0], clock);

    // The lavalier: one piece with the drift, consistent with its own formulas.
    const PlacedAudio& l = out[1];
    ASSERT_TRUE(l.speed) << l.note;
    const double drift = 100 / *l.speed - 1;
    EXPECT_GE(drift, 39.5e-6) << l.note;
    EXPECT_LE(drift, 40.5e-6) << l.note;
    EXPECT_NE(l.note.find(", clock +40.0 ppm (speed 99.99600%); loud moments within 1 ms: "), std::string::npos)
        << l.note;
    EXPECT_EQ(l.id, lav.id);
    EXPECT_EQ(l.piece, 0);
    ASSERT_TRUE(l.content && l.cutOut && l.srcIn);
    EXPECT_EQ(l.trueStart, *l.content);
    EXPECT_NEAR(*l.content, lav.trueStart, kFps * 0.0002); // the lavalier starts with the recording
    EXPECT_DOUBLE_EQ(*l.cutOut, *l.content + kFps * (1 + drift) * (lav.mediaDuration / kFps));
    EXPECT_NEAR(*l.cutOut, kFps * (kClock + kSeconds), kFps * 0.0003); // it ends where the recording ends
    EXPECT_EQ(*l.srcIn, 0);
    EXPECT_EQ(l.recordFrame, std::llround(l.trueStart));
    EXPECT_EQ(l.note.find("cut"), std::string::npos) << l.note;

    // The camera sound: moved by +12.00 ms, no drift, one piece.
    const PlacedAudio& a = out[2];
    EXPECT_NEAR((a.trueStart - camera.trueStart) / kFps, 0.012, 0.00005) << a.note;
    EXPECT_EQ(a.note.rfind("Sample-accurate: +12.00 ms; loud moments within 1 ms: ", 0), 0u) << a.note;
    EXPECT_FALSE(a.content || a.cutOut || a.srcIn || a.speed);
    EXPECT_EQ(a.recordFrame, std::llround(a.trueStart));

    // The 96-kHz file: every item left as placed, told why, measured once.
    for (size_t i = 3; i < out.size(); ++i) {
        PlacedAudio expected = audio[i];
        expected.note = "Sample-accurate: only 48 kHz files, left as placed";
        EXPECT_EQ(out[i], expected);
    }

    EXPECT_EQ(progress_, (std::vector<std::string>{"Sample-accurate 1 of 3: lav.wav",
                                                   "Sample-accurate 2 of 3: A001.mp4",
                                                   "Sample-accurate 3 of 3: poly96.wav"}));
    ASSERT_EQ(log_.size(), 2u);
    EXPECT_EQ(log_[0], "Lav (lav.wav): " + l.note);
    EXPECT_EQ(log_[1], "A audio (A001.mp4): " + a.note);
}

} // namespace
} // namespace kn
