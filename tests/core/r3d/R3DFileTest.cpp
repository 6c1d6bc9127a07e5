// R3DFile through the real bridge and loading path, over the stand-in SDK
// library built beside these tests.
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <dlfcn.h>

#include <gtest/gtest.h>

#include "FakeR3DData.h"
#include "core/StampError.h"
#include "core/io/FileTimes.h"
#include "core/r3d/R3DFile.h"
#include "support/Process.h"
#include "support/TempDir.h"

using kn::FrameRate;
using kn::R3DFile;
using kn::StampError;
using kn::Timecode;
namespace fs = std::filesystem;

namespace {

// Before anything asks for the library, as a user would set it.
const bool kLibrarySet = (::setenv("QV_R3DSDK_LIB", KN_FAKE_R3DSDK_DIR, 1), true);

// Returns a copy of the counters, which belong to the library and run for the whole test process.
// Apart from peaks and totals that must hold process-wide, tests therefore take a value before and
// after a step and compare the difference.
FakeR3DStats stats()
{
    // The bridge has loaded the library already; this only finds it again.
    static FakeR3DStatsFn fn = [] {
        // Asking for the SDK first makes the bridge load the library, which the lookup below
        // depends on.
        EXPECT_TRUE(R3DFile::sdkAvailable());
        // RTLD_NOLOAD yields a handle only if the library is already in the process. Without it
        // this call would load the library itself and hide a bridge that never did.
        void* handle = ::dlopen(KN_FAKE_R3DSDK_DIR "/REDR3D.so", RTLD_NOW | RTLD_NOLOAD);
        EXPECT_NE(handle, nullptr) << "the bridge did not load the library";
        return handle ? reinterpret_cast<FakeR3DStatsFn>(::dlsym(handle, "knFakeR3DStats")) : nullptr;
    }();
    // Stays all zeros when the lookup failed, so callers get failed expectations rather than a
    // call through a null pointer.
    FakeR3DStats s{};
    if (fn)
        fn(&s);
    return s;
}

// The conversion to float rounds first, to 24 significant bits; multiplying by 2^-31 is then
// exact. 2147483647 becomes 2147483648.0f and so 1.0f. Tests can therefore compare samples for
// equality, without a tolerance.
float scaled(int32_t v) { return static_cast<float>(v) * (1.0f / 2147483648.0f); }

// Turns a StampError into its text so that one EXPECT_EQ covers both outcomes. Other exception
// types pass through and fail the test.
std::string message(const std::function<void()>& f)
{
    try {
        f();
    } catch (const StampError& e) {
        return e.message();
    }
    return "(no error)";
}

class R3DClips : public ::testing::Test {
protected:
    fs::path clip(const std::string& name, const std::string& text)
    {
        fs::path p = dir / name;
        fs::create_directories(p.parent_path());
        kn::test::writeAll(p, text);
        return p;
    }
    // A stereo 23.976 clip with 200,000 sample frames at 48 kHz.
    fs::path standard(const std::string& name = "A001_C001.R3D", const std::string& extra = "")
    {
        return clip(name, "framerate_numerator=24000\nframerate_denominator=1001\nframerate=23.976\n"
                          "channels=2\nsamplerate=48000\nsamples=200000\nframes=100\ntimecode=01:00:00:00\n" +
                              extra);
    }
    kn::test::TempDir dir;
};

// The init count covers the whole process, so it must be 1 however many tests ran before. The
// later init with another folder reports success but reaches the library neither as a second call
// nor as a new folder.
TEST_F(R3DClips, LoadedOnceFromTheFolderInTheEnvironment)
{
    ASSERT_TRUE(kLibrarySet);
    EXPECT_EQ(kn::r3dSDKLibraryFolder(), KN_FAKE_R3DSDK_DIR);
    ASSERT_TRUE(R3DFile::sdkAvailable());
    R3DFile a(standard());
    R3DFile b(standard("B.R3D"));
    EXPECT_EQ(r3dBridgeInit("/elsewhere"), 0);
    FakeR3DStats s = stats();
    EXPECT_EQ(s.initCalls, 1);
    EXPECT_STREQ(s.initFolder, KN_FAKE_R3DSDK_DIR);
    EXPECT_STREQ(r3dBridgeVersion(), "FakeR3D 1.0");
    EXPECT_EQ(R3DFile::extensions(), (std::set<std::string>{"r3d", "nev"}));
}

TEST_F(R3DClips, Metadata)
{
    R3DFile f(standard());
    EXPECT_EQ(f.soundTracks(), (std::vector<kn::OwnSoundFile::Track>{{2, 48000}}));
    EXPECT_EQ(f.frameRate(), (FrameRate{24000, 1001}));
    ASSERT_TRUE(f.startTC());
    // One hour at 24 counted frames per second is 3600 * 24 = 86400 frames; the true rate of
    // 24000/1001 does not enter the count.
    EXPECT_EQ(*f.startTC(), (Timecode{86400, FrameRate{24000, 1001}, false}));
    // Sound decides the duration when there is any: 200000 / 48000 is about 4.1667 s, while the
    // 100 video frames would give about 4.1708 s.
    EXPECT_DOUBLE_EQ(f.duration(), 200000.0 / 48000);

    struct Case {
        const char* name;
        std::string text;
        bool sound;
        std::optional<FrameRate> rate;
        double duration;
        std::optional<std::string> tc;
    };
    // Without a frame rate a timecode cannot be counted and is dropped, and without sound the
    // duration falls back to frames over rate, or 0 if either is absent. 48000/2002 reduces to
    // 24000/1001, so 24 frames last 1.001 s. At 59.94 the clip's text counts pairs of frames, so
    // ;12 becomes frame 24.
    const Case cases[] = {
        {"no sound: duration from frames", "framerate_numerator=25\nframerate_denominator=1\nframes=250\n"
                                           "timecode=10:00:00:00\n", false, FrameRate{25, 1}, 10.0,
         "10:00:00:00"},
        {"no frame rate", "channels=1\nsamplerate=48000\nsamples=96000\ntimecode=10:00:00:00\n", true,
         std::nullopt, 2.0, std::nullopt},
        {"nothing", "frames=250\n", false, std::nullopt, 0.0, std::nullopt},
        {"odd rate kept as given", "framerate_numerator=7\nframerate_denominator=1\nframes=14\n", false,
         FrameRate{7, 1}, 2.0, std::nullopt},
        {"rate snapped", "framerate_numerator=48000\nframerate_denominator=2002\nframes=24\n", false,
         FrameRate{24000, 1001}, 1.001, std::nullopt},
        {"sample rate 0 means no sound", "channels=2\nsamplerate=0\nsamples=100\n", false, std::nullopt, 0.0,
         std::nullopt},
        {"59.94 counted in pairs", "framerate_numerator=60000\nframerate_denominator=1001\nframerate=29.97\n"
                                   "timecode=10:00:00;12\nframes=1\n", false, FrameRate{60000, 1001},
         1001.0 / 60000, "10:00:00;24"},
        {"damaged text", "framerate_numerator=25\nframerate_denominator=1\ntimecode=\xff\xfe:00:00:00\n", false,
         FrameRate{25, 1}, 0.0, std::nullopt},
    };
    for (const Case& c : cases) {
        R3DFile g(clip("case.R3D", c.text));
        EXPECT_EQ(g.soundTracks().empty(), !c.sound) << c.name;
        EXPECT_EQ(g.frameRate(), c.rate) << c.name;
        EXPECT_NEAR(g.duration(), c.duration, 1e-12) << c.name;
        EXPECT_EQ(g.startTC().has_value(), c.tc.has_value()) << c.name;
        if (g.startTC() && c.tc) {
            EXPECT_EQ(g.startTC()->description(), *c.tc) << c.name;
        }
        if (!c.sound) {
            // A clip without sound throws for track 0 instead of returning empty lists.
            EXPECT_EQ(message([&] { g.readSound(0, 0, 10); }), "No such audio track") << c.name;
        }
    }
}

TEST_F(R3DClips, OpenFailures)
{
    const int refusedBefore = stats().refused;
    struct Case {
        const char* name;
        const char* text;
        const char* want;
    };
    // Status 3 means unreadable; other codes are quoted in the message. The file extension, in
    // either case, picks the N-RAW wording, and a foreign one such as .mov gets the R3D wording.
    const Case cases[] = {
        {"x.R3D", "status=3\n", "Not a readable R3D file"},
        {"x.nev", "status=3\n", "Not a readable N-RAW file"},
        {"x.NeV", "status=12\n", "Could not open this N-RAW file (status 12)"},
        {"x.r3d", "status=-4\n", "Could not open this R3D file (status -4)"},
        {"x.mov", "status=1\n", "Could not open this R3D file (status 1)"},
    };
    for (const Case& c : cases) {
        fs::path p = clip(c.name, c.text);
        EXPECT_EQ(message([&] { R3DFile f(p); }), c.want) << c.name;
        // Nothing enters the cache; a later good file opens.
        EXPECT_EQ(message([&] { R3DFile::cached(p); }), c.want) << c.name;
    }
    EXPECT_EQ(message([&] { R3DFile f(dir / "missing.R3D"); }), "Not a readable R3D file");
    // Five cases opened twice each, directly and through the cache, plus the missing file make 11.
    // A smaller number would mean that cached() had answered from a remembered failure.
    EXPECT_EQ(stats().refused - refusedBefore, 11);

    int32_t status = 99;
    EXPECT_EQ(r3dBridgeOpen(clip("y.R3D", "status=3\n").c_str(), nullptr, &status), nullptr);
    EXPECT_EQ(status, 3);
}

TEST_F(R3DClips, ReadWindows)
{
    R3DFile f(standard());
    auto expected = [](uint64_t frame, int c) { return scaled(fakeR3DSample(frame, c)); };
    struct Case {
        int64_t start, count;
        uint64_t first;
        size_t size;
    };
    const Case cases[] = {
        {0, 1000, 0, 1000},
        {-100, 1000, 0, 900},          // begins at frame 0, shortened
        {199900, 1000, 199900, 100},   // up to the end only
        {200000, 10, 0, 0},            // at the end
        {250000, 10, 0, 0},            // past it
        {65530, 20, 65530, 20},        // across a block edge
        {0, 200000, 0, 200000},        // all of it, four blocks
        {-5, INT64_MAX, 0, 200000},
        {INT64_MAX - 1, INT64_MAX, 0, 0},
    };
    // A window is cut to the clip, not moved: -100 with 1000 frames ends at frame 900, so 900
    // remain. The last two cases need the end worked out without overflow, since start plus count
    // can exceed INT64_MAX.
    for (const Case& c : cases) {
        auto lists = f.readSound(0, c.start, c.count);
        ASSERT_EQ(lists.size(), 2u);
        ASSERT_EQ(lists[0].size(), c.size) << c.start;
        ASSERT_EQ(lists[1].size(), c.size) << c.start;
        // Small windows are compared frame by frame. Large ones are sampled every 997 frames,
        // which still lands in each of the four blocks of the full read.
        for (size_t j = 0; j < c.size; j += (c.size > 5000 ? 997 : 1)) {
            ASSERT_EQ(lists[0][j], expected(c.first + j, 0)) << c.start << " " << j;
            ASSERT_EQ(lists[1][j], expected(c.first + j, 1)) << c.start << " " << j;
        }
    }

    // No bridge call at all for an empty request.
    const int calls = stats().decodeCalls;
    // Besides zero and negative counts, this covers windows lying wholly before the clip: -50 with
    // 20 ends at -30, and -50 with 50 ends exactly at frame 0. The result still has one list per
    // channel.
    for (auto [start, count] : {std::pair<int64_t, int64_t>{10, 0}, {10, -5}, {-50, 20}, {-50, 50}}) {
        auto lists = f.readSound(0, start, count);
        ASSERT_EQ(lists.size(), 2u);
        EXPECT_TRUE(lists[0].empty() && lists[1].empty());
    }
    EXPECT_EQ(stats().decodeCalls, calls);

    EXPECT_EQ(message([&] { f.readSound(1, 0, 10); }), "No such audio track");
    EXPECT_EQ(message([&] { f.readSound(-1, 0, 10); }), "No such audio track");
}

TEST_F(R3DClips, BlocksOfTheSDK)
{
    R3DFile f(standard());
    const FakeR3DStats before = stats();
    auto lists = f.readSound(0, 0, 200000);
    ASSERT_EQ(lists[0].size(), 200000u);
    const FakeR3DStats after = stats();
    // 65536 + 65536 + 65536 + 3392 frames.
    EXPECT_EQ(after.decodeCalls - before.decodeCalls, 4);
    EXPECT_EQ(after.largestAsk, 65536u);
    // The last call asks for only 3392 frames, yet the buffer is still sized for a full block: 2
    // channels * 65536 frames * 4 bytes.
    EXPECT_EQ(after.bufferBytes, 2u * 65536 * 4);
    EXPECT_EQ(after.misaligned, 0u);

    // An SDK that decodes less than asked is asked again for the rest.
    R3DFile shortBlocks(standard("S.R3D", "short_block=1000\n"));
    const int callsBefore = stats().decodeCalls;
    auto some = shortBlocks.readSound(0, 500, 5000);
    ASSERT_EQ(some[1].size(), 5000u);
    // Item 4999 of a read starting at 500 is clip frame 5499, delivered by the fifth call, so the
    // start must advance by what each call really decoded.
    EXPECT_EQ(some[1][4999], scaled(fakeR3DSample(5499, 1)));
    EXPECT_EQ(stats().decodeCalls - callsBefore, 5);

    // A failure after some blocks keeps what was read.
    R3DFile failing(standard("F.R3D", "fail_at=65536\n"));
    // The first block covers frames 0 to 65535 and succeeds; the second starts at 65536 and fails.
    // The read returns the shorter result without throwing, and a read whose first call fails
    // comes back empty.
    auto part = failing.readSound(0, 0, 100000);
    ASSERT_EQ(part[0].size(), 65536u);
    EXPECT_EQ(part[0][65535], scaled(fakeR3DSample(65535, 0)));
    EXPECT_TRUE(failing.readSound(0, 70000, 100)[0].empty());

    // A library that claims more frames than asked cannot make the bridge write past its buffer.
    R3DFile overclaiming(standard("O.R3D", "overclaim=50\n"));
    // The library writes 10 frames here but reports 60.
    auto claimed = overclaiming.readSound(0, 0, 10);
    EXPECT_EQ(claimed[0].size(), 10u);
}

TEST_F(R3DClips, ValueConversion)
{
    // Converted to single precision, then scaled.
    R3DFile f(clip("V.R3D", "channels=1\nsamplerate=48000\nsamples=6\n"
                            "values=1073741824,-2147483648,2147483647,-1,0,16777217\n"));
    auto lists = f.readSound(0, 0, 6);
    ASSERT_EQ(lists.size(), 1u);
    // The library delivers big-endian bytes, so 1073741824 (0x40000000) gives 0.5 only if they are
    // swapped correctly. 16777217 is 2^24 + 1, which a float cannot hold, and rounds to 16777216.
    const std::vector<float> want{0.5f, -1.0f, 1.0f, -1.0f / 2147483648.0f, 0.0f, 16777216.0f / 2147483648.0f};
    EXPECT_EQ(lists[0], want);
}

TEST_F(R3DClips, CacheFollowsModificationTime)
{
    fs::path p = standard("C.R3D");
    const int closesBefore = stats().closes;
    auto a = R3DFile::cached(p);
    EXPECT_EQ(R3DFile::cached(p).get(), a.get());
    ASSERT_TRUE(kn::FileTimes::setModification(p, kn::FileTimes::Clock::now() + std::chrono::hours(2)));
    auto b = R3DFile::cached(p);
    EXPECT_NE(b.get(), a.get());
    EXPECT_EQ(R3DFile::cached(p).get(), b.get());
    // The replaced clip closes when its last user lets it go.
    EXPECT_EQ(stats().closes, closesBefore);
    // The test now holds the only reference to the old clip, because the cache gave up its own
    // when it stored the new one. Dropping it must close exactly one clip.
    a.reset();
    EXPECT_EQ(stats().closes, closesBefore + 1);
}

TEST_F(R3DClips, OneCallInsideTheSDKAtATime)
{
    // Each read of 20000 frames takes five calls at 4096 frames per call, which gives the threads
    // many chances to meet inside the library. Three threads share each file.
    std::vector<std::shared_ptr<R3DFile>> files{std::make_shared<R3DFile>(standard("T1.R3D", "short_block=4096\n")),
                                                std::make_shared<R3DFile>(standard("T2.R3D", "short_block=4096\n"))};
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 6; ++t) {
        threads.emplace_back([&, t] {
            for (int round = 0; round < 3; ++round) {
                const auto& f = files[static_cast<size_t>(t % 2)];
                const int64_t start = 1000 * t + 7 * round;
                auto lists = f->readSound(0, start, 20000);
                // The last sample of the second channel comes from the final short call, so a
                // mix-up between threads or a lost block shows here.
                if (lists[1].size() != 20000 || lists[1][19999] != scaled(fakeR3DSample(start + 19999, 1)))
                    ++wrong;
                // Opening and closing clips meanwhile goes through the same lock.
                R3DFile other(standard("T" + std::to_string(t) + ".R3D"));
            }
        });
    }
    for (auto& th : threads)
        th.join();
    EXPECT_EQ(wrong.load(), 0);
    // This peak is also process-wide, so an overlap in an earlier test would show here too.
    EXPECT_EQ(stats().maxConcurrent, 1);
}

TEST(R3DBridge, RefusesMissingHandlesAndBuffers)
{
    ASSERT_TRUE(kLibrarySet);
    // The calls below go straight to the bridge without an R3DFile, so the library has to be
    // loaded first.
    ASSERT_TRUE(R3DFile::sdkAvailable());
    float sample = 0;
    EXPECT_EQ(r3dBridgeReadAudio(nullptr, 0, 1, &sample), -1);
    r3dBridgeClose(nullptr);

    kn::test::TempDir dir;
    kn::test::writeAll(dir / "q.R3D", "frames=10\n");
    R3DBridgeClip* silent = r3dBridgeOpen((dir / "q.R3D").c_str(), nullptr, nullptr);
    ASSERT_NE(silent, nullptr);
    EXPECT_EQ(r3dBridgeReadAudio(silent, 0, 1, &sample), -1); // no sound
    EXPECT_EQ(r3dBridgeReadAudio(silent, 0, 1, nullptr), -1);
    r3dBridgeClose(silent);

    // The timecode text is cut to 31 characters and always ends.
    kn::test::writeAll(dir / "t.R3D", "timecode=" + std::string(40, '7') + "\n");
    R3DClipInfo info;
    std::memset(&info, 0x55, sizeof info);
    int32_t status = -1;
    R3DBridgeClip* clip = r3dBridgeOpen((dir / "t.R3D").c_str(), &info, &status);
    ASSERT_NE(clip, nullptr);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(std::string(info.timecode), std::string(31, '7'));
    EXPECT_EQ(info.audioChannels, 0);
    EXPECT_EQ(info.sampleRate, 0);
    EXPECT_EQ(info.audioSamples, 0u);
    r3dBridgeClose(clip);
}

} // namespace
