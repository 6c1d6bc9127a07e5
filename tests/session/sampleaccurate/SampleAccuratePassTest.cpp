// The pass over the placed audio items, with a stand-in measurement: which
// items are measured, how results are written into the timeline, and what
// the user is told.

#include "session/sync/SampleAccuratePass.h"

#include <cmath>
#include <mutex>

#include <gtest/gtest.h>

#include "SyntheticSound.h"
#include "support/TempDir.h"
#include "support/WavWriter.h"

namespace kn {
namespace {

using OffsetMeasure::Piece;
using OffsetMeasure::Result;

constexpr double kFps = 25;

Result resultOf(double offset, double drift, std::vector<Piece> pieces, int windows = 300, int loud = 120,
                double before = 0.05, double after = 0.975)
{
    // Filled by position, so this list has to follow the field order of Result. The two int
    // counts, like the two shares at the end, could be swapped without a compile error.
    return Result{offset, drift, std::move(pieces), windows, loud, before, after};
}

// Takes the start in frames but the length in seconds, and converts the length. It opens no file,
// so tests can pass a path that does not exist. The method and bin texts are there to show that
// the pass carries them through unchanged.
PlacedAudio itemAt(const std::filesystem::path& url, double trueStart, double seconds, std::string track = "Lav")
{
    PlacedAudio item;
    item.trackName = std::move(track);
    item.url = url;
    item.channels = {0};
    item.trueStart = trueStart;
    item.recordFrame = std::llround(trueStart);
    item.mediaDuration = seconds * kFps;
    item.method = "Waveform (no timecode, 93%)";
    item.bin = "Audio - Sound";
    return item;
}

// Pins the exact wording. The clock part appears when there is drift, with the speed as 100 / (1 +
// drift): -12.34 ppm gives 100.00123%. The cut count is the number of pieces minus one, with the
// singular for one cut. An offset that rounds to zero keeps its sign, hence "-0.00 ms", and the
// pieces' own offsets do not show up here.
TEST(SampleAccurateMessage, SaysOffsetDriftCutsAndAgreement)
{
    struct Case {
        Result result;
        const char* text;
    } cases[] = {
        {resultOf(0.012, 0, {{0, 60, 0}}, 29, 12, 0, 1),
         "Sample-accurate: +12.00 ms; loud moments within 1 ms: 0% → 100% (12 of 29 checks were loud)"},
        {resultOf(-0.0000004, 40e-6, {{0, 600, 0}}),
         "Sample-accurate: -0.00 ms, clock +40.0 ppm (speed 99.99600%); loud moments within 1 ms: 5% → 98% "
         "(120 of 300 checks were loud)"},
        {resultOf(0.0031, -12.34e-6, {{0, 300, 0}, {300, 600, 0.003}}, 300, 120, 0.5, 0.995),
         "Sample-accurate: +3.10 ms, clock -12.3 ppm (speed 100.00123%), 1 cut at quiet moments; loud moments "
         "within 1 ms: 50% → 100% (120 of 300 checks were loud)"},
        {resultOf(0, 0, {{0, 1, 0}, {1, 2, 0.01}, {2, 3, 0}}, 8, 6, 1, 1),
         "Sample-accurate: +0.00 ms, 2 cuts at quiet moments; loud moments within 1 ms: 100% → 100% (6 of 8 checks "
         "were loud)"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(SampleAccuratePass::message(c.result), c.text);
}

// The simplest result: 0.012 s is 0.3 frames, so 90000.4 becomes 90000.7 and the whole-frame
// position rounds to 90001. With neither drift nor a cut the optional piece fields must stay
// unset, and the new remark goes behind the note that was already there.
TEST(SampleAccurateApply, OnePieceWithoutDriftMovesTheItem)
{
    PlacedAudio item = itemAt("/s/lav.wav", 90000.4, 60);
    item.note = "Recorded together with 1 other file(s)";
    auto out = SampleAccuratePass::applied(item, resultOf(0.012, 0, {{0, 60, 0}}), kFps);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].id, item.id);
    EXPECT_DOUBLE_EQ(out[0].trueStart, 90000.7);
    EXPECT_EQ(out[0].recordFrame, 90001);
    EXPECT_FALSE(out[0].content || out[0].cutOut || out[0].srcIn || out[0].speed);
    EXPECT_EQ(out[0].piece, 0);
    EXPECT_EQ(out[0].note, "Recorded together with 1 other file(s) · " +
                               SampleAccuratePass::message(resultOf(0.012, 0, {{0, 60, 0}})));
    // Everything else stays.
    PlacedAudio same = out[0];
    // Putting back the three fields that may change and then comparing the whole struct catches a
    // change to any other field the comparison covers, without naming each one.
    same.trueStart = item.trueStart;
    same.recordFrame = item.recordFrame;
    same.note = item.note;
    EXPECT_EQ(same, item);
}

// An offset of 0.02 s is exactly half a frame, so 100.5 must become 101 and -100.5 must become
// -101. Rounding by adding a half and taking the floor would give -100 for the second.
TEST(SampleAccurateApply, HalfAFrameRoundsAwayFromZero)
{
    auto out = SampleAccuratePass::applied(itemAt("/s/lav.wav", 100, 60), resultOf(0.02, 0, {{0, 60, 0}}), kFps);
    EXPECT_EQ(out[0].recordFrame, 101);
    out = SampleAccuratePass::applied(itemAt("/s/lav.wav", -100, 60), resultOf(-0.02, 0, {{0, 60, 0}}), kFps);
    EXPECT_EQ(out[0].recordFrame, -101);
}

// Drift stretches the item on the timeline, so it needs an explicit end and a speed even as one
// piece. Here the content starts at 90000.05 and the end is 90000.05 + 25 * 1.00004 * 600 =
// 105000.65 frames, while mediaDuration keeps the unstretched length of the file.
TEST(SampleAccurateApply, OnePieceWithDriftGetsASpeedAndItsScaledEnd)
{
    const double drift = 40e-6;
    PlacedAudio item = itemAt("/s/lav.wav", 90000, 600);
    auto out = SampleAccuratePass::applied(item, resultOf(0.002, drift, {{0, 600, 0}}), kFps);
    ASSERT_EQ(out.size(), 1u);
    const double content = 90000 + kFps * 0.002;
    EXPECT_EQ(out[0].id, item.id);
    EXPECT_DOUBLE_EQ(*out[0].content, content);
    EXPECT_DOUBLE_EQ(out[0].trueStart, content);
    EXPECT_DOUBLE_EQ(*out[0].cutOut, content + kFps * (1 + drift) * 600);
    EXPECT_EQ(*out[0].srcIn, 0);
    EXPECT_DOUBLE_EQ(*out[0].speed, 100 / (1 + drift));
    EXPECT_EQ(out[0].recordFrame, 90000);
    EXPECT_EQ(out[0].piece, 0);
    EXPECT_EQ(out[0].mediaDuration, item.mediaDuration);
}

// Each piece has its own content, the timeline place where second 0 of the file would fall, and is
// trimmed to start where the previous piece ends. That closes the gap or overlap that the
// differing offsets would otherwise leave at a cut.
TEST(SampleAccurateApply, ThreePiecesFollowEachOtherWithoutAGap)
{
    const double drift = -20e-6;
    PlacedAudio item = itemAt("/s/lav.wav", 1000, 900);
    item.note = "old";
    const Result result =
        resultOf(0.001, drift, {{0, 300.2, 0}, {300.2, 610.7, -0.004}, {610.7, 900, 0.0025}});
    auto out = SampleAccuratePass::applied(item, result, kFps);
    ASSERT_EQ(out.size(), 3u);
    // Timeline frames per second of file sound, 24.9995 here. It converts file seconds to frames
    // for the ends, and dividing by it turns frames back into file seconds for srcIn.
    const double scale = kFps * (1 + drift);
    for (int i = 0; i < 3; ++i) {
        const PlacedAudio& p = out[size_t(i)];
        const Piece& piece = result.pieces[size_t(i)];
        SCOPED_TRACE(i);
        EXPECT_EQ(p.piece, i);
        EXPECT_DOUBLE_EQ(*p.content, 1000 + kFps * (0.001 + piece.offset));
        EXPECT_DOUBLE_EQ(*p.cutOut, *p.content + scale * piece.to);
        // Worked for the second piece: the first ends at 1000.025 + 24.9995 * 300.2 = 8504.8749,
        // the second's content is 999.925, so srcIn is 7504.9499 / 24.9995, about 300.204 s. The
        // third, whose offset is larger than the second's, starts at about 610.6935 s, a little
        // before its nominal 610.7. The clamp keeps srcIn from falling before the file's first
        // sample.
        EXPECT_DOUBLE_EQ(*p.srcIn, std::max((p.trueStart - *p.content) / scale, 0.0));
        EXPECT_DOUBLE_EQ(*p.speed, 100 / (1 + drift));
        EXPECT_EQ(p.recordFrame, std::llround(p.trueStart));
        EXPECT_EQ(p.url, item.url);
        EXPECT_EQ(p.trackName, item.trackName);
        EXPECT_EQ(p.channels, item.channels);
        EXPECT_EQ(p.mediaDuration, item.mediaDuration);
        EXPECT_EQ(p.method, item.method);
        EXPECT_EQ(p.bin, item.bin);
        if (i > 0) {
            // Compared exactly, not within a tolerance: the end of one piece and the start of the
            // next must be the same number, or rounding to frames could separate them.
            EXPECT_EQ(p.trueStart, *out[size_t(i) - 1].cutOut);
            // The first piece keeps the item's id, so references to the item still find it. Later
            // pieces need ids of their own, since two timeline items must not share one.
            EXPECT_NE(p.id, item.id);
            EXPECT_NE(p.id, out[size_t(i) - 1].id);
            // The sound at srcIn lands where the piece starts.
            EXPECT_NEAR(*p.content + scale * *p.srcIn, p.trueStart, 1e-9);
        }
    }
    EXPECT_EQ(out[0].id, item.id);
    EXPECT_DOUBLE_EQ(out[0].trueStart, *out[0].content);
    EXPECT_EQ(*out[0].srcIn, 0);
    EXPECT_EQ(out[0].note, "old · " + SampleAccuratePass::message(result));
    // Later pieces get a short note with their own offset alone, without the overall 1 ms, and
    // without the earlier remark "old". The full message stands once, on the first piece.
    EXPECT_EQ(out[1].note, "Sample-accurate piece 2: -4.00 ms");
    EXPECT_EQ(out[2].note, "Sample-accurate piece 3: +2.50 ms");
    // The second piece starts 5 ms of sound later than its content would, the third never before it.
    EXPECT_NEAR(*out[1].srcIn, 300.2 + 0.004 / (1 + drift), 1e-6);
}

// The separator is put in just between remarks: an empty note takes the text as it is.
TEST(SampleAccurateApply, RemarksJoinTheNote)
{
    PlacedAudio item;
    SampleAccuratePass::addRemark(item, "a");
    EXPECT_EQ(item.note, "a");
    SampleAccuratePass::addRemark(item, "b");
    EXPECT_EQ(item.note, "a · b");
}

// Short real files for the pass's own decisions; the measurement is a stand-in.
class SampleAccuratePassRun : public ::testing::Test {
protected:
    // The files are written once for the whole suite and shared by its tests. Tests that need
    // another file add it to the same folder under a new name, so these must not be overwritten.
    static void SetUpTestSuite()
    {
        dir_ = new test::TempDir;
        write("clock.wav", 48000, 2);
        write("clock2.wav", 48000, 1);
        write("clock44.wav", 44100, 2);
        write("lav.wav", 48000, 1);
        write("lav2.wav", 48000, 2);
        write("poly96.wav", 96000, 8);
    }
    static void TearDownTestSuite()
    {
        delete dir_;
        dir_ = nullptr;
    }
    // The sample value tells where it came from: the whole part is the channel and the fraction is
    // the frame modulo 1000. Frame 19200 of channel 1 reads 1.2, for instance. Values reach beyond
    // 1, which is why the file has to be float.
    static void write(const std::string& name, int64_t rate, int channels)
    {
        test::WavDescription wav;
        wav.sampleRate = rate;
        wav.channels = channels;
        wav.bitsPerSample = 32;
        wav.isFloat = true;
        wav.frames = rate; // one second
        wav.sample = [](int64_t i, int c) { return double(i % 1000) / 1000 + c; };
        test::writeWav(dir_->path() / name, wav);
    }
    // Joins the path without checking it, so names such as gone.wav serve as missing files.
    static std::filesystem::path file(const std::string& name) { return dir_->path() / name; }

    // Runs before each test on a fresh fixture, so a test may replace any hook of the pass without
    // affecting the others. The hooks capture this and write to the fixture's own vectors.
    void SetUp() override
    {
        pass_.fps = kFps;
        pass_.clockFiles = {file("clock.wav")};
        pass_.onLog = [this](const std::string& line) { log_.push_back(line); };
        pass_.onProgress = [this](const std::string& text, double value) {
            EXPECT_EQ(value, 0.95);
            progress_.push_back(text);
        };
        // Replaces the measurement by one short read from each reader: the first half second of
        // the item, and the clock from s0. The samples are copied into the call record at once, so
        // tests can check afterwards what the readers delivered and need not keep the readers
        // alive.
        pass_.refine = [this](const std::string& label, const OffsetMeasure::Reader& item,
                              const OffsetMeasure::Reader& master, double d, double s0) {
            calls_.push_back({label, d, s0, item(0, 0.5), master(s0, 0.5)});
            return answer_;
        };
    }

    // What one measurement was asked for: d and s0 are in seconds, and a sample vector is empty as
    // an optional when its reader could give nothing.
    struct Call {
        std::string label;
        double d, s0;
        std::optional<std::vector<float>> item, master;
    };

    static test::TempDir* dir_;
    SampleAccuratePass pass_;
    std::optional<Result> answer_ = resultOf(0.004, 0, {{0, 1, 0}});
    std::vector<Call> calls_;
    std::vector<std::string> log_, progress_;
};

test::TempDir* SampleAccuratePassRun::dir_ = nullptr;

// Frame 2510 is clock second 100.4 and the clock file starts at frame 2500, second 100, so the
// first clock sample must be frame 19200, reading 0.2 + 1.2 over both channels. The clock item
// itself names channel 0 alone, which shows that the reader takes the file's channels and not the
// item's.
TEST_F(SampleAccuratePassRun, MeasuresEveryItemButTheClockAgainstTheClock)
{
    const std::vector<PlacedAudio> audio{itemAt(file("clock.wav"), 2500, 1, "Boom"),
                                         itemAt(file("lav.wav"), 2510, 1, "Lav 1")};
    auto out = pass_.run(audio);
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out[0], audio[0]); // the clock: untouched, no remark
    EXPECT_NEAR(out[1].trueStart, 2510 + 0.004 * kFps, 1e-9);
    EXPECT_EQ(out[1].note, SampleAccuratePass::message(*answer_));
    ASSERT_EQ(calls_.size(), 1u);
    EXPECT_EQ(calls_[0].label, "Lav 1 lav.wav");
    EXPECT_DOUBLE_EQ(calls_[0].d, 1);
    EXPECT_DOUBLE_EQ(calls_[0].s0, 2510 / kFps);
    // The item reader reads the item's channel from its first sample; the
    // clock reader both clock channels, the clock file starting at 100 s.
    ASSERT_TRUE(calls_[0].item && calls_[0].master);
    ASSERT_EQ(calls_[0].item->size(), 24000u);
    EXPECT_FLOAT_EQ((*calls_[0].item)[7], 0.007f);
    ASSERT_EQ(calls_[0].master->size(), 24000u);
    EXPECT_FLOAT_EQ((*calls_[0].master)[0], 2 * 0.2f + 1); // 0.4 s (frame 19200) into the clock file
    EXPECT_EQ(progress_, (std::vector<std::string>{"Sample-accurate 1 of 1: lav.wav"}));
    EXPECT_EQ(log_, (std::vector<std::string>{"Lav 1 (lav.wav): " + SampleAccuratePass::message(*answer_)}));
}

// Items sharing file and start share one measurement, while the same file at another start needs
// its own: three items, two calls. The result is still written to each item and logged for each,
// hence three log lines.
TEST_F(SampleAccuratePassRun, ItemsOfOneFileAndStartAreMeasuredOnce)
{
    PlacedAudio left = itemAt(file("lav2.wav"), 2510, 1, "Lav 1"), right = left;
    // The copy also took over the id, so it gets a new one to be a distinct item.
    right.id = Uuid::random();
    right.trackName = "Lav 2";
    right.channels = {1};
    PlacedAudio later = itemAt(file("lav2.wav"), 2600, 1, "Lav 1");
    auto out = pass_.run({itemAt(file("clock.wav"), 2500, 1), left, right, later});
    ASSERT_EQ(out.size(), 4u);
    EXPECT_EQ(calls_.size(), 2u);
    EXPECT_EQ(progress_, (std::vector<std::string>{"Sample-accurate 1 of 2: lav2.wav",
                                                   "Sample-accurate 2 of 2: lav2.wav"}));
    EXPECT_NEAR(out[1].trueStart, 2510.1, 1e-9);
    EXPECT_NEAR(out[2].trueStart, 2510.1, 1e-9);
    EXPECT_NEAR(out[3].trueStart, 2600.1, 1e-9);
    EXPECT_EQ(out[2].id, right.id);
    EXPECT_EQ(out[2].channels, right.channels);
    EXPECT_EQ(log_.size(), 3u);
}

// When the measurement gives nothing, the reason goes into the item's note and everything else
// must stay equal, position included.
TEST_F(SampleAccuratePassRun, NoResultLeavesTheItemWithANoteAndNoLogLine)
{
    answer_.reset();
    PlacedAudio item = itemAt(file("lav.wav"), 2510, 1);
    auto out = pass_.run({itemAt(file("clock.wav"), 2500, 1), item});
    ASSERT_EQ(out.size(), 2u);
    PlacedAudio expected = item;
    expected.note = "Sample-accurate: not enough clear shared sound with the master to improve it, left as placed";
    EXPECT_EQ(out[1], expected);
    EXPECT_TRUE(log_.empty());
}

// Progress counts files to be measured and not items, so the five channel items make one step out
// of two. The file is turned down by its rate before refine is reached, which leaves the
// lavalier's call and log line as the single ones.
TEST_F(SampleAccuratePassRun, EveryItemOfAFileAtAnotherRateIsToldOnceCounted)
{
    // One 96-kHz file split into five items: one progress step, one note each.
    std::vector<PlacedAudio> audio{itemAt(file("clock.wav"), 2500, 1, "Boom")};
    for (int c = 0; c < 5; ++c) {
        PlacedAudio item = itemAt(file("poly96.wav"), 2510, 1, "Poly " + std::to_string(c + 1));
        item.channels = {c};
        audio.push_back(item);
    }
    audio.push_back(itemAt(file("lav.wav"), 2510, 1));
    auto out = pass_.run(audio);
    ASSERT_EQ(out.size(), 7u);
    for (int c = 1; c <= 5; ++c) {
        PlacedAudio expected = audio[size_t(c)];
        expected.note = "Sample-accurate: only 48 kHz files, left as placed";
        EXPECT_EQ(out[size_t(c)], expected);
    }
    EXPECT_EQ(progress_, (std::vector<std::string>{"Sample-accurate 1 of 2: poly96.wav",
                                                   "Sample-accurate 2 of 2: lav.wav"}));
    EXPECT_EQ(calls_.size(), 1u);
    EXPECT_EQ(log_.size(), 1u);
}

// A file that cannot be opened gets the same remark as one at another rate. It joins the existing
// note, and nothing is measured or logged.
TEST_F(SampleAccuratePassRun, AnUnreadableItemIsLeftAsPlaced)
{
    PlacedAudio item = itemAt(file("gone.wav"), 2510, 1);
    item.note = "x";
    auto out = pass_.run({itemAt(file("clock.wav"), 2500, 1), item});
    EXPECT_EQ(out[1].note, "x · Sample-accurate: only 48 kHz files, left as placed");
    EXPECT_EQ(out[1].trueStart, 2510);
    EXPECT_TRUE(calls_.empty());
    EXPECT_TRUE(log_.empty());
}

// Without a usable clock the items come back without any remark, and the reason is logged once for
// the whole run. If one clock file cannot be opened and another has the wrong rate, the rate is
// the reason given.
TEST_F(SampleAccuratePassRun, TellsTheTrueReasonWhenThereIsNoClockToMeasureAgainst)
{
    struct Case {
        const char* what;
        std::set<std::filesystem::path> clock;
        std::vector<std::string> onTimeline;
        const char* line;
    } cases[] = {
        {"44.1 kHz", {file("clock44.wav")}, {"clock44.wav"},
         "Sample-accurate: the master audio is not 48 kHz, so it was skipped"},
        {"unreadable", {file("gone.wav")}, {"gone.wav"},
         "Sample-accurate: the master audio could not be opened, so it was skipped"},
        {"one unreadable, one at 44.1 kHz", {file("gone.wav"), file("clock44.wav")}, {"gone.wav", "clock44.wav"},
         "Sample-accurate: the master audio is not 48 kHz, so it was skipped"},
        {"not on the timeline", {file("clock.wav")}, {},
         "Sample-accurate: the master audio is not on the timeline, so it was skipped"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The fixture is shared by all the cases in this loop, so the previous case's line has to
        // go. The other records need no clearing, as each case must leave them empty.
        log_.clear();
        std::vector<PlacedAudio> audio;
        for (const auto& name : c.onTimeline)
            audio.push_back(itemAt(file(name), 2500, 1, "Boom"));
        audio.push_back(itemAt(file("lav.wav"), 2510, 1));
        pass_.clockFiles = c.clock;
        EXPECT_EQ(pass_.run(audio), audio);
        EXPECT_EQ(log_, (std::vector<std::string>{c.line}));
        EXPECT_TRUE(calls_.empty());
        EXPECT_TRUE(progress_.empty());
    }
}

TEST_F(SampleAccuratePassRun, EveryClockFileOnTheTimelineIsHeardOnce)
{
    // Two clock files end to end, the first split into two items: the clock
    // reader has both, each once, at their first items' places.
    pass_.clockFiles = {file("clock.wav"), file("clock2.wav")};
    PlacedAudio boom1 = itemAt(file("clock.wav"), 2500, 1, "Boom 1"), boom2 = boom1;
    boom2.channels = {1};
    boom2.trackName = "Boom 2";
    PlacedAudio second = itemAt(file("clock2.wav"), 2525, 1, "Boom");
    auto out = pass_.run({boom1, boom2, second, itemAt(file("lav.wav"), 2524.5, 1)});
    ASSERT_EQ(calls_.size(), 1u);
    ASSERT_TRUE(calls_[0].master);
    // From 99.98 s: 0.02 s of the end of clock.wav, then clock2.wav.
    const auto& m = *calls_[0].master;
    // Frame 47040 modulo 1000 is 40, giving 0.04 + 1.04 = 1.08. Had the file been added once for
    // each of its two items, this would read 2.16.
    EXPECT_FLOAT_EQ(m[0], 2 * 0.04f + 1); // frame 47040 of clock.wav, both channels
    EXPECT_FLOAT_EQ(m[959], 2 * 0.999f + 1);
    EXPECT_FLOAT_EQ(m[960], 0);           // clock2.wav, frame 0
    EXPECT_FLOAT_EQ(m[961], 0.001f);
    EXPECT_EQ(out[0], boom1);
    EXPECT_EQ(out[1], boom2);
    EXPECT_EQ(out[2], second);
}

TEST_F(SampleAccuratePassRun, AClockFileIsHeardOnItsFirst128ChannelsOnly)
{
    // A clock file whose header claims 130 channels: the first holds the
    // clock's sound, the next 127 are silent, and the two past the first 128
    // hold that sound again 5 ms later and four times as loud, as a damaged
    // header's channels may. A lavalier placed 2 ms early is measured against
    // it in one real window: mixed in, the two channels would pull it 3 ms
    // the other way.
    test::WavDescription wide;
    wide.sampleRate = 48000;
    wide.channels = 130;
    wide.bitsPerSample = 16;
    wide.frames = 24000; // 0.5 s: enough sound for the window to find
    wide.sample = [](int64_t i, int c) {
        if (c == 0)
            return 0.4 * test::hashNoise(i, 3);
        // Reading 240 frames ahead is 5 ms at 48 kHz. Together these two channels reach 1.6
        // against the 0.4 of the first channel, so if they were mixed in they would decide where
        // the match is found.
        return c >= 128 ? 0.8 * test::hashNoise(i + 240, 3) : 0.0;
    };
    test::writeWav(file("wide.wav"), wide);
    test::WavDescription lav;
    lav.sampleRate = 48000;
    lav.bitsPerSample = 16;
    lav.frames = 105600; // 2.2 s
    // Sample 0 holds the clock's sample 96, which is 2 ms at 48 kHz. As both items are placed at
    // frame 2500, the right correction is +0.002 s.
    lav.sample = [](int64_t i, int) { return 0.4 * test::hashNoise(i + 96, 3); };
    test::writeWav(file("lav-wide.wav"), lav);

    pass_.clockFiles = {file("wide.wav")};
    std::optional<OffsetMeasure::Window> measured;
    pass_.refine = [&](const std::string&, const OffsetMeasure::Reader& item, const OffsetMeasure::Reader& master,
                       double, double s0) {
        measured = OffsetMeasure::measureWindow(0.1, item, master, s0);
        return answer_;
    };
    pass_.run({itemAt(file("wide.wav"), 2500, 0.5, "Boom 1"), itemAt(file("lav-wide.wav"), 2500, 2.2)});
    ASSERT_TRUE(measured);
    EXPECT_NEAR(measured->offset, 0.002, 1e-5);
}

// Covers both moments: a flag set before the run leaves every item as it was with no progress
// shown, and a flag set during a measurement still lets that result be applied but starts no
// further one.
TEST_F(SampleAccuratePassRun, CancellationCopiesEveryLaterItemUnchanged)
{
    std::atomic<bool> cancelled{true};
    pass_.cancelled = &cancelled;
    const std::vector<PlacedAudio> audio{itemAt(file("clock.wav"), 2500, 1), itemAt(file("lav.wav"), 2510, 1),
                                         itemAt(file("lav2.wav"), 2510, 1)};
    EXPECT_EQ(pass_.run(audio), audio);
    EXPECT_TRUE(calls_.empty());
    EXPECT_TRUE(progress_.empty());

    // Cancelled while the first item is measured: that one finishes, the rest stay.
    cancelled = false;
    // A copy of the fixture's hook, taken before it is replaced. Calling pass_.refine from inside
    // the new one would call itself without end.
    auto refine = pass_.refine;
    pass_.refine = [&](const std::string& label, const OffsetMeasure::Reader& item, const OffsetMeasure::Reader& master,
                       double d, double s0) {
        cancelled = true;
        return refine(label, item, master, d, s0);
    };
    auto out = pass_.run(audio);
    EXPECT_EQ(calls_.size(), 1u);
    EXPECT_NE(out[1], audio[1]);
    EXPECT_EQ(out[2], audio[2]);
}

// The clip's picture starts at 0.5 s of file time, so the item's second 0 must map there and the
// first sample read is 24000. The clip without a probe result starts at 0. No such files exist on
// disk: all sound comes from the hook.
TEST_F(SampleAccuratePassRun, CameraSoundIsReadFromItsFirstSourceAtThePictureStart)
{
    // Camera sound whose sample i (at 48 kHz, file time) has the value i.
    std::vector<std::pair<std::filesystem::path, CameraAudio::Source>> reads;
    pass_.readCameraSound = [&](const std::filesystem::path& url, const CameraAudio::Source& source, double start,
                                double duration) {
        reads.emplace_back(url, source);
        CameraAudio::ChannelSound sound;
        sound.rate = 48000;
        sound.start = start;
        // The values stay below 2^24, up to which a float holds every whole number, so the first
        // samples can be compared exactly.
        for (auto i = std::llround(start * 48000); i < std::llround((start + duration) * 48000); ++i)
            sound.samples.push_back(static_cast<float>(i));
        return sound;
    };
    PlacedAudio camera = itemAt(file("A001.mov"), 2510, 30, "A audio");
    // Two sources are listed, but just the first may be read; the recorded reads check this.
    camera.sources = {{1, 0}, {1, 1}};
    camera.channels = {0, 1};
    camera.camera = 0;
    ClipResult clip(file("A001.mov"));
    clip.videoStart = 0.5;
    pass_.clipResults[clip.id] = clip;
    PlacedAudio other = itemAt(file("B001.mov"), 2600, 30, "B audio"); // no probe result: from 0
    other.sources = {{0, 0}};
    other.camera = 1;

    auto out = pass_.run({itemAt(file("clock.wav"), 2500, 1), camera, other});
    ASSERT_EQ(calls_.size(), 2u);
    ASSERT_TRUE(calls_[0].item && calls_[1].item);
    EXPECT_EQ(calls_[0].item->front(), 0.5f * 48000);
    EXPECT_EQ(calls_[1].item->front(), 0.0f);
    EXPECT_DOUBLE_EQ(calls_[0].d, 30);
    ASSERT_EQ(reads.size(), 2u);
    EXPECT_EQ(reads[0], std::make_pair(file("A001.mov"), CameraAudio::Source{1, 0}));
    EXPECT_EQ(reads[1], std::make_pair(file("B001.mov"), CameraAudio::Source{0, 0}));
    EXPECT_NEAR(out[1].trueStart, 2510.1, 1e-9);
}

// The refusal must be remembered: a reader that decoded again for each window would return the
// same useless rate hundreds of times. The two items differ in sources but share file and start,
// so they also share the one decode and the one progress step.
TEST_F(SampleAccuratePassRun, CameraSoundAtAnotherRateIsDecodedOnceAndSaysSo)
{
    // A ten-minute clip whose sound decodes at 44.1 kHz, split into two items
    // (two groups of sources), measured by the real refinement: its hundreds
    // of windows cost one decode, and both items say why they stay.
    std::mutex mutex;
    int decodes = 0;
    pass_.readCameraSound = [&](const std::filesystem::path&, const CameraAudio::Source&, double start, double) {
        // Keeps the count right should the real refinement call the reader from more than one
        // thread.
        std::lock_guard lock(mutex);
        ++decodes;
        CameraAudio::ChannelSound sound;
        // The rate alone must be enough for the refusal, as no samples are filled in.
        sound.rate = 44100;
        sound.start = start;
        return sound;
    };
    pass_.refine = OffsetMeasure::refine;
    PlacedAudio first = itemAt(file("A001.mov"), 2510, 600, "A audio 1");
    first.sources = {{0, 0}};
    first.camera = 0;
    PlacedAudio second = first;
    second.id = Uuid::random();
    second.trackName = "A audio 2";
    second.sources = {{0, 1}};
    second.channels = {1};

    auto out = pass_.run({itemAt(file("clock.wav"), 2500, 1), first, second});
    EXPECT_EQ(decodes, 1);
    ASSERT_EQ(out.size(), 3u);
    for (size_t i : {1u, 2u}) {
        EXPECT_EQ(out[i].note, "Sample-accurate: only 48 kHz files, left as placed") << i;
        EXPECT_EQ(out[i].trueStart, 2510) << i;
    }
    EXPECT_EQ(progress_, (std::vector<std::string>{"Sample-accurate 1 of 1: A001.mov"}));
    EXPECT_TRUE(log_.empty());
}

} // namespace
} // namespace kn
