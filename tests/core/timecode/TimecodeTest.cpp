/*
 * Tests the conversion between frame counts and timecode labels in both directions, with libavutil
 * as an independent reference for drop frame. Tables fix single labels, loops run through a day at
 * several rates, and further tests cover fractional label seconds, JSON and duration text. A label
 * wraps at 24 hours while the frame count behind it does not, and the drop flag changes the
 * counting at 29.97 and 59.94 but not at 25.
 */
#include <clocale>
#include <cstring>

#include <gtest/gtest.h>

extern "C" {
#include <libavutil/timecode.h>
}

#include "core/StampError.h"
#include "core/timecode/Timecode.h"

using kn::FrameRate;
using kn::Json;
using kn::Timecode;

namespace {

const FrameRate fps25{25, 1};
const FrameRate ntsc{30000, 1001};
const FrameRate ntsc60{60000, 1001};
const FrameRate film{24000, 1001};

struct DescriptionCase {
    int64_t frames;
    FrameRate rate;
    bool drop;
    const char* text;
};

class DescriptionTest : public testing::TestWithParam<DescriptionCase> {};

TEST_P(DescriptionTest, PrintsLabel)
{
    const auto& c = GetParam();
    EXPECT_EQ((Timecode{c.frames, c.rate, c.drop}.description()), c.text);
}

// Labels wrap by whole days in both directions: at 25 fps a day is 2160000 frames, so -1 and
// -2160001 both read 23:59:59:24. The semicolon follows the drop flag, even at 25 fps where no
// number is skipped. At 29.97 drop frame, 1800 skips ;00 and ;01 and reads 00:01:00;02, but the
// tenth minute skips nothing, so 17982 reads 00:10:00;00.
INSTANTIATE_TEST_SUITE_P(Table, DescriptionTest,
                         testing::Values(DescriptionCase{-1, fps25, false, "23:59:59:24"},
                                         DescriptionCase{90000, fps25, false, "01:00:00:00"},
                                         DescriptionCase{25, fps25, true, "00:00:01;00"},
                                         DescriptionCase{1799, ntsc, true, "00:00:59;29"},
                                         DescriptionCase{1800, ntsc, true, "00:01:00;02"},
                                         DescriptionCase{1800, ntsc, false, "00:01:00:00"},
                                         DescriptionCase{17982, ntsc, true, "00:10:00;00"},
                                         DescriptionCase{2589407, ntsc, true, "23:59:59;29"},
                                         DescriptionCase{2589408, ntsc, true, "00:00:00;00"},
                                         DescriptionCase{3600, ntsc60, true, "00:01:00;04"},
                                         DescriptionCase{2073600, film, false, "00:00:00:00"},
                                         DescriptionCase{-2160001, fps25, false, "23:59:59:24"}));

// Every frame of a whole day at the two drop-frame rates reads the same as FFmpeg's labels.
TEST(Timecode, DropFrameDayMatchesLibavutil)
{
    for (FrameRate rate : {ntsc, ntsc60}) {
        AVTimecode av{};
        ASSERT_EQ(av_timecode_init(&av, AVRational{static_cast<int>(rate.timescale), static_cast<int>(rate.frameDuration)},
                                   AV_TIMECODE_FLAG_DROPFRAME | AV_TIMECODE_FLAG_24HOURSMAX, 0, nullptr),
                  0);
        int64_t day = Timecode::framesPerDay(rate, true);
        char buf[AV_TIMECODE_STR_SIZE];
        int64_t mismatches = 0;
        for (int64_t f = 0; f < day; ++f) {
            av_timecode_make_string(&av, buf, static_cast<int>(f));
            // The order of the && operands makes the count go up just on a difference. The first
            // four are printed and the total is checked after the loop, so a systematic error does
            // not flood the output.
            if (Timecode{f, rate, true}.description() != buf && ++mismatches < 5)
                ADD_FAILURE() << "frame " << f << ": " << Timecode{f, rate, true}.description() << " vs " << buf;
        }
        EXPECT_EQ(mismatches, 0);
    }
}

TEST(Timecode, FramesPerDay)
{
    // 86400 * 30 = 2592000, less 2 numbers in 24 * 54 minutes, which is 2592, leaves 2589408.
    EXPECT_EQ(Timecode::framesPerDay(ntsc, true), 2589408);
    EXPECT_EQ(Timecode::framesPerDay(ntsc60, true), 5178816);
    EXPECT_EQ(Timecode::framesPerDay(ntsc, false), 2592000);
    EXPECT_EQ(Timecode::framesPerDay(fps25, true), 2160000);
    EXPECT_EQ(Timecode::framesPerDay(film, false), 2073600);
}

struct ParseCase {
    const char* text;
    FrameRate rate;
    bool drop;
    std::optional<int64_t> frames;
};

class ParseTest : public testing::TestWithParam<ParseCase> {};

TEST_P(ParseTest, ReadsLabel)
{
    const auto& c = GetParam();
    auto tc = Timecode::parse(c.text, c.rate, c.drop);
    // Asserted, not expected, so a mismatch ends the test before *c.frames is read from an empty
    // optional.
    ASSERT_EQ(tc.has_value(), c.frames.has_value()) << c.text;
    if (tc) {
        EXPECT_EQ(tc->frames, *c.frames) << c.text;
        EXPECT_EQ(tc->rate, c.rate);
        EXPECT_EQ(tc->dropFrame, c.drop);
    }
}

// 1:2:3:4 is 3723 s * 25 + 4 = 93079. Frame numbers must stay below the nominal rate, so 24 passes
// at 25 fps and 25 does not. The skipped label 00:01:00;00 is accepted and computed like its
// neighbours: 1800 - 2 = 1798, the frame that 00:00:59;28 also names. An hour too large for 64
// bits is refused, not wrapped.
INSTANTIATE_TEST_SUITE_P(
    Table, ParseTest,
    testing::Values(ParseCase{"01:00:00:00", fps25, false, 90000}, ParseCase{"01.00.00.00", fps25, false, 90000},
                    ParseCase{"01:00:00;00", fps25, false, 90000}, ParseCase{"01::00:00:00", fps25, false, 90000},
                    ParseCase{" \t01:00:00:00 ", fps25, false, 90000}, ParseCase{"1:2:3:4", fps25, false, 93079},
                    ParseCase{"00:00:00:24", fps25, false, 24}, ParseCase{"00:00:00:25", fps25, false, std::nullopt},
                    ParseCase{"24:00:00:00", fps25, false, std::nullopt},
                    ParseCase{"00:60:00:00", ntsc, true, std::nullopt},
                    ParseCase{"00:00:60:00", film, false, std::nullopt},
                    ParseCase{"01:00:00", fps25, false, std::nullopt},
                    ParseCase{"01:00:00:00:00", fps25, false, std::nullopt},
                    ParseCase{"00:01:00;02", ntsc, true, 1800}, ParseCase{"00:10:00;00", ntsc, true, 17982},
                    ParseCase{"00:01:00;00", ntsc, true, 1798}, ParseCase{"aa:00:00:00", fps25, false, std::nullopt},
                    ParseCase{"-1:00:00:00", fps25, false, std::nullopt},
                    ParseCase{"99999999999999999999:0:0:0", fps25, false, std::nullopt},
                    ParseCase{"", fps25, false, std::nullopt},
                    // Typed, stored and file texts alike: every Unicode space
                    // around the label goes, a line break stays and refuses it.
                    ParseCase{"\u00A001:00:00:00\u00A0", fps25, false, 90000},
                    ParseCase{"\u2009\u300001:00:00:00\u202F", fps25, false, 90000},
                    ParseCase{"\u205F00:01:00;02\u1680", ntsc, true, 1800},
                    ParseCase{"01:00:00:00\n", fps25, false, std::nullopt},
                    ParseCase{"\u202801:00:00:00", fps25, false, std::nullopt},
                    ParseCase{"01:00:00:00\v", fps25, false, std::nullopt},
                    ParseCase{"01:00:\u00A000:00", fps25, false, std::nullopt}));

// Printing and reading back is the identity over a day at several rates.
TEST(Timecode, DescriptionParsesBack)
{
    for (auto [rate, drop] : {std::pair{ntsc, true}, std::pair{ntsc60, true}, std::pair{fps25, false},
                              std::pair{film, false}, std::pair{FrameRate{50, 1}, false}}) {
        int64_t day = Timecode::framesPerDay(rate, drop);
        // 997 is prime, so the samples do not keep landing on the same frame number, and a day
        // takes a few thousand steps instead of millions.
        for (int64_t f = 0; f < day; f += 997) {
            auto back = Timecode::parse(Timecode{f, rate, drop}.description(), rate, drop);
            ASSERT_TRUE(back);
            ASSERT_EQ(back->frames, f) << rate.description();
        }
    }
}

TEST(Timecode, LabelSecondsAndBack)
{
    // 60 + 2/30 is 1802 label frames, less the 2 dropped gives 1800. 2/30 has no exact binary
    // form, so truncating the product could lose a frame.
    EXPECT_EQ(Timecode::framesFromLabelSeconds(ntsc, true, 60 + 2.0 / 30), 1800);
    EXPECT_EQ(Timecode::framesFromLabelSeconds(ntsc, true, 600), 17982);
    // Without drop frame the result is not wrapped: it goes negative before midnight and past
    // 86400 after a day.
    EXPECT_DOUBLE_EQ(Timecode::labelSeconds(fps25, false, -50), -2.0);
    EXPECT_DOUBLE_EQ(Timecode::labelSeconds(fps25, false, 2160000 + 25), 86401.0);
    // Drop frame: 1800 real frames read 00:01:00;02, and the fraction is kept.
    EXPECT_NEAR(Timecode::labelSeconds(ntsc, true, 1800.5), 60 + 2.5 / 30, 1e-9);
    // Drop frame wraps within a day.
    EXPECT_NEAR(Timecode::labelSeconds(ntsc, true, 2589408 + 1800), 60 + 2.0 / 30, 1e-9);
    // Non-drop at a drop rate counts plainly.
    EXPECT_DOUBLE_EQ(Timecode::labelSeconds(ntsc, false, 1800), 60.0);
    // 3600.02 * 25 is 90000.5, and the half frame goes up.
    EXPECT_EQ(Timecode::framesFromLabelSeconds(fps25, false, 3600.02), 90001);
}

TEST(Timecode, Components)
{
    auto c = Timecode{1800, ntsc, true}.components();
    EXPECT_EQ(c, (std::array<int64_t, 4>{0, 1, 0, 2}));
}

TEST(Timecode, JsonRoundTripKeepsOrder)
{
    Timecode tc{17982, ntsc, true};
    Json j = tc;
    EXPECT_EQ(j.dump(), R"({"frames":17982,"rate":{"timescale":30000,"frameDuration":1001},"dropFrame":true})");
    EXPECT_EQ(j.get<Timecode>(), tc);
    // Members are read by name in whatever order, x is ignored, and -3 is kept instead of being
    // wrapped into the day.
    Json extra = Json::parse(R"({"x":1,"dropFrame":false,"rate":{"frameDuration":1,"timescale":25},"frames":-3})");
    EXPECT_EQ(extra.get<Timecode>(), (Timecode{-3, fps25, false}));
}

TEST(Timecode, JsonRefusesMissingMembersAndUnusableRates)
{
    for (const char* text : {R"({"frames":1,"rate":{"timescale":25,"frameDuration":1}})",
                             R"({"frames":1,"rate":{"timescale":25,"frameDuration":0},"dropFrame":false})",
                             R"({"frames":1,"rate":{"timescale":0,"frameDuration":1},"dropFrame":false})",
                             R"({"frames":"1","rate":{"timescale":25,"frameDuration":1},"dropFrame":false})",
                             R"([1,2,3])"}) {
        EXPECT_THROW(Json::parse(text).get<Timecode>(), kn::StampError) << text;
    }
}

TEST(Timecode, EqualityCountsWholeDays)
{
    Timecode a{0, fps25, false};
    Timecode b{2160000, fps25, false};
    EXPECT_EQ(a.description(), b.description());
    EXPECT_NE(a, b);
    // Unequal values may share a hash in general; this pair shows that the frame count enters it
    // unwrapped.
    EXPECT_NE(std::hash<Timecode>{}(a), std::hash<Timecode>{}(b));
}

TEST(FormatDuration, Table)
{
    // The unit is chosen before rounding, so 59.96 stays in seconds and prints 60.0 s. Larger
    // units truncate: 119.9 gives 1 min 59 s, and 7384 = 2 * 3600 + 3 * 60 + 4 loses its 4 s.
    const std::pair<double, const char*> cases[] = {
        {59.94, "59.9 s"},        {59.96, "60.0 s"},        {60, "1 min 00 s"}, {119.9, "1 min 59 s"},
        {3599.9, "59 min 59 s"},  {3600, "1 h 00 min"},     {7384, "2 h 03 min"}, {-3, "-3.0 s"},
        {0, "0.0 s"},
    };
    for (auto [seconds, text] : cases)
        EXPECT_EQ(kn::formatDuration(seconds), text) << seconds;
}

TEST(FormatDuration, IgnoresProcessLocale)
{
    const char* old = std::setlocale(LC_NUMERIC, nullptr);
    // Copied at once, because a later setlocale call may overwrite the string the pointer refers
    // to.
    std::string saved = old ? old : "C";
    if (!std::setlocale(LC_NUMERIC, "de_DE.UTF-8") && !std::setlocale(LC_NUMERIC, "fr_FR.UTF-8"))
        GTEST_SKIP() << "no comma-decimal locale installed";
    // 12.25 is exact in binary, a tie that goes to the even digit: 12.2, with a point even under a
    // comma locale.
    EXPECT_EQ(kn::formatDuration(12.25), "12.2 s");
    EXPECT_EQ(FrameRate(ntsc).description(), "29.97");
    // The locale belongs to the whole process. The checks above are EXPECT, which goes on after a
    // failure, so this restore still runs.
    std::setlocale(LC_NUMERIC, saved.c_str());
}

} // namespace
