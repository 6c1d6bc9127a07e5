/*
 * Checks that LabelClock turns the seconds a timecode label shows back into the frames and real
 * seconds behind it. Timecode::labelSeconds supplies many of the labels, so the conversion is
 * tested as its inverse; further cases go outside one day and measure how long a day of labels
 * really lasts.
 */
#include "core/timecode/LabelClock.h"

#include <gtest/gtest.h>

#include "core/timecode/Timecode.h"

namespace kn {
namespace {

const FrameRate k2997{30000, 1001}, k5994{60000, 1001}, k23976{24000, 1001}, k25{25, 1};

TEST(LabelClock, TurnsLabelsBackIntoTheFramesThatWroteThem)
{
    struct Case {
        const char* label;
        FrameRate rate;
        bool dropFrame;
        int64_t frames;
    };
    // At 29.97 drop frame a ten-minute block holds 17982 frames, so ten hours are 60 * 17982 =
    // 1078920, against 36000 * 30 = 1080000 without dropping.
    const Case cases[] = {
        {"10:00:00;00", k2997, true, 1078920}, {"10:00:00:00", k2997, false, 1080000},
        {"00:01:00;02", k2997, true, 1800},    {"00:00:59;29", k2997, true, 1799},
        {"00:10:00;00", k2997, true, 17982},   {"23:59:59;29", k2997, true, 2589407},
        {"10:00:00;00", k5994, true, 2157840}, {"00:01:00;04", k5994, true, 3600},
        {"10:00:00:00", k23976, false, 864000}, {"10:00:00:00", k25, false, 900000},
        // The flag alone does not drop frames at a rate that has none to drop.
        {"10:00:00;00", k25, true, 900000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        const auto tc = Timecode::parse(c.label, c.rate, c.dropFrame);
        ASSERT_TRUE(tc);
        ASSERT_EQ(tc->frames, c.frames);
        const double label = Timecode::labelSeconds(c.rate, c.dropFrame, double(c.frames));
        const LabelClock clock{c.rate, c.dropFrame};
        EXPECT_NEAR(clock.frames(label), double(c.frames), 1e-6);
        EXPECT_NEAR(clock.seconds(label), double(c.frames) / c.rate.fps(), 1e-6);
    }
}

TEST(LabelClock, KeepsTheFractionOfAFrame)
{
    // Every frame of the first eleven minutes at 29.97 drop frame, and a
    // quarter into each: the skipped numbers at the turn of each minute are
    // where counting label seconds at 30 goes wrong.
    const LabelClock clock{k2997, true};
    for (int64_t f = 0; f < 11 * 1800; f += 7) {
        for (double part : {0.0, 0.25}) {
            const double x = double(f) + part;
            ASSERT_NEAR(clock.frames(Timecode::labelSeconds(k2997, true, x)), x, 1e-6) << x;
        }
    }
    const LabelClock fast{k5994, true};
    // These two straddle the first minute turn at 59.94, where numbers 00 to 03 are skipped and
    // frame 3600 reads 00:01:00;04.
    EXPECT_NEAR(fast.frames(Timecode::labelSeconds(k5994, true, 3599.5)), 3599.5, 1e-6);
    EXPECT_NEAR(fast.frames(Timecode::labelSeconds(k5994, true, 3600.5)), 3600.5, 1e-6);
}

TEST(LabelClock, CountsWholeDaysOutsideTheDay)
{
    const LabelClock drop{k2997, true};
    EXPECT_NEAR(drop.frames(86400 + 60 + 2.0 / 30), 2589408 + 1800, 1e-6);
    // The day count rounds down: the label is day -1 plus 00:01:00;02, so 1800 frames are added to
    // -2589408 and not subtracted from zero.
    EXPECT_NEAR(drop.frames(-86400 + 60 + 2.0 / 30), -2589408 + 1800, 1e-6);
    const LabelClock plain{k25, false};
    EXPECT_DOUBLE_EQ(plain.seconds(90000), 90000);
    EXPECT_DOUBLE_EQ(plain.seconds(-5), -5);
}

TEST(LabelClock, ADayOfLabelsInRealSeconds)
{
    EXPECT_DOUBLE_EQ((LabelClock{k25, false}.daySeconds()), 86400);
    // 2589408 frames * 1001 / 30000 = 86399.9136 s; without dropping, 2592000 frames last 86486.4
    // s.
    EXPECT_NEAR((LabelClock{k2997, true}.daySeconds()), 86399.9136, 1e-9);
    EXPECT_NEAR((LabelClock{k2997, false}.daySeconds()), 86486.4, 1e-9);
    EXPECT_NEAR((LabelClock{k23976, false}.daySeconds()), 86486.4, 1e-9);
    EXPECT_NEAR((LabelClock{k5994, true}.daySeconds()), 86399.9136, 1e-9);
}

} // namespace
} // namespace kn
