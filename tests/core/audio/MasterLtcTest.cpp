/*
 * Checks how LTC in a master recording becomes the timecode of a segment, and when another source
 * answers instead. One group of tests writes real WAV files and takes them through load, setSource
 * and loadAudio, then reads the result with tcAt, rangeText and the issue list. A second group
 * hands made-up decoded frames straight to analyseLTC, so that sample positions, labels and drop
 * flags can be set exactly. Both start from a freshly written file in a temporary directory,
 * because a segment exists only after load.
 */
#include <cmath>
#include <vector>

#include <gtest/gtest.h>

#include "MasterFixture.h"

#include "core/audio/MasterTimeline.h"
#include "core/timecode/Timecode.h"
#include "support/LtcGenerator.h"
#include "support/TempDir.h"
#include "support/WavWriter.h"

// Fixtures name only the fields they set; the rest keep their defaults.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace fs = std::filesystem;
using kn::ChannelMode;
using kn::FrameRate;
using kn::Issue;
using kn::MasterTimeline;
using kn::TimecodeSource;

namespace {

using Recording = kn::test::MasterRecording;

// Holds the temporary directory and the helpers that write and load recordings. LtcAnalysis
// derives from it to reuse write.
class MasterLtc : public ::testing::Test {
protected:
    fs::path write(const std::string& name, const Recording& r)
    {
        Recording copy = r;
        // The depth is forced to 16 bits whatever the caller set, so a test here cannot choose
        // another one through Recording::bits.
        copy.bits = 16;
        return kn::test::writeMasterRecording(dir / name, copy);
    }

    // Program sound next to an LTC channel made by libltc.
    MasterTimeline loadWithLtc(const std::string& name, const kn::test::LtcSignal& code, std::optional<uint64_t> tr,
                               std::optional<std::string> tcRate, bool useLTC = true)
    {
        // The program channel is exactly as long as the LTC. It is an audible tone, so automatic
        // mode has one sound channel to keep (channel 0) beside the LTC on channel 1.
        std::vector<float> program(code.samples.size());
        for (size_t i = 0; i < program.size(); ++i)
            program[i] = static_cast<float>(0.2 * std::sin(static_cast<double>(i) * 0.05));
        MasterTimeline t;
        t.load({write(name, {.channels = {program, code.samples}, .tr = tr, .tcRate = tcRate})});
        // The source is set before loadAudio because the findings of the reading depend on it:
        // their text says whether the LTC is used or switched off.
        t.setSource(TimecodeSource::automatic(), useLTC, FrameRate{25, 1});
        t.loadAudio(ChannelMode::automatic(), {});
        return t;
    }

    static std::vector<std::string> titles(const MasterTimeline& t) { return kn::test::issueTitles(t); }

    kn::test::TempDir dir;
};

kn::test::LtcSignal ltc(double fps, size_t frames, kn::test::LtcLabel start = {10, 0, 0, 0}, bool drop = false,
                        std::vector<kn::test::LtcJump> jumps = {})
{
    return kn::test::masterLtc(fps, frames, start, drop, std::move(jumps));
}

// Label seconds of a label at a non-drop rate.
double seconds(const kn::test::LtcLabel& l, int nominal)
{
    // Turns the label as displayed into seconds, without correcting for skipped drop-frame labels.
    // 10:01:00;02 at nominal 30 gives 36060 + 2/30, although less real time has passed than a
    // plain count of labels suggests.
    return l.h * 3600.0 + l.m * 60.0 + l.s + static_cast<double>(l.f) / nominal;
}

// The bext time reference of 10:00:00:00 at 48 kHz: 36000 s x 48000 = 1728000000 samples since
// midnight.
constexpr uint64_t tenOClock = 36000ull * 48000;

TEST_F(MasterLtc, FoundAndUsedForTheTimecode)
{
    auto code = ltc(25, 500);
    const int64_t firstFrame = code.bodyFrames()[0].sample; // 10:00:00:00 starts here
    // The LTC does not begin at sample 0 of the file, so the time reference is set earlier by that
    // lead-in. Sample firstFrame then reads 10:00:00:00 in both sources, and no disagreement is
    // reported.
    MasterTimeline t = loadWithLtc("Sc1_T1.wav", code, tenOClock - static_cast<uint64_t>(firstFrame), "25");
    ASSERT_EQ(t.segments.size(), 1u);
    const kn::MasterSegment& s = *t.segments[0];
    EXPECT_EQ(t.takes[0]->ltcChannel, (kn::MasterTake::ChannelRef{0, 1}));
    ASSERT_EQ(t.takes[0]->activeChannels.size(), 1u);
    EXPECT_EQ(t.takes[0]->activeChannels[0].ch, 0);
    EXPECT_EQ(s.ltcRate, (FrameRate{25, 1}));
    EXPECT_FALSE(s.ltcDropFrame);
    EXPECT_EQ(s.ltcRuns.size(), 1u);

    ASSERT_EQ(titles(t), std::vector<std::string>{"LTC track found in Sc1_T1"});
    EXPECT_EQ(t.issues[0].severity, Issue::Severity::info);
    EXPECT_EQ(t.issues[0].detail, "Timecode audio decoded at 25 fps and used as the master timecode.");

    for (const auto& f : {code.bodyFrames()[0], code.bodyFrames()[137], code.bodyFrames()[499]}) {
        // 700 samples lie inside a frame of 1920, so the second pass proves that the timecode runs
        // on between frame starts: it must be 0.0146 s past the label. The caller's 30 fps must
        // not replace the 25 fps of the LTC.
        for (int64_t extra : {0, 700}) {
            auto at = t.tcAt(s, FrameRate{30, 1}, static_cast<double>(f.sample + extra));
            EXPECT_EQ(at.source, "LTC track");
            EXPECT_EQ(at.rate, (FrameRate{25, 1}));
            EXPECT_FALSE(at.dropFrame);
            EXPECT_FALSE(at.warning.has_value());
            EXPECT_NEAR(at.labelSeconds, seconds(f.label, 25) + extra / 48000.0, 0.001) << f.sample;
        }
    }
    // From the start of the file (0.04 s before 10:00:00:00) to its end.
    EXPECT_EQ(t.rangeText(s), "09:59:59:24 \u2013 10:00:20:01");

    // Switched off: the embedded timecode answers, which agrees here.
    t.setSource(TimecodeSource::automatic(), false, FrameRate{25, 1});
    // Body frame 137 is 5.48 s after the first, label 10:00:05:12. The embedded path is held to
    // 1e-9 s, against 0.001 s for positions read from the decoded LTC.
    auto embedded = t.tcAt(s, FrameRate{30, 1}, static_cast<double>(code.bodyFrames()[137].sample));
    EXPECT_EQ(embedded.source, "Embedded TC");
    EXPECT_NEAR(embedded.labelSeconds, seconds(code.bodyFrames()[137].label, 25), 1e-9);

    // A typed start wins over both.
    t.setSource(TimecodeSource::manual("01:00:00:00"), true, FrameRate{25, 1});
    // Position 48000 is one second into the file, so the typed 01:00:00:00 gives 3600 + 1. The LTC
    // is switched on again here, which shows that the manual start takes precedence over it.
    auto manual = t.tcAt(s, FrameRate{30, 1}, 48000);
    EXPECT_EQ(manual.source, "Manual start");
    EXPECT_DOUBLE_EQ(manual.labelSeconds, 3601);
    EXPECT_EQ(manual.rate, (FrameRate{25, 1}));
    EXPECT_FALSE(manual.dropFrame);
}

TEST_F(MasterLtc, DisagreementWithTheEmbeddedTimecode)
{
    auto code = ltc(25, 200);
    const uint64_t agreeing = tenOClock - static_cast<uint64_t>(code.bodyFrames()[0].sample);
    // The message gives LTC minus embedded, so its sign is opposite to this field: an embedded
    // timecode 2 frames ahead reads as -2. A difference of one frame is tolerated without a
    // warning.
    struct Case {
        int64_t frames; // embedded timecode ahead of the LTC by this many frames
        bool useLTC;
        std::string detail; // empty: no warning
    };
    const Case cases[] = {
        {2, true, "They differ by -2 frames. The LTC track is used."},
        {-3, false, "They differ by 3 frames. The embedded timecode is used (LTC is switched off in Settings)."},
        {1, true, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.frames);
        // A frame at 25 fps is 1920 samples. For -3 frames the cast wraps, but unsigned addition
        // wraps back, so the sum is agreeing - 5760 as intended.
        const uint64_t tr = agreeing + static_cast<uint64_t>(c.frames * 1920);
        // Adding 10 keeps a minus sign out of the file names: Dis12, Dis7 and Dis11.
        MasterTimeline t = loadWithLtc("Dis" + std::to_string(c.frames + 10) + ".wav", code, tr, "25", c.useLTC);
        const std::string name = t.segments[0]->displayName();
        std::vector<std::string> want{"LTC track found in " + name};
        if (!c.detail.empty())
            want.push_back("LTC track and embedded timecode disagree in " + name);
        ASSERT_EQ(titles(t), want);
        if (!c.detail.empty()) {
            EXPECT_EQ(t.issues[1].severity, Issue::Severity::warning);
            EXPECT_EQ(t.issues[1].detail, c.detail);
        }
        if (!c.useLTC) {
            EXPECT_EQ(t.issues[0].detail, "Timecode audio decoded at 25 fps. Not used: Settings say to use the "
                                          "embedded timecode.");
        }
        auto at = t.tcAt(*t.segments[0], FrameRate{25, 1}, 48000);
        EXPECT_EQ(at.source, c.useLTC ? "LTC track" : "Embedded TC");
    }
}

TEST_F(MasterLtc, JumpIsAnError)
{
    // Body frame 250 is relabelled 11:00:00:00 while the signal continues without a gap, so the
    // break is in the labels and not in the sound.
    auto code = ltc(25, 500, {10, 0, 0, 0}, false, {{250, {11, 0, 0, 0}}});
    MasterTimeline t = loadWithLtc("Jumpy.wav", code, std::nullopt, std::nullopt);
    const kn::MasterSegment& s = *t.segments[0];
    ASSERT_EQ(s.ltcRuns.size(), 2u);
    // The order matters to the indexes below: the finding from the headers comes first, then the
    // jump, then the note that LTC was found.
    ASSERT_EQ(titles(t), (std::vector<std::string>{"No embedded timecode in the master WAV files", "LTC jump in Jumpy",
                                                   "LTC track found in Jumpy"}));
    EXPECT_EQ(t.issues[1].severity, Issue::Severity::error);
    // Body frame 250 starts 251 frames (10.04 s) into the file.
    EXPECT_EQ(t.issues[1].detail, "At 10.0 s into the recording the LTC jumps from 10:00:09:24 to 11:00:00:00.");
    // Each side of the jump reads its own run.
    auto before = t.tcAt(s, FrameRate{25, 1}, static_cast<double>(code.bodyFrames()[100].sample));
    auto after = t.tcAt(s, FrameRate{25, 1}, static_cast<double>(code.bodyFrames()[400].sample));
    // Frame 100 is 4 s after 10:00:00:00, giving 36004. Frame 400 is 150 frames, or 6 s, after the
    // jump to 11:00:00:00, giving 39606. A single line fitted through both runs would miss both
    // values.
    EXPECT_NEAR(before.labelSeconds, 36004, 0.001);
    EXPECT_NEAR(after.labelSeconds, 39606, 0.001);
}

TEST_F(MasterLtc, DropFrameLtcIsMeasured)
{
    // Ten seconds before the minute is 300 frames, so body frame 300 is the first after the skip
    // and carries 10:01:00;02. Frames 5 and 399 test well before and after it.
    auto code = ltc(30000.0 / 1001, 400, {10, 0, 50, 0}, true);
    MasterTimeline t = loadWithLtc("DF.wav", code, std::nullopt, std::nullopt);
    const kn::MasterSegment& s = *t.segments[0];
    EXPECT_EQ(s.ltcRate, (FrameRate{30000, 1001}));
    EXPECT_TRUE(s.ltcDropFrame);
    EXPECT_EQ(t.issues.back().detail, "Timecode audio decoded at 29.97 fps drop frame and used as the master timecode.");
    // The stretch crosses 10:01:00;02, where drop-frame labels skip 00 and
    // 01: counted plainly they would make the rate look like 30 fps.
    // Past the minute, too, the timecode follows the labels.
    for (size_t i : {5u, 300u, 399u}) {
        const auto f = code.bodyFrames()[i];
        auto at = t.tcAt(s, FrameRate{25, 1}, static_cast<double>(f.sample));
        EXPECT_TRUE(at.dropFrame);
        EXPECT_NEAR(at.labelSeconds, seconds(f.label, 30), 0.001) << i;
    }
}

TEST_F(MasterLtc, LongRecordingAcrossChunks)
{
    // 65 s: two LTC chunks overlapping by 0.2 s; frames decoded twice are dropped.
    auto code = ltc(25, 1625);
    MasterTimeline t;
    t.load({write("Long.wav", {.channels = {code.samples}})});
    // The callback locks a mutex, so reports may come from several threads. For that reason the
    // test counts the reports and looks for a single 1.0 instead of expecting an order.
    std::vector<double> reports;
    std::mutex m;
    t.loadAudio(ChannelMode::automatic(), [&](double f) {
        std::lock_guard lock(m);
        reports.push_back(f);
    });
    EXPECT_EQ(reports.size(), 4u); // 2 analysis blocks + 2 LTC chunks
    EXPECT_EQ(std::count(reports.begin(), reports.end(), 1.0), 1);
    const kn::MasterSegment& s = *t.segments[0];
    // A single run shows that the join between the chunks is not taken for a jump.
    ASSERT_EQ(s.ltcRuns.size(), 1u);
    EXPECT_EQ(titles(t), (std::vector<std::string>{"No embedded timecode in the master WAV files",
                                                   "LTC track found in Long"}));
    // Frame 1500 is 60 s after the first one. Its neighbours test the region around the join, and
    // frame 1600 lies well beyond it.
    for (size_t i : {1499u, 1500u, 1501u, 1600u}) {
        const auto f = code.bodyFrames()[i];
        EXPECT_NEAR(t.tcAt(s, FrameRate{25, 1}, static_cast<double>(f.sample)).labelSeconds, seconds(f.label, 25), 0.001);
    }
}

TEST_F(MasterLtc, SourcesWithoutLtc)
{
    std::vector<float> tone(48000);
    for (size_t i = 0; i < tone.size(); ++i)
        tone[i] = static_cast<float>(0.3 * std::sin(static_cast<double>(i) * 0.1));
    // 10:00:00;00 at 29.97 drop frame: 10 x 3600 x 30 frames minus the
    // dropped ones, 1078920 real frames.
    const uint64_t dfTr = 1078920ull * 48048 / 30;
    MasterTimeline t;
    t.load({write("df.wav", {.channels = {tone}, .tr = dfTr, .tcRate = "30000/1001", .tcFlag = "DF"})});
    t.loadAudio(ChannelMode::automatic(), {});
    auto at = t.tcAt(*t.segments[0], FrameRate{25, 1}, 0);
    EXPECT_EQ(at.source, "Embedded TC");
    EXPECT_TRUE(at.dropFrame);
    EXPECT_EQ(at.rate, (FrameRate{30000, 1001}));
    EXPECT_NEAR(at.labelSeconds, 36000, 1e-6);
    // One second holds 29.97 frames, so the end is shown as the nearest frame, 10:00:01;00.
    EXPECT_EQ(t.rangeText(*t.segments[0]), "10:00:00;00 \u2013 10:00:01;00");

    // A 25 fps file flagged drop frame still counts plainly.
    MasterTimeline p;
    p.load({write("pal.wav", {.channels = {tone}, .tr = tenOClock, .tcRate = "25", .tcFlag = "DF"})});
    // No loadAudio is needed here: the embedded timecode can be read right after load. 24000
    // samples add 0.5 s.
    auto pal = p.tcAt(*p.segments[0], FrameRate{30, 1}, 24000);
    EXPECT_FALSE(pal.dropFrame);
    EXPECT_DOUBLE_EQ(pal.labelSeconds, 36000.5);

    // Neither LTC nor an embedded reference: the file's creation time, at the
    // caller's rate when nothing states one.
    MasterTimeline c;
    c.load({write("plain.wav", {.channels = {tone}})});
    c.setSource(TimecodeSource::earliestCreation(), true, FrameRate{25, 1});
    // setSource was given 25 fps and tcAt 24, and the answer must carry 24. Position 4800 is 0.1 s
    // into the file, added to fallbackBase.
    auto created = c.tcAt(*c.segments[0], FrameRate{24, 1}, 4800);
    EXPECT_EQ(created.source, "Creation time");
    EXPECT_EQ(created.rate, (FrameRate{24, 1}));
    EXPECT_FALSE(created.dropFrame);
    EXPECT_DOUBLE_EQ(created.labelSeconds, c.fallbackBase + 0.1);
}

TEST_F(MasterLtc, NearestRunAndExtrapolationWarning)
{
    MasterTimeline t;
    t.load({write("runs.wav", {.channels = {std::vector<float>(100)}})});
    kn::MasterSegment& s = *t.segments[0];
    s.ltcRate = FrameRate{25, 1};
    const double slope = 25.0 / 48000;
    // A run holds its first and last sample, the frame count at the first sample, and the slope in
    // frames per sample. The first run spans 48000 samples x 25 / 48000 = 25 frames, so it ends at
    // 900025.
    s.ltcRuns = {{48000, 96000, 900000, slope}, {192000, 240000, 950000, slope}};
    struct Case {
        double position;
        double frames;
        std::optional<std::string> warning;
    };
    // Positions are extended from the nearest run, measured to its closer end. 144001 is 47999
    // samples before the second run and 48001 after the first, so the second answers. 403200 is
    // 3.4 s past the last run and yields 950000 + 110 frames, still a usable timecode but with the
    // warning.
    const Case cases[] = {
        {48000, 900000, std::nullopt},
        {96000, 900025, std::nullopt},
        {144000, 900050, std::nullopt}, // as far from both: the earlier run
        {144001, 950000 - 47999 * slope, std::nullopt},
        {240000 + 96000, 950000 + 144000 * slope, std::nullopt}, // 2.0 s past the last run
        {240000 + 163200, 950000 + 211200 * slope, "No LTC within 3 s of the match; extrapolated."},
        {0, 900000 - 25, std::nullopt},
    };
    for (const Case& c : cases) {
        auto at = t.tcAt(s, FrameRate{30, 1}, c.position);
        EXPECT_EQ(at.source, "LTC track");
        EXPECT_NEAR(at.labelSeconds, c.frames / 25, 1e-6) << c.position;
        EXPECT_EQ(at.warning, c.warning) << c.position;
    }
}

} // namespace

namespace {

// Frames made by hand: what the chunks of a segment would have decoded.
class LtcAnalysis : public MasterLtc {
protected:
    // Loading a file without a time reference already leaves a finding, so the list is emptied to
    // let the tests see what analyseLTC adds.
    void SetUp() override
    {
        timeline.load({write("Syn.wav", {.channels = {std::vector<float>(100)}})});
        timeline.issues.clear();
    }
    // The segment is looked up on each call, so after another load this refers to the new segment;
    // a reference kept from before should not be reused.
    kn::MasterSegment& segment() { return *timeline.segments[0]; }

    // Frames `spacing` samples apart counting from h:m:s:f at `nominal` labels a second.
    static std::vector<kn::LTCFrame> counting(int64_t count, double spacing, int64_t nominal, int64_t first = 0,
                                              int64_t startLabel = 36000 * 25)
    {
        // Labels count plainly, with no drop-frame skips. The default start is 10:00:00:00 only at
        // nominal 25; for other rates the caller passes 36000 x nominal. Positions are rounded
        // from i x spacing, so a fractional spacing such as 1601.6 builds up no error.
        std::vector<kn::LTCFrame> out;
        for (int64_t i = 0; i < count; ++i) {
            int64_t l = startLabel + i;
            out.push_back({first + std::llround(static_cast<double>(i) * spacing), l / nominal / 3600,
                           l / nominal / 60 % 60, l / nominal % 60, l % nominal, false});
        }
        return out;
    }

    MasterTimeline timeline;
};

TEST_F(LtcAnalysis, DuplicatesWithinFiveMillisecondsAreDropped)
{
    // 5 ms at 48 kHz is 240 samples. At that distance the stray is dropped as a duplicate of frame
    // 50. One sample further it is kept and makes two jumps, from hour 10 to hour 3 and back.
    for (int64_t apart : {240, 241}) {
        timeline.issues.clear();
        auto frames = counting(100, 1920, 25);
        // A stray frame with another label right after frame 50.
        kn::LTCFrame stray = frames[50];
        stray.sample += apart;
        stray.h = 3;
        frames.push_back(stray);
        // Reversed input yields false jumps unless analyseLTC sorts by sample before it compares
        // neighbours.
        std::reverse(frames.begin(), frames.end()); // chunks arrive in any order
        timeline.analyseLTC(segment(), frames);
        size_t jumps = 0;
        for (const Issue& i : timeline.issues)
            jumps += i.title == "LTC jump in Syn" ? 1 : 0;
        EXPECT_EQ(jumps, apart == 240 ? 0u : 2u) << apart;
    }
}

TEST_F(LtcAnalysis, DropFlagMajorityAndRates)
{
    auto frames = counting(10, 1920, 25);
    // Five flags of ten are not a majority. Setting frame 7, which lies outside the first five,
    // makes it six and turns drop frame on.
    for (size_t i = 0; i < 5; ++i)
        frames[i].dropFlag = true;
    timeline.analyseLTC(segment(), frames);
    EXPECT_FALSE(segment().ltcDropFrame); // exactly half
    frames[7].dropFlag = true;
    timeline.analyseLTC(segment(), frames);
    EXPECT_TRUE(segment().ltcDropFrame);

    struct Case {
        int64_t count;
        double spacing;
        int64_t nominal;
        FrameRate rate;
    };
    // The nominal rate comes from the labels, and the measured spacing then decides between it and
    // its 1000/1001 variant. That takes at least a second of LTC: 30 frames span 29 x 1601.6
    // samples, about 0.97 s, so they stay at 30 although spaced for 29.97. 100 such frames span
    // 3.3 s and give 30000/1001.
    const Case cases[] = {
        {100, 48000 * 1001 / 25000.0, 25, {25, 1}},         // 24.975 fps stays 25
        {100, 48000 * 1001 / 30000.0, 30, {30000, 1001}},   // 29.97 measured
        {100, 1600, 30, {30, 1}},                           // 30 measured
        {30, 48000 * 1001 / 30000.0, 30, {30, 1}},          // under a second: nominal
        {100, 48000 * 1001 / 24000.0, 24, {24000, 1001}},   // 23.976
    };
    for (const Case& c : cases) {
        auto f = counting(c.count, c.spacing, c.nominal, 0, 36000 * c.nominal);
        timeline.analyseLTC(segment(), f);
        EXPECT_EQ(segment().ltcRate, c.rate) << c.count << " " << c.spacing;
    }
}

TEST_F(LtcAnalysis, StatedRateWithTheSameNominalWins)
{
    // Loading again replaces the segment from SetUp, so segment() now has a stated rate.
    // 30000/1001 has the nominal value 30, like the labels, and is preferred to the measured 30.
    timeline.load({write("Stated.wav", {.channels = {std::vector<float>(100)}, .tr = tenOClock, .tcRate = "30000/1001"})});
    // Frames counting at exactly 30 a second: the file's 29.97 is kept.
    auto frames = counting(100, 1600, 30, 0, 36000 * 30);
    timeline.analyseLTC(segment(), frames);
    EXPECT_EQ(segment().ltcRate, (FrameRate{30000, 1001}));
    // A stated rate of another nominal value is not taken.
    timeline.load({write("Other.wav", {.channels = {std::vector<float>(100)}, .tr = tenOClock, .tcRate = "25"})});
    frames = counting(100, 1600, 30, 0, 36000 * 30);
    timeline.analyseLTC(segment(), frames);
    EXPECT_EQ(segment().ltcRate, (FrameRate{30, 1}));
}

TEST_F(LtcAnalysis, JumpTimesAreToldAsDurations)
{
    struct Case {
        double seconds;
        std::string text;
    };
    // The precision shrinks as the time grows: 3725 s is 1 h 2 min 5 s and loses its seconds,
    // while 12.34 s keeps one decimal.
    for (const Case& c : {Case{3725, "1 h 02 min"}, Case{75, "1 min 15 s"}, Case{12.34, "12.3 s"}}) {
        timeline.issues.clear();
        const int64_t at = std::llround(c.seconds * 48000);
        // The first ten frames end one spacing before the jump, and the next ten start exactly on
        // it. Sample spacing stays even, so the labels alone reveal the jump.
        auto frames = counting(10, 1920, 25, at - 10 * 1920);
        // 37000 s is 10:16:40:00, the label expected after the jump. The reported time is the
        // position of this first frame of the new count, not of the last one before it.
        auto after = counting(10, 1920, 25, at, 37000 * 25);
        frames.insert(frames.end(), after.begin(), after.end());
        timeline.analyseLTC(segment(), frames);
        ASSERT_FALSE(timeline.issues.empty());
        EXPECT_EQ(timeline.issues[0].detail,
                  "At " + c.text + " into the recording the LTC jumps from 10:00:00:09 to 10:16:40:00.");
    }
}

} // namespace
