#include "session/sync/ChunkReader.h"

#include <atomic>
#include <chrono>
#include <cmath>
#include <latch>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>

#include <gtest/gtest.h>
#include <tbb/parallel_for.h>
#include <tbb/task_arena.h>

#include "SyntheticSound.h"
#include "core/matching/LocalSearch.h"
#include "session/sync/FileWindowReader.h"
#include "session/sync/OffsetMeasure.h"
#include "support/Process.h"
#include "support/TempDir.h"
#include "support/WavWriter.h"

namespace kn {
namespace {

using CameraAudio::ChannelSound;
using CameraAudio::Source;

// A stand-in for the camera-sound decoder: sample i of the file (at 48 kHz)
// has the value i, the file lasts `length` seconds, and every call is noted.
struct CountingDecoder {
    struct Call {
        double start, duration;
    };
    double length = 600;
    double rate = 48000;
    double lateBy = 0; // the decoder starts this much after the asked start
    std::chrono::milliseconds delay{0};
    int failures = 0;  // the first calls that throw

    std::mutex mutex;
    std::vector<Call> calls;

    ChannelSound decode(double start, double duration)
    {
        {
            std::lock_guard lock(mutex);
            calls.push_back({start, duration});
            if (failures > 0) {
                --failures;
                throw std::runtime_error("decoder failed");
            }
        }
        std::this_thread::sleep_for(delay);
        ChannelSound sound;
        sound.rate = rate;
        sound.start = start + lateBy;
        const auto first = std::llround(sound.start * rate);
        const auto end = std::min(std::llround((start + duration) * rate), std::llround(length * rate));
        for (auto i = first; i < end; ++i)
            sound.samples.push_back(static_cast<float>(i));
        return sound;
    }

    ChunkReader::Decoder decoder()
    {
        return [this](double start, double duration) { return decode(start, duration); };
    }

    size_t count()
    {
        std::lock_guard lock(mutex);
        return calls.size();
    }
};

TEST(ChunkReaderIndex, ChunksStartAtTwentySecondBoundariesAndLongRequestsGoDirect)
{
    struct Case {
        double v0, t, d;
        double loadStart, loadDuration;
    } cases[] = {
        {0, 19.5, 2, 0, 23.1},         // chunk 0, read from the file's start
        {0, 39.9, 2, 19.95, 23.1},     // chunk 1
        {0, 40.0, 2, 39.95, 23.1},     // chunk 2
        {0, 57.9, 2.5, 39.95, 23.1},   // still inside chunk 2's 23.1 s
        {0, 10, 3, 0, 23.1},           // 3 s still comes from a chunk
        {0, 10, 3.01, 9.95, 3.11},     // longer: direct, 0.05 s of margin each side
        {0, 0.02, 3.5, 0, 3.6},        // direct, from the file's start
        {7.5, 15, 2, 19.95, 23.1},     // the clip's picture starts 7.5 s into its sound
        {0.5, 119.6, 2, 119.95, 23.1}, // t + v0 = 120.1: chunk 6
    };
    for (const Case& c : cases) {
        CountingDecoder fake;
        ChunkReader reader("/x.mov", {0, 0}, c.v0, fake.decoder());
        auto window = reader.read(c.t, c.d);
        ASSERT_TRUE(window) << c.t << " + " << c.d;
        ASSERT_EQ(fake.calls.size(), 1u);
        EXPECT_NEAR(fake.calls[0].start, c.loadStart, 1e-9) << c.t;
        EXPECT_NEAR(fake.calls[0].duration, c.loadDuration, 1e-9) << c.t;
        ASSERT_EQ(window->size(), static_cast<size_t>(48000 * c.d)) << c.t;
        const double first = std::round((c.t + c.v0) * 48000);
        EXPECT_EQ(window->front(), first) << c.t;
        EXPECT_EQ(window->back(), first + double(window->size()) - 1) << c.t;
        EXPECT_EQ(reader.cachedChunks().size(), c.d > 3 ? 0u : 1u) << "long requests bypass the cache";
    }
}

TEST(ChunkReaderIndex, WindowsOfOneChunkAreCutFromOneDecode)
{
    CountingDecoder fake;
    ChunkReader reader("/x.mov", {0, 0}, 0, fake.decoder());
    for (double t : {20.0, 25.5, 37.2, 39.99, 21.0})
        ASSERT_TRUE(reader.read(t, 2)) << t;
    EXPECT_EQ(fake.count(), 1u);
    EXPECT_EQ(reader.cachedChunks(), (std::vector<int64_t>{1}));
}

TEST(ChunkReaderIndex, RequestsOutsideTheDecodedSoundGiveNothing)
{
    struct Case {
        const char* what;
        double t, d;
        double length = 600;
        double lateBy = 0;
    } cases[] = {
        {"before the file", -0.5, 2},
        {"past the file's end", 29, 2, 30},
        {"before the first decoded sample", 20.01, 2, 600, 0.1},
    };
    for (const Case& c : cases) {
        CountingDecoder fake;
        fake.length = c.length;
        fake.lateBy = c.lateBy;
        ChunkReader reader("/x.mov", {0, 0}, 0, fake.decoder());
        EXPECT_FALSE(reader.read(c.t, c.d)) << c.what;
    }
    // The controls: the same readers just inside.
    CountingDecoder fake;
    fake.length = 30;
    ChunkReader reader("/x.mov", {0, 0}, 0, fake.decoder());
    EXPECT_TRUE(reader.read(0, 2));
    EXPECT_TRUE(reader.read(27.9, 2));
}

TEST(ChunkReaderCache, KeepsTheTwentyFourChunksLoadedLast)
{
    CountingDecoder fake;
    ChunkReader reader("/x.mov", {0, 0}, 0, fake.decoder());
    std::vector<int64_t> expected;
    for (int k = 0; k < 24; ++k) {
        ASSERT_TRUE(reader.read(20.0 * k + 5, 2));
        expected.push_back(k);
    }
    EXPECT_EQ(reader.cachedChunks(), expected);
    ASSERT_TRUE(reader.read(5, 2)); // chunk 0 again, from the cache
    EXPECT_EQ(fake.count(), 24u);

    // The 25th drops chunk 0 though it was just used: first loaded, first out.
    ASSERT_TRUE(reader.read(20.0 * 24 + 5, 2));
    expected.erase(expected.begin());
    expected.push_back(24);
    EXPECT_EQ(reader.cachedChunks(), expected);
    EXPECT_EQ(fake.count(), 25u);

    ASSERT_TRUE(reader.read(5, 2)); // loaded again, dropping chunk 1
    EXPECT_EQ(fake.count(), 26u);
    expected.erase(expected.begin());
    expected.push_back(0);
    EXPECT_EQ(reader.cachedChunks(), expected);
}

TEST(ChunkReaderCache, AFailedLoadIsTriedAgainByTheNextRequest)
{
    CountingDecoder fake;
    fake.failures = 1;
    ChunkReader reader("/x.mov", {0, 0}, 0, fake.decoder());
    EXPECT_FALSE(reader.read(5, 2));
    EXPECT_TRUE(reader.cachedChunks().empty());
    auto window = reader.read(5, 2);
    ASSERT_TRUE(window);
    EXPECT_EQ(window->front(), 5 * 48000);
    EXPECT_EQ(fake.count(), 2u);
}

TEST(ChunkReaderCache, SoundAtAnotherRateGivesNothingAndIsDecodedOnce)
{
    for (double rate : {44100.0, 47999.0, 96000.0}) {
        CountingDecoder fake;
        fake.rate = rate;
        ChunkReader reader("/x.mov", {0, 0}, 0, fake.decoder());
        EXPECT_FALSE(reader.isOtherRate()) << rate;
        EXPECT_FALSE(reader.read(5, 2)) << rate;
        EXPECT_TRUE(reader.isOtherRate()) << rate;
        // Neither the same chunk, another one, a long request nor a load
        // decodes again: the file's rate is known.
        EXPECT_FALSE(reader.read(5, 2)) << rate;
        EXPECT_FALSE(reader.read(45, 2)) << rate;
        EXPECT_FALSE(reader.read(5, 4)) << rate;
        EXPECT_FALSE(reader.load(0, 1)) << rate;
        EXPECT_TRUE(reader.cachedChunks().empty()) << rate;
        EXPECT_EQ(fake.count(), 1u) << rate;
    }
    // At 48 kHz nothing is held back.
    CountingDecoder fake;
    ChunkReader reader("/x.mov", {0, 0}, 0, fake.decoder());
    EXPECT_TRUE(reader.read(5, 2));
    EXPECT_TRUE(reader.read(45, 2));
    EXPECT_FALSE(reader.isOtherRate());
    EXPECT_EQ(fake.count(), 2u);
}

TEST(ChunkReaderThreads, SixteenReadersOfOneEmptyChunkCauseOneLoad)
{
    CountingDecoder fake;
    fake.delay = std::chrono::milliseconds(200);
    ChunkReader reader("/x.mov", {0, 0}, 0, fake.decoder());
    std::vector<std::optional<std::vector<float>>> windows(16);
    std::latch start(16);
    std::vector<std::thread> threads;
    for (size_t i = 0; i < windows.size(); ++i)
        threads.emplace_back([&, i] {
            start.arrive_and_wait();
            windows[i] = reader.read(31.25, 2);
        });
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(fake.count(), 1u);
    ASSERT_TRUE(windows[0]);
    EXPECT_EQ(windows[0]->front(), 31.25 * 48000);
    for (const auto& window : windows)
        EXPECT_EQ(window, windows[0]);
}

TEST(ChunkReaderThreads, ReadersOfManyChunksAtAnotherRateCauseOneDecode)
{
    // Sixteen windows in sixteen chunks at once, as the refinement asks: the
    // first decode finds 44.1 kHz and no other chunk is decoded after it.
    CountingDecoder fake;
    fake.rate = 44100;
    fake.delay = std::chrono::milliseconds(50);
    ChunkReader reader("/x.mov", {0, 0}, 0, fake.decoder());
    std::atomic<int> got{0};
    std::latch start(16);
    std::vector<std::thread> threads;
    for (int i = 0; i < 16; ++i)
        threads.emplace_back([&, i] {
            start.arrive_and_wait();
            if (reader.read(20.0 * i + 1, 2))
                ++got;
        });
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(fake.count(), 1u);
    EXPECT_EQ(got.load(), 0);
    EXPECT_TRUE(reader.isOtherRate());
}

TEST(ChunkReaderThreads, WaitersOfAFailedLoadWakeAndOneOfThemLoadsAgain)
{
    CountingDecoder fake;
    fake.failures = 1;
    fake.delay = std::chrono::milliseconds(100);
    ChunkReader reader("/x.mov", {0, 0}, 0, fake.decoder());
    std::atomic<int> got{0};
    std::latch start(8);
    std::vector<std::thread> threads;
    for (int i = 0; i < 8; ++i)
        threads.emplace_back([&] {
            start.arrive_and_wait();
            if (reader.read(3, 2))
                ++got;
        });
    for (auto& thread : threads)
        thread.join();
    // The failed load answers only its own caller; one waiter loads again
    // and the rest are served from that load.
    EXPECT_EQ(fake.count(), 2u);
    EXPECT_GE(got.load(), 7);
}

TEST(ChunkReaderThreads, ADecoderThatFansOutNeverRunsAWindowThatWaitsOnIt)
{
    // A decoder that itself runs a parallel loop. Were its loop to wait on a
    // thread of the windows' loop, that thread could take up another window of
    // the chunk it is decoding and wait for itself for ever.
    std::atomic<int> decodes{0};
    ChunkReader::Decoder decoder = [&](double start, double duration) {
        ++decodes;
        ChannelSound sound;
        sound.rate = 48000;
        sound.start = start;
        sound.samples.resize(static_cast<size_t>(duration * 48000));
        const size_t blocks = 64, size = sound.samples.size() / blocks + 1;
        tbb::parallel_for(size_t(0), blocks, [&](size_t b) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            for (size_t i = b * size; i < std::min(sound.samples.size(), (b + 1) * size); ++i)
                sound.samples[i] = static_cast<float>(std::llround(start * 48000) + int64_t(i));
        });
        return sound;
    };
    ChunkReader reader("/x.mov", {0, 0}, 0, decoder);
    // Many windows to each of six chunks, taken in an order that spreads
    // every chunk over all threads.
    std::vector<double> times;
    for (int i = 0; i < 600; ++i)
        times.push_back(20.0 * (i % 6) + 0.03 * (i / 6));
    std::vector<std::optional<std::vector<float>>> windows(times.size());
    tbb::task_arena arena(4);
    arena.execute([&] {
        tbb::parallel_for(size_t(0), windows.size(), [&](size_t i) { windows[i] = reader.read(times[i], 2); });
    });
    for (size_t i = 0; i < windows.size(); ++i) {
        ASSERT_TRUE(windows[i]) << i;
        EXPECT_EQ(windows[i]->front(), std::round(times[i] * 48000)) << i;
    }
    EXPECT_EQ(decodes.load(), 6);
}

// Real camera files made by ffmpeg from one noisy 48-kHz recording: PCM in
// MOV, AAC in MP4, and AAC at 44.1 kHz. Each is made when a test first needs
// it and kept for the rest of the program.
class ChunkReaderFiles : public ::testing::Test {
protected:
    static constexpr double kSeconds = 65;

    static void TearDownTestSuite()
    {
        delete dir_;
        dir_ = nullptr;
    }

    static std::filesystem::path file(const std::string& name)
    {
        if (!dir_)
            dir_ = new test::TempDir;
        const auto path = dir_->path() / name;
        if (std::filesystem::exists(path))
            return path;
        if (name == "sound.wav") {
            test::WavDescription wav;
            wav.sampleRate = 48000;
            wav.bitsPerSample = 16;
            wav.frames = static_cast<int64_t>(kSeconds * 48000);
            wav.sample = [](int64_t i, int) { return double(test::masterSample(i + 480000, 3)); };
            test::writeWav(path, wav);
            return path;
        }
        std::vector<std::string> audio;
        if (name == "pcm.mov")
            audio = {"-c:a", "pcm_s16le"};
        else if (name == "aac.mp4")
            audio = {"-c:a", "aac", "-b:a", "256k"};
        else if (name == "aac44.mp4")
            audio = {"-c:a", "aac", "-ar", "44100", "-t", "3"};
        else
            return path; // a file that is not there
        std::vector<std::string> args{"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i",
                                      "testsrc=size=32x32:rate=5:d=" + std::to_string(kSeconds), "-i",
                                      file("sound.wav").string(), "-map", "0:v", "-map", "1:a", "-c:v",
                                      "libx264", "-preset", "ultrafast"};
        args.insert(args.end(), audio.begin(), audio.end());
        args.push_back(path.string());
        test::runOrFail(args);
        return path;
    }

    static test::TempDir* dir_;
};

test::TempDir* ChunkReaderFiles::dir_ = nullptr;

TEST_F(ChunkReaderFiles, EqualsADirectReadSampleForSampleInsideAParallelLoop)
{
    for (double v0 : {0.0, 1.25}) {
        ChunkReader reader(file("pcm.mov"), {0, 0}, v0);
        // Times on the sample grid all over the clip, several in each chunk,
        // read by a few threads at once so they crowd into the same chunks.
        std::vector<double> times;
        for (int i = 0; i < 48; ++i)
            times.push_back(std::fmod(i * 7.31, kSeconds - v0 - 3.5));
        times.push_back(kSeconds - v0 - 3.2); // a long one near the end, read directly
        std::vector<std::optional<std::vector<float>>> windows(times.size());
        tbb::task_arena arena(3);
        arena.execute([&] {
            tbb::parallel_for(size_t(0), times.size(), [&](size_t i) {
                windows[i] = reader.read(times[i], i + 1 == times.size() ? 3.1 : 2);
            });
        });
        for (size_t i = 0; i < times.size(); ++i) {
            ASSERT_TRUE(windows[i]) << times[i];
            const double c = times[i] + v0;
            auto direct = CameraAudio::read(file("pcm.mov"), {0, 0}, c, double(windows[i]->size()) / 48000);
            ASSERT_NEAR(direct.start, c, 0.5 / 48000) << times[i];
            ASSERT_GE(direct.samples.size(), windows[i]->size());
            direct.samples.resize(windows[i]->size());
            EXPECT_EQ(*windows[i], direct.samples) << "t = " << times[i] << ", v0 = " << v0;
        }
        std::set<int64_t> chunks;
        for (size_t i = 0; i + 1 < times.size(); ++i)
            chunks.insert(static_cast<int64_t>(std::floor((times[i] + v0) / 20)));
        EXPECT_EQ(reader.cachedChunks().size(), chunks.size());
        EXPECT_GE(chunks.size(), 3u);
    }
}

TEST_F(ChunkReaderFiles, AACFromTheSameSoundLinesUpWithNoLag)
{
    ChunkReader aac(file("aac.mp4"), {0, 0}, 0);
    auto master = WAVFile::open(file("sound.wav"));
    for (double t : {0.5, 19.0, 33.3, 61.0}) {
        auto window = aac.read(t, 2);
        ASSERT_TRUE(window) << t;
        auto around = master->samples(0, std::llround((t - 0.15) * 48000), 110400);
        auto found = LocalSearch::search(*window, around, 7200, 0.13, 48000);
        ASSERT_TRUE(found) << t;
        EXPECT_NEAR(found->position, 7200, 0.1) << t;
        EXPECT_GT(found->r, 0.9) << t;
    }
}

TEST_F(ChunkReaderFiles, CameraSoundAt44kGivesNothing)
{
    ChunkReader reader(file("aac44.mp4"), {0, 0}, 0);
    EXPECT_FALSE(reader.read(1, 2));
    EXPECT_FALSE(reader.read(1, 5));
    EXPECT_TRUE(reader.cachedChunks().empty());
}

TEST_F(ChunkReaderFiles, AMissingFileOrTrackGivesNothing)
{
    EXPECT_FALSE(ChunkReader(file("none.mov"), {0, 0}, 0).read(1, 2));
    EXPECT_FALSE(ChunkReader(file("pcm.mov"), {1, 0}, 0).read(1, 2));
    EXPECT_FALSE(ChunkReader(file("pcm.mov"), {0, 1}, 0).read(1, 2));
}

TEST_F(ChunkReaderFiles, TheRefinementReadsCameraSoundThroughTheChunks)
{
    // The AAC clip's sound placed 12 ms early against its own recording: the
    // refinement, its windows decoding chunks in a parallel loop of two
    // threads, finds the 12 ms.
    ChunkReader aac(file("aac.mp4"), {0, 0}, 0);
    FileWindowReader sound{WAVFile::open(file("sound.wav")), {0}, 48000};
    const double s0 = 200;
    OffsetMeasure::Reader item = [&](double t, double d) { return aac.read(t, d); };
    OffsetMeasure::Reader master = [&](double t, double d) { return sound.readFileWindow(t - (s0 + 0.012), d, 48000); };
    std::optional<OffsetMeasure::Result> result;
    tbb::task_arena arena(2);
    arena.execute([&] { result = OffsetMeasure::refine("A", item, master, kSeconds, s0); });
    ASSERT_TRUE(result);
    EXPECT_NEAR(result->offset, 0.012, 0.00005);
    EXPECT_EQ(result->pieces.size(), 1u);
    EXPECT_EQ(result->windows, 31);
}

} // namespace
} // namespace kn
