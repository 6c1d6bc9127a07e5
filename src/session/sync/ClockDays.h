#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "core/audio/WAVFile.h"
#include "core/timecode/FrameRate.h"

// Whole days on the sync's clock. The clock runs on past midnight, while the
// timecodes it is made from (a recorder's BWF time reference, a camera's own
// timecode, LTC) start again at 0, so each of them is moved by whole days of
// its own to where it belongs. Pure functions on seconds; any thread.
namespace kn {

// `seconds` moved by whole days of `day` seconds to lie nearest `target`.
double nearestDay(double seconds, double target, double day);

// `seconds` moved by whole days into the span from `from` to `to`; when no
// day puts it there, to the day nearest the span (the earlier on a tie). The
// earliest day inside a span longer than a day. Unmoved for an empty span.
double dayInSpan(double seconds, double from, double to, double day);

// A stretch of recording by its own timecode: seconds since its midnight,
// the seconds in one day of that timecode, and, where its file says, the
// calendar day (LocalTime::dayNumber) on whose midnight that timecode began.
struct TimecodeStretch {
    double start = 0;
    double end = 0;
    double day = 86400;
    std::optional<int64_t> date;
};

// The whole days (seconds) that put every stretch on the reference's night.
// Starting from the reference, the stretches join what is settled one by
// one, the nearest first, each on its nearest day (so a long day of takes
// stays one day, a night's takes after midnight follow those before it).
// Stretches that carry a date join first and go on the day their date gives
// against the dates settled before them, as long as that is within a day of
// the nearest one: the nearest day cannot tell a take 13 hours after another
// from one 11 hours before it, the date can, while a recorder whose clock
// was never set writes dates years off. Then all of them move by whole days
// of the reference so that the earliest starts on the first day (0 to one
// day). Stretches without a value get 0; without a reference stretch every
// term is 0.
std::vector<double> dayTerms(const std::vector<std::optional<TimecodeStretch>>& stretches, size_t reference);

// The calendar day on whose midnight a recorder file's timecode day began:
// the day of its BWF origination date, or the day before or after when its
// origination time and its timecode lie more than half a day apart (a take
// that began just before midnight by its timecode and just after it by the
// recorder's clock). None without a time reference or an origination date.
std::optional<int64_t> timecodeDate(const WAVFile& file);

// Seconds in one day of a recorder's timecode, by the rate and drop flag its
// files state; files that state no rate count their time reference in plain
// seconds since midnight, 86400 a day.
double timecodeDaySeconds(const std::vector<std::shared_ptr<const WAVFile>>& files);

// The first frame of the label minute that holds `frame`: a whole multiple
// of a minute's frames, or in drop frame the first frame the minute's labels
// number (00:01:00;02 is frame 1800 at 29.97). Days before or after the
// first count whole days of frames.
int64_t minuteStart(int64_t frame, const FrameRate& rate, bool dropFrame);

} // namespace kn
