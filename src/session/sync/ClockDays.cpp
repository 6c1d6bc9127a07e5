/*
 * Places timecodes that restart at midnight on one running clock by adding whole days. dayTerms
 * does this for a set of stretches: it grows a settled span outwards from the reference, measures
 * each remaining stretch against that span, and finally shifts all settled ones together.
 * timecodeDate and timecodeDaySeconds derive from recorder files the kind of date and day length a
 * stretch carries, while minuteStart works in frames and splits off whole days itself.
 */
#include "session/sync/ClockDays.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "core/io/LocalTime.h"
#include "core/timecode/LabelClock.h"
#include "core/timecode/Timecode.h"

namespace kn {

namespace {

// Seconds between a stretch and a span; 0 when they overlap.
double apart(double start, double end, double from, double to)
{
    return std::max(0.0, std::max(from - end, start - to));
}

int64_t floorDiv(int64_t a, int64_t b)
{
    // Integer division truncates toward zero, so a negative a with a remainder needs one less: -1
    // / 1500 gives 0, the floor is -1. b must be positive.
    int64_t q = a / b;
    if (a % b != 0 && a < 0)
        --q;
    return q;
}

} // namespace

double nearestDay(double seconds, double target, double day)
{
    if (!(day > 0) || !std::isfinite(seconds) || !std::isfinite(target))
        return seconds;
    return seconds + day * std::round((target - seconds) / day);
}

double dayInSpan(double seconds, double from, double to, double day)
{
    if (!(day > 0) || !(from <= to) || !std::isfinite(seconds))
        return seconds;
    // The first day at or after the span's start.
    const double after = seconds + day * std::ceil((from - seconds) / day);
    if (after <= to)
        return after;
    // With 80000 s, a span of 90000 to 100000 and a day of 86400, after is 166400 (66400 past the
    // span) and before is 80000 (10000 short), so before wins.
    const double before = after - day;
    return from - before <= after - to ? before : after;
}

std::vector<double> dayTerms(const std::vector<std::optional<TimecodeStretch>>& stretches, size_t reference)
{
    const size_t n = stretches.size();
    std::vector<double> days(n, 0.0);
    if (reference >= n || !stretches[reference])
        return days;
    std::vector<bool> settled(n, false);
    settled[reference] = true;
    double from = stretches[reference]->start, to = stretches[reference]->end;
    // The calendar day whose midnight starts the settled stretches' first
    // day, once a settled stretch has told it.
    std::optional<int64_t> firstDate = stretches[reference]->date;
    // Each pass settles one stretch, so the loop ends. A stretch without a value or a positive day
    // length never joins and keeps 0.
    for (;;) {
        std::optional<size_t> best;
        bool bestDated = false;
        double bestApart = std::numeric_limits<double>::infinity(), bestDays = 0;
        for (size_t i = 0; i < n; ++i) {
            if (settled[i] || !stretches[i] || !(stretches[i]->day > 0))
                continue;
            const TimecodeStretch& s = *stretches[i];
            // The nearest of the days around the one that brings its middle
            // to the span's.
            const double k0 = std::round(((from + to) - (s.start + s.end)) / 2 / s.day);
            double k = k0, apartK = std::numeric_limits<double>::infinity();
            // k0 is tried first and the comparison is strict, so a neighbouring day replaces it
            // only with a smaller gap, not an equal one.
            for (double candidate : {k0, k0 - 1, k0 + 1}) {
                const double d = apart(s.start + candidate * s.day, s.end + candidate * s.day, from, to);
                if (d < apartK) {
                    apartK = d;
                    k = candidate;
                }
            }
            // For a reference at 20:00 and a take at 09:00 dated one day later, the nearest day is
            // 0 (11 hours before), the dates say 1, and 1 is close enough to be used.
            const bool dated = s.date && firstDate && std::fabs(static_cast<double>(*s.date - *firstDate) - k) <= 1;
            if (dated) {
                k = static_cast<double>(*s.date - *firstDate);
                apartK = apart(s.start + k * s.day, s.end + k * s.day, from, to);
            }
            // A dated stretch beats an undated one whatever the gaps; within the same kind the
            // smaller gap wins, and the lower index on a tie.
            if (dated > bestDated || (dated == bestDated && apartK < bestApart)) {
                best = i;
                bestDated = dated;
                bestApart = apartK;
                bestDays = k;
            }
        }
        if (!best)
            break;
        const TimecodeStretch& joined = *stretches[*best];
        settled[*best] = true;
        days[*best] = bestDays * joined.day;
        from = std::min(from, joined.start + days[*best]);
        to = std::max(to, joined.end + days[*best]);
        // An undated reference gets its date from the first dated stretch to join: one dated 101
        // and placed on day 1 makes day 0 date 100.
        if (!firstDate && joined.date)
            firstDate = *joined.date - static_cast<int64_t>(bestDays);
    }
    // The night starts on the first day, not before midnight.
    const double day = stretches[reference]->day;
    if (day > 0) {
        // If the earliest start is -3600 with a day of 86400, the floor is -1 and everything
        // settled moves up by 86400, putting that start at 82800.
        const double move = -std::floor(from / day) * day;
        for (size_t i = 0; i < n; ++i) {
            if (settled[i])
                days[i] += move;
        }
    }
    return days;
}

std::optional<int64_t> timecodeDate(const WAVFile& file)
{
    if (!file.timeReference() || !file.originationDate() || file.sampleRate() <= 0)
        return std::nullopt;
    const std::optional<int64_t> date = LocalTime::dayNumber(*file.originationDate());
    if (!date)
        return std::nullopt;
    const double timecode = static_cast<double>(*file.timeReference()) / static_cast<double>(file.sampleRate());
    const double clock = LocalTime::timeOfDay(*file.originationDate());
    // A clock of 5 s against a timecode of 86390 s rounds to -1, so the timecode's day began on
    // the date before.
    return *date + static_cast<int64_t>(std::round((clock - timecode) / 86400));
}

double timecodeDaySeconds(const std::vector<std::shared_ptr<const WAVFile>>& files)
{
    // The first file with a usable rate decides for all. Entries must not be null, and a missing
    // drop flag counts as non-drop.
    for (const auto& file : files) {
        if (file->tcRate() && file->tcRate()->isUsable())
            return LabelClock{*file->tcRate(), file->tcDropFrame().value_or(false)}.daySeconds();
    }
    return 86400;
}

int64_t minuteStart(int64_t frame, const FrameRate& rate, bool dropFrame)
{
    const int64_t nominal = rate.nominal();
    if (!(dropFrame && rate.isDropFrameRate()))
        return floorDiv(frame, nominal * 60) * nominal * 60;
    // Days are split off rounding down, so the label is built from a count within one day even
    // when frame is negative.
    const int64_t day = Timecode::framesPerDay(rate, true);
    const int64_t days = floorDiv(frame, day);
    const auto [h, m, s, f] = Timecode{frame - days * day, rate, true}.components();
    const int64_t minutes = h * 60 + m;
    // A minute that skips label numbers starts at its first numbered frame.
    const int64_t skipped = minutes % 10 != 0 ? (nominal == 60 ? 4 : 2) : 0;
    return days * day + Timecode::framesFromLabelSeconds(rate, true, static_cast<double>(minutes * 60)) + skipped;
}

} // namespace kn
