// The sync run's hand-over to the sample-accurate pass: its flag, its
// callbacks and its camera-sound reader reach the pass.

#include <atomic>
#include <mutex>

#include <gtest/gtest.h>

#include "SyntheticSound.h"
#include "core/audio/WAVFile.h"
#include "session/sync/SessionSync.h"
#include "support/TempDir.h"
#include "support/WavWriter.h"

namespace kn {
namespace {

// Runs the sample-accurate pass of a SessionSync by itself, on one clock item and one camera item
// built by hand. The fixture writes a 40 s noise WAV once for the suite, then gives each test a
// fresh sync whose log, progress and camera-sound hooks record what reaches them. One test lets
// the pass correct a camera placed 12 ms early; the other cancels first and expects the items back
// untouched.
constexpr double kFps = 25;

class SyncHandOver : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        dir_ = new test::TempDir;
        test::WavDescription wav;
        wav.sampleRate = 48000;
        wav.bitsPerSample = 16;
        wav.frames = 40 * 48000;
        wav.sample = [](int64_t i, int) { return double(test::masterSample(i, 6)); };
        test::writeWav(dir_->path() / "clock.wav", wav);
    }
    static void TearDownTestSuite()
    {
        delete dir_;
        dir_ = nullptr;
    }

    void SetUp() override
    {
        clock_ = WAVFile::open(dir_->path() / "clock.wav");
        sync_ = std::make_unique<SessionSync>(StampSettings{}, std::vector<SessionMaster>{},
                                              std::vector<SessionCamera>{}, "Hand-over");
        // The hooks may run off the test's thread, so both vectors are filled under mutex_ and
        // reads_ is atomic. The tests look at them once sampleAccurate has returned.
        sync_->onLog = [this](const std::string& line) {
            std::lock_guard lock(mutex_);
            log_.push_back(line);
        };
        sync_->onProgress = [this](const std::string& step, double fraction) {
            std::lock_guard lock(mutex_);
            progress_.emplace_back(step, fraction);
        };
        // The camera heard the clock's sound from its second 5 on.
        sync_->seams.cameraSound.read = [this](const std::filesystem::path&, const CameraAudio::Source&,
                                               double start, double duration) {
            ++reads_;
            CameraAudio::ChannelSound sound;
            sound.rate = 48000;
            sound.start = start;
            // Second 0 of the camera is second 5 of the WAV: a request for 2 s from second 10 gets
            // samples 720000 to 815999. The path is ignored, as the fixture writes no A001.mov.
            sound.samples = clock_->samples(0, std::llround((start + 5) * 48000), std::llround(duration * 48000));
            return sound;
        };
        clockItem_.trackName = "Boom";
        clockItem_.url = clock_->url();
        clockItem_.channels = {0};
        clockItem_.trueStart = 100 * kFps;
        clockItem_.recordFrame = 2500;
        clockItem_.mediaDuration = 40 * kFps;
        camera_.trackName = "A audio";
        camera_.url = dir_->path() / "A001.mov";
        camera_.channels = {0};
        camera_.sources = {{0, 0}};
        camera_.camera = 0;
        // The clock item starts at 100 s, so the camera's sound truly begins at 105 s. It is
        // placed at 104.988 s, frame 2624.7, which recordFrame rounds to 2625.
        camera_.trueStart = (105 - 0.012) * kFps; // 12 ms early
        camera_.recordFrame = std::llround(camera_.trueStart);
        camera_.mediaDuration = 30 * kFps;
    }

    static test::TempDir* dir_;
    std::shared_ptr<const WAVFile> clock_;
    std::unique_ptr<SessionSync> sync_;
    std::mutex mutex_;
    std::vector<std::string> log_;
    std::vector<std::pair<std::string, double>> progress_;
    std::atomic<int> reads_{0};
    PlacedAudio clockItem_, camera_;
};

test::TempDir* SyncHandOver::dir_ = nullptr;

TEST_F(SyncHandOver, TheRunsCallbacksAndCameraSoundReachThePass)
{
    auto out = sync_->sampleAccurate({clockItem_, camera_}, {clock_->url()}, {}, kFps);
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out[0], clockItem_);
    // A shift of 0.3 frame is 12 ms at 25 fps; the tolerance of 0.05 ms is about 2.4 samples at 48
    // kHz.
    EXPECT_NEAR((out[1].trueStart - camera_.trueStart) / kFps, 0.012, 0.00005) << out[1].note;
    EXPECT_GT(reads_.load(), 0);
    // The clock item is not counted as a step, hence "1 of 1" for two items.
    EXPECT_EQ(progress_, (std::vector<std::pair<std::string, double>>{{"Sample-accurate 1 of 1: A001.mov", 0.95}}));
    ASSERT_EQ(log_.size(), 1u);
    EXPECT_EQ(log_[0], "A audio (A001.mov): " + out[1].note);
}

TEST_F(SyncHandOver, ACancelledRunChangesNothing)
{
    sync_->cancel();
    const std::vector<PlacedAudio> audio{clockItem_, camera_};
    EXPECT_EQ(sync_->sampleAccurate(audio, {clock_->url()}, {}, kFps), audio);
    EXPECT_EQ(reads_.load(), 0);
    EXPECT_TRUE(progress_.empty());
    EXPECT_TRUE(log_.empty());
}

} // namespace
} // namespace kn
