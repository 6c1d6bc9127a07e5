// Whole days on the sync's clock: timecodes start again at midnight, the
// clock runs on.

#include <gtest/gtest.h>

#include <chrono>

#include "core/timecode/Timecode.h"
#include "session/sync/ClockDays.h"
#include "support/TempDir.h"
#include "support/WavWriter.h"

namespace kn {
namespace {

constexpr double kDay = 86400;

TimecodeStretch stretch(double start, double end, double day, std::optional<int64_t> date = std::nullopt)
{
    return TimecodeStretch{start, end, day, date};
}

// A calendar day as LocalTime::dayNumber counts it.
int64_t dayOf(int year, unsigned month, unsigned day)
{
    return std::chrono::sys_days{std::chrono::year{year} / month / day}.time_since_epoch().count();
}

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
        {43250, 0, 100, -43150},          // exactly half a day from either day: the earlier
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
        stretch(86340, 86390, kDay),
        stretch(20, 90, kDay),
        stretch(30, 80, kDay),
        std::nullopt,
    };
    EXPECT_EQ(dayTerms(night, 1), (std::vector<double>{0, kDay, kDay, 0}));
    // Whichever is the reference, the night starts on the first day.
    EXPECT_EQ(dayTerms(night, 0), (std::vector<double>{0, kDay, kDay, 0}));
    // Without a reference stretch nothing moves.
    EXPECT_EQ(dayTerms(night, 3), (std::vector<double>{0, 0, 0, 0}));
    EXPECT_EQ(dayTerms(night, 9), (std::vector<double>{0, 0, 0, 0}));
}

TEST(ClockDays, DayTermsGrowTheSpanEitherWayAndBreakTiesInOrder)
{
    const double h = 3600;
    using Stretches = std::vector<std::optional<TimecodeStretch>>;
    // Takes every four hours from 18:00 to 10:00 the next morning, 20 s each.
    const Stretches fourHourly = {stretch(18 * h, 18 * h + 20, kDay), stretch(22 * h, 22 * h + 20, kDay),
                                  stretch(2 * h, 2 * h + 20, kDay), stretch(6 * h, 6 * h + 20, kDay),
                                  stretch(10 * h, 10 * h + 20, kDay)};
    struct Case {
        const char* what;
        Stretches stretches;
        size_t reference;
        std::vector<double> want;
    };
    const Case cases[] = {
        // Each take is nearest to the one before it, once that one has joined:
        // the settled span grows forward through the night.
        {"a night chained from its first take", fourHourly, 0, {0, 0, kDay, kDay, kDay}},
        // And backward, then the whole night starts on the first day.
        {"a night chained from its last take", fourHourly, 4, {0, 0, kDay, kDay, kDay}},
        // A stretch is near where any part of it is: a recorder rolling all
        // morning ends half an hour before the take at 12:30, while its start
        // lies nearer to the next morning's end of that take.
        {"a recorder rolling all morning",
         {stretch(12.5 * h, 12.5 * h + 600, kDay), stretch(600, 12 * h, kDay)},
         0,
         {0, 0}},
        // Exactly half a day after the reference and half a day before it:
        // the earlier day.
        {"half a day from the span", {stretch(36000, 36100, kDay), stretch(79200, 79300, kDay)}, 0, {kDay, 0}},
        // 23:10 and 00:50 are both 11 h from the take at 12:00: the first in
        // the list joins first, and the other then goes on its side of midnight.
        {"two takes as far either side",
         {stretch(12 * h, 12 * h + 600, kDay), stretch(23 * h + 600, 23 * h + 1200, kDay),
          stretch(3000, 3600, kDay)},
         0,
         {0, 0, kDay}},
        {"two takes as far either side, the other first in the list",
         {stretch(12 * h, 12 * h + 600, kDay), stretch(3000, 3600, kDay),
          stretch(23 * h + 600, 23 * h + 1200, kDay)},
         0,
         {kDay, kDay, 0}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(dayTerms(c.stretches, c.reference), c.want) << c.what;
}

TEST(ClockDays, DayTermsKeepALongDayOnOneDay)
{
    // Takes at 05:50, 12:00 and 18:29:50 (the reference): the morning take is
    // 12 h 40 min before the reference, but the midday take joins first and
    // the morning is then nearer to it than to the next morning.
    const std::vector<std::optional<TimecodeStretch>> day = {
        stretch(21000, 21020, kDay),
        stretch(43200, 43220, kDay),
        stretch(66590, 66614, kDay),
    };
    EXPECT_EQ(dayTerms(day, 2), (std::vector<double>{0, 0, 0}));
    // A daytime shoot stays where its timecode says.
    const std::vector<std::optional<TimecodeStretch>> office = {
        stretch(36000, 36050, kDay),
        stretch(36003, 36061, kDay),
    };
    EXPECT_EQ(dayTerms(office, 0), (std::vector<double>{0, 0}));
}

TEST(ClockDays, DatesPutATakeHalfADayFromTheOthersOnItsOwnDay)
{
    const int64_t d = dayOf(2026, 3, 14);
    const double h = 3600;
    using Stretches = std::vector<std::optional<TimecodeStretch>>;
    // Takes at 05:50, 12:00 and 22:30 (the reference), 20 s each.
    auto longDay = [&](std::optional<int64_t> t1, std::optional<int64_t> t2, std::optional<int64_t> t3) {
        return Stretches{stretch(5 * h + 50 * 60, 5 * h + 50 * 60 + 20, kDay, t1),
                         stretch(12 * h, 12 * h + 20, kDay, t2), stretch(22.5 * h, 22.5 * h + 20, kDay, t3)};
    };
    struct Case {
        const char* what;
        Stretches stretches;
        size_t reference;
        std::vector<double> want;
    };
    const Case cases[] = {
        // Without dates the nearest day rules: the morning is nearer to the
        // next morning than to the evening before, the midday take follows.
        {"a long day without dates runs from the evening", longDay({}, {}, {}), 2, {kDay, kDay, 0}},
        {"a long day with its dates", longDay(d, d, d), 2, {0, 0, 0}},
        {"07:00 and 19:30 without dates: the evening first",
         {stretch(7 * h, 7 * h + 20, kDay), stretch(19.5 * h, 19.5 * h + 20, kDay)}, 0, {kDay, 0}},
        {"07:00 and 19:30 with their dates",
         {stretch(7 * h, 7 * h + 20, kDay, d), stretch(19.5 * h, 19.5 * h + 20, kDay, d)}, 0, {0, 0}},
        {"the evening's date the day before the morning's",
         {stretch(7 * h, 7 * h + 20, kDay, d + 1), stretch(19.5 * h, 19.5 * h + 20, kDay, d)}, 0, {kDay, 0}},
        {"two shooting days",
         {stretch(8 * h, 8 * h + 20, kDay, d), stretch(18 * h, 18 * h + 20, kDay, d),
          stretch(8 * h, 8 * h + 20, kDay, d + 1), stretch(18 * h, 18 * h + 20, kDay, d + 1)},
         3, {0, 0, kDay, kDay}},
        {"across midnight, dated", {stretch(86340, 86390, kDay, d), stretch(20, 90, kDay, d + 1)}, 1, {0, kDay}},
        // A take without a date joins the day the dated takes have settled:
        // 06:00 lies among the morning's takes, not on the next morning.
        {"a take without a date among dated ones",
         {stretch(22.5 * h, 22.5 * h + 20, kDay, d), stretch(5 * h + 50 * 60, 5 * h + 50 * 60 + 20, kDay, d),
          stretch(6 * h, 6 * h + 20, kDay)},
         0, {0, 0, 0}},
        // Without a date on the reference, the first dated take to join by
        // the nearest day gives the others theirs: the dated takes stay
        // together.
        {"a reference without a date", longDay(d, d, {}), 2, {kDay, kDay, 0}},
        // The next morning's dated take tells the evening reference's date:
        // the midday take dated that day goes before the evening, not after.
        {"a reference without a date between dated takes", longDay(d + 1, d, {}), 2, {kDay, 0, 0}},
        // A recorder whose clock was never set: its date is years off, so it
        // goes by the nearest day.
        {"a date years off",
         {stretch(10 * h, 10 * h + 20, kDay, d), stretch(12 * h, 12 * h + 20, kDay, dayOf(2000, 1, 1))},
         0,
         {0, 0}},
        {"a date a week off", longDay(d, d + 7, d), 2, {0, 0, 0}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(dayTerms(c.stretches, c.reference), c.want) << c.what;

    // A 29.97 drop-frame recorder after midnight: whole days of its timecode.
    const double dropDay = 86399.9136;
    const auto days = dayTerms({stretch(86370, 86420, kDay, d), stretch(5, 60, dropDay, d + 1)}, 0);
    EXPECT_EQ(days[0], 0);
    EXPECT_DOUBLE_EQ(days[1], dropDay);
}

TEST(ClockDays, ADateMovesATakeOnlyWithinADayOfItsNearestDay)
{
    const int64_t d = dayOf(2026, 3, 14);
    const double h = 3600;
    struct Case {
        double reference; // hour of the reference take, dated d
        double take;      // hour of the other take
        int64_t days;     // the take's date: d + days
        std::vector<double> want;
    };
    const Case cases[] = {
        // 12:00 is nearest to the 10:00 reference on its own day.
        {10, 12, 1, {0, kDay}},  // a day on: its date places it
        {10, 12, -1, {kDay, 0}}, // a day back: the day before, which becomes the first day
        {10, 12, 2, {0, 0}},     // two days on: the nearest day stays
        {10, 12, -2, {0, 0}},
        {10, 12, 400, {0, 0}},   // a clock never set
        {10, 12, -400, {0, 0}},
        // 23:00 is nearest to the 01:00 reference the evening before: the
        // date is weighed against that day, not the reference's.
        {1, 23, -1, {kDay, 0}},     // the nearest day itself
        {1, 23, 0, {0, 0}},         // a day after the nearest: its date places it
        {1, 23, -2, {2 * kDay, 0}}, // a day before the nearest: its date places it
        {1, 23, 1, {kDay, 0}},      // two days after the nearest: the nearest day stays
        {1, 23, -3, {kDay, 0}},     // two days before it: the nearest day stays
    };
    for (const Case& c : cases) {
        const std::vector<std::optional<TimecodeStretch>> stretches = {
            stretch(c.reference * h, c.reference * h + 20, kDay, d),
            stretch(c.take * h, c.take * h + 20, kDay, d + c.days),
        };
        EXPECT_EQ(dayTerms(stretches, 0), c.want) << c.take << ":00 dated " << c.days << " day(s) from the "
                                                  << c.reference << ":00 reference";
    }
}

TEST(ClockDays, DatedTakesJoinByTheirDistanceOnTheirDatesDay)
{
    const int64_t d = dayOf(2026, 3, 14);
    const double h = 3600;
    // Three shooting days: 08:00 and 14:00 on the first, 15:00 (the
    // reference) on the second, 12:00 on the third. On their dates' days the
    // third day's take lies 21 hours from the reference and the first day's
    // 25 and 31 hours: the third day joins first, and the first day's takes
    // follow. Joined by their distance on the nearest day instead, 14:00 (an
    // hour from the reference) would come first and stretch the settled span
    // back over the first day; the third day's take, nearest then to the
    // first day and its date two days from that, would land on the first day.
    const std::vector<std::optional<TimecodeStretch>> threeDays = {
        stretch(15 * h, 15 * h + 20, kDay, d),
        stretch(8 * h, 8 * h + 60, kDay, d - 1),
        stretch(14 * h, 14 * h + 60, kDay, d - 1),
        stretch(12 * h, 12 * h + 60, kDay, d + 1),
    };
    EXPECT_EQ(dayTerms(threeDays, 0), (std::vector<double>{kDay, 0, 0, 2 * kDay}));
}

TEST(ClockDays, ATimecodesDateIsTheDayItsMidnightBegan)
{
    test::TempDir dir;
    auto wav = [&](const char* name, std::string date, std::string time, double timecode) {
        test::WavDescription d;
        d.frames = 480;
        test::BextInfo bext;
        bext.originationDate = std::move(date);
        bext.originationTime = std::move(time);
        bext.timeReference = static_cast<uint64_t>(timecode * 48000);
        d.bext = bext;
        test::writeWav(dir / name, d);
        return timecodeDate(*WAVFile::open(dir / name));
    };
    const int64_t d = dayOf(2026, 3, 14);
    EXPECT_EQ(wav("a.wav", "2026-03-14", "10:00:00", 36000), d);
    // A recorder's clock a little off its timecode, either side of midnight.
    EXPECT_EQ(wav("b.wav", "2026-03-15", "00:00:02", 86390), d);
    EXPECT_EQ(wav("c.wav", "2026-03-14", "23:59:58", 5), d + 1);
    // A clock an hour ahead of its timecode in the evening.
    EXPECT_EQ(wav("d.wav", "2026-03-14", "23:30:00", 22.5 * 3600), d);
    // No date written, or one that is no date.
    EXPECT_EQ(wav("e.wav", "", "", 36000), std::nullopt);
    EXPECT_EQ(wav("f.wav", "2026-13-14", "10:00:00", 36000), std::nullopt);
}

TEST(ClockDays, DayTermsAreWholeDaysOfEachTimecode)
{
    // A 29.97 drop-frame recorder after midnight with a 25 fps one before it.
    const double dropDay = 86399.9136;
    const std::vector<std::optional<TimecodeStretch>> mixed = {
        stretch(86370, 86420, kDay),
        stretch(5, 60, dropDay),
    };
    const auto days = dayTerms(mixed, 0);
    EXPECT_EQ(days[0], 0);
    EXPECT_DOUBLE_EQ(days[1], dropDay);
}

TEST(ClockDays, ARecordersDayIsADayOfTheTimecodeItsFilesState)
{
    test::TempDir dir;
    auto wav = [&](const char* name, std::optional<std::string> rate, std::optional<std::string> flag) {
        test::WavDescription d;
        d.frames = 480;
        test::BextInfo bext;
        bext.timeReference = 48000;
        d.bext = bext;
        if (rate) {
            test::IxmlInfo ixml;
            ixml.timecodeRate = *rate;
            ixml.timecodeFlag = flag;
            d.ixml = ixml;
        }
        test::writeWav(dir / name, d);
        return WAVFile::open(dir / name);
    };
    const auto df = wav("df.wav", "30000/1001", "DF");
    const auto ndf = wav("ndf.wav", "30000/1001", "NDF");
    const auto noFlag = wav("noflag.wav", "30000/1001", std::nullopt);
    const auto film = wav("film.wav", "24000/1001", std::nullopt);
    const auto unstated = wav("plain.wav", std::nullopt, std::nullopt);
    EXPECT_NEAR(timecodeDaySeconds({df}), 86399.9136, 1e-9);
    EXPECT_NEAR(timecodeDaySeconds({ndf}), 86486.4, 1e-9);
    // A rate without a drop flag counts every label.
    EXPECT_NEAR(timecodeDaySeconds({noFlag}), 86486.4, 1e-9);
    EXPECT_NEAR(timecodeDaySeconds({film}), 86486.4, 1e-9);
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
