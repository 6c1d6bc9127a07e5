// Whole days on the sync's clock: timecodes start again at midnight, the
// clock runs on.

#include <gtest/gtest.h>

#include "core/timecode/Timecode.h"
#include "session/sync/ClockDays.h"
#include "support/TempDir.h"
#include "support/WavWriter.h"

namespace kn {
namespace {

constexpr double kDay = 86400;

TEST(ClockDays, NearestDayTakesTheWholeDaysThatBringAValueNearest)
{
    EXPECT_DOUBLE_EQ(nearestDay(10, 86390, kDay), 86410);
    EXPECT_DOUBLE_EQ(nearestDay(86390, 10, kDay), -10);
    EXPECT_DOUBLE_EQ(nearestDay(36000, 36100, kDay), 36000);
    // Two days away comes back two days.
    EXPECT_DOUBLE_EQ(nearestDay(100, 2 * kDay + 50, kDay), 2 * kDay + 100);
    // A drop-frame day is a little shorter than 86400 s.
    EXPECT_DOUBLE_EQ(nearestDay(20, 86380, 86399.9136), 86419.9136);
}

TEST(ClockDays, DayInSpanPutsAValueInsideTheSpanOrNearestIt)
{
    struct Case {
        double seconds, from, to, want;
    };
    const Case cases[] = {
        {10, 86340, 86490, 86410},        // after midnight, inside a night
        {86395, 86340, 86490, 86395},     // before midnight, inside it already
        {21600, 21000, 66614, 21600},     // 06:00 on a day from 05:50 to 18:30: stays
        {21600, 66590, 66614, 108000},    // with only the evening on the clock, the next morning is nearer
        {30, 86340, 86350, 86430},        // after the span, a day on
        {86330, 100, 200, -70},           // just before a span that starts after midnight
        {50, 0, 2 * kDay, 50},            // a span of two days: the earliest day inside
        {50, 300, 200, 50},               // no span: unmoved
    };
    for (const auto& c : cases)
        EXPECT_DOUBLE_EQ(dayInSpan(c.seconds, c.from, c.to, kDay), c.want)
            << c.seconds << " in " << c.from << " to " << c.to;
}

TEST(ClockDays, DayTermsFollowTheNightFromItsFirstDay)
{
    // T001 23:59:00-23:59:50, T002 00:00:20-00:01:30 (the reference), a second
    // recorder from 00:00:30, and one without timecode.
    const std::vector<std::optional<TimecodeStretch>> night = {
        TimecodeStretch{86340, 86390, kDay},
        TimecodeStretch{20, 90, kDay},
        TimecodeStretch{30, 80, kDay},
        std::nullopt,
    };
    EXPECT_EQ(dayTerms(night, 1), (std::vector<double>{0, kDay, kDay, 0}));
    // Whichever is the reference, the night starts on the first day.
    EXPECT_EQ(dayTerms(night, 0), (std::vector<double>{0, kDay, kDay, 0}));
    // Without a reference stretch nothing moves.
    EXPECT_EQ(dayTerms(night, 3), (std::vector<double>{0, 0, 0, 0}));
    EXPECT_EQ(dayTerms(night, 9), (std::vector<double>{0, 0, 0, 0}));
}

TEST(ClockDays, DayTermsKeepALongDayOnOneDay)
{
    // Takes at 05:50, 12:00 and 18:29:50 (the reference): the morning take is
    // 12 h 40 min before the reference, but the midday take joins first and
    // the morning is then nearer to it than to the next morning.
    const std::vector<std::optional<TimecodeStretch>> day = {
        TimecodeStretch{21000, 21020, kDay},
        TimecodeStretch{43200, 43220, kDay},
        TimecodeStretch{66590, 66614, kDay},
    };
    EXPECT_EQ(dayTerms(day, 2), (std::vector<double>{0, 0, 0}));
    // A daytime shoot stays where its timecode says.
    const std::vector<std::optional<TimecodeStretch>> office = {
        TimecodeStretch{36000, 36050, kDay},
        TimecodeStretch{36003, 36061, kDay},
    };
    EXPECT_EQ(dayTerms(office, 0), (std::vector<double>{0, 0}));
}

TEST(ClockDays, DayTermsAreWholeDaysOfEachTimecode)
{
    // A 29.97 drop-frame recorder after midnight with a 25 fps one before it.
    const double dropDay = 86399.9136;
    const std::vector<std::optional<TimecodeStretch>> mixed = {
        TimecodeStretch{86370, 86420, kDay},
        TimecodeStretch{5, 60, dropDay},
    };
    const auto days = dayTerms(mixed, 0);
    EXPECT_EQ(days[0], 0);
    EXPECT_DOUBLE_EQ(days[1], dropDay);
}

TEST(ClockDays, ARecordersDayIsADayOfTheTimecodeItsFilesState)
{
    test::TempDir dir;
    auto wav = [&](const char* name, std::optional<std::string> rate, bool dropFrame) {
        test::WavDescription d;
        d.frames = 480;
        test::BextInfo bext;
        bext.timeReference = 48000;
        d.bext = bext;
        if (rate) {
            test::IxmlInfo ixml;
            ixml.timecodeRate = *rate;
            ixml.timecodeFlag = dropFrame ? "DF" : "NDF";
            d.ixml = ixml;
        }
        test::writeWav(dir / name, d);
        return WAVFile::open(dir / name);
    };
    const auto df = wav("df.wav", "30000/1001", true);
    const auto ndf = wav("ndf.wav", "30000/1001", false);
    const auto unstated = wav("plain.wav", std::nullopt, false);
    EXPECT_NEAR(timecodeDaySeconds({df}), 86399.9136, 1e-9);
    EXPECT_NEAR(timecodeDaySeconds({ndf}), 86486.4, 1e-9);
    EXPECT_DOUBLE_EQ(timecodeDaySeconds({unstated}), kDay);
    // The first file that states a rate speaks for its take.
    EXPECT_NEAR(timecodeDaySeconds({unstated, df}), 86399.9136, 1e-9);
}

TEST(ClockDays, MinuteStartIsTheFirstFrameOfItsLabelMinute)
{
    const FrameRate r25{25, 1}, ntsc{30000, 1001}, fast{60000, 1001};
    struct Case {
        int64_t frame;
        FrameRate rate;
        bool dropFrame;
        int64_t want;
    };
    const Case cases[] = {
        {1000000, r25, false, 999000},
        {-100, r25, false, -1500},
        {1078920, ntsc, true, 1078920},       // 10:00:00;00
        {1078919, ntsc, true, 1078920 - 1798}, // 09:59:59;29 is in the minute from 09:59:00;02
        {1850, ntsc, true, 1800},             // 00:01:01;22: the minute's first label is ;02
        {17990, ntsc, true, 17982},           // 00:10:00;08
        {1080100, ntsc, false, 1080000},      // non-drop at 29.97: whole minutes of 30 frames
        {3700, fast, true, 3600},             // 00:01:01;44 at 59.94: from 00:01:00;04
        {2589408 + 5, ntsc, true, 2589408},   // the next day's first minute
    };
    for (const auto& c : cases) {
        EXPECT_EQ(minuteStart(c.frame, c.rate, c.dropFrame), c.want) << c.frame;
        // Its label always reads a whole minute.
        const auto [h, m, s, f] = Timecode{c.want, c.rate, c.dropFrame}.components();
        EXPECT_EQ(s, 0) << c.frame;
        EXPECT_LE(f, c.rate.nominal() == 60 ? 4 : 2) << c.frame;
    }
}

} // namespace
} // namespace kn
