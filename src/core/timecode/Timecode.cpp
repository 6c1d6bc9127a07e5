/*
 * Converts between real frame counts, label fields, label seconds, display text and JSON. Text
 * goes through parse to label seconds, and framesFromLabelSeconds takes the skipped numbers out to
 * reach a frame count; components puts them back in, and both description and labelSeconds build
 * on it. The two directions must share the same drop constants and the same test for drop
 * counting, or a label would not survive the round trip.
 */
#include "core/timecode/Timecode.h"

#include <cmath>
#include <vector>

#include "core/StampError.h"
#include "core/text/Format.h"

namespace kn {

namespace {

// Drop-frame constants at nominal 30 or 60.
struct DropConstants {
    int64_t perTenMinutes; // real frames in ten label minutes
    int64_t skipped;       // label numbers skipped per skipping minute
};

bool usesDropArithmetic(const FrameRate& rate, bool dropFrame)
{
    return dropFrame && rate.isDropFrameRate();
}

DropConstants dropConstants(int64_t nominal)
{
    // Nine minutes in ten skip numbers: 10 * 60 * 30 - 9 * 2 = 17982 at 30, and 36000 - 9 * 4 =
    // 35964 at 60.
    return nominal == 60 ? DropConstants{35964, 4} : DropConstants{17982, 2};
}

// Floor division of a positive divisor, for wrapping negative counts.
int64_t floorMod(int64_t a, int64_t b)
{
    int64_t m = a % b;
    return m < 0 ? m + b : m;
}

} // namespace

int64_t Timecode::framesPerDay(const FrameRate& rate, bool dropFrame)
{
    int64_t n = rate.nominal();
    // A day holds 144 blocks of ten minutes, so at nominal 30 this gives 17982 * 144 = 2589408
    // frames.
    if (usesDropArithmetic(rate, dropFrame))
        return (n * 600 - dropConstants(n).skipped * 9) * 144;
    return n * 86400;
}

std::array<int64_t, 4> Timecode::components() const
{
    int64_t n = rate.nominal();
    // Wrapping first keeps every field non-negative: frame -1 at 25 fps reads 23:59:59:24.
    int64_t g = floorMod(frames, framesPerDay(rate, dropFrame));
    if (usesDropArithmetic(rate, dropFrame)) {
        DropConstants c = dropConstants(n);
        int64_t perMinute = n * 60 - c.skipped;
        int64_t q = g / c.perTenMinutes;
        int64_t r = g % c.perTenMinutes;
        g += 9 * c.skipped * q;
        // The first minute of a block is longer by the skipped numbers, so they come off before
        // dividing. At nominal 30, frame 1799 gives 1797 / 1798 = 0 and stays 00:00:59;29, while
        // frame 1800 gives 1, becomes 1802 and reads 00:01:00;02.
        if (r > c.skipped)
            g += c.skipped * ((r - c.skipped) / perMinute);
    }
    return {g / (n * 3600), (g / (n * 60)) % 60, (g / n) % 60, g % n};
}

std::string Timecode::description() const
{
    auto [h, m, s, f] = components();
    return text::padded(h, 2) + ":" + text::padded(m, 2) + ":" + text::padded(s, 2) + (dropFrame ? ";" : ":") +
           text::padded(f, 2);
}

double Timecode::labelSeconds(const FrameRate& rate, bool dropFrame, double x)
{
    double n = static_cast<double>(rate.nominal());
    if (!usesDropArithmetic(rate, dropFrame) || !std::isfinite(x))
        return x / n;
    // Far beyond any real count; keeps the conversion below defined.
    if (std::fabs(x) > 9.0e15)
        return x / n;
    // Only whole frames have a label, so the fraction is set aside and added back afterwards.
    // Frame 1800.5 at nominal 30 becomes 60 + 2.5 / 30 seconds. Going through components also
    // wraps the result into one day.
    double w = std::floor(x);
    auto [h, m, s, f] = Timecode{static_cast<int64_t>(w), rate, true}.components();
    return static_cast<double>(h * 3600 + m * 60 + s) + (static_cast<double>(f) + (x - w)) / n;
}

int64_t Timecode::framesFromLabelSeconds(const FrameRate& rate, bool dropFrame, double t)
{
    int64_t nominal = rate.nominal();
    double scaled = t * static_cast<double>(nominal);
    if (!std::isfinite(scaled) || std::fabs(scaled) > 9.0e18)
        return 0;
    // Rounds rather than truncates, since a frame divided by the rate and multiplied back can land
    // just below its whole number.
    int64_t n = std::llround(scaled);
    if (!usesDropArithmetic(rate, dropFrame))
        return n;
    // Counts the minutes that skipped, leaving out each tenth: label 00:01:00;02 at nominal 30 is
    // number 1802 in minute 1, so 1802 - 2 = 1800.
    int64_t labelMinutes = n / (nominal * 60);
    return n - dropConstants(nominal).skipped * (labelMinutes - labelMinutes / 10);
}

std::optional<Timecode> Timecode::parse(std::string_view input, const FrameRate& rate, bool dropFrame)
{
    std::string_view s = text::trimSpaces(input);
    std::vector<std::string_view> pieces;
    size_t start = 0;
    for (size_t i = 0; i <= s.size(); ++i) {
        if (i == s.size() || s[i] == ':' || s[i] == ';' || s[i] == '.') {
            if (i > start)
                pieces.push_back(s.substr(start, i - start));
            start = i + 1;
        }
    }
    if (pieces.size() != 4)
        return std::nullopt;
    std::array<int64_t, 4> v{};
    for (size_t i = 0; i < 4; ++i) {
        auto value = text::parseInteger(pieces[i]);
        // A negative field is refused: no label reads that way.
        if (!value || *value < 0)
            return std::nullopt;
        v[i] = *value;
    }
    // A nominal rate of zero refuses every input here, which keeps the division below defined.
    if (v[0] > 23 || v[1] > 59 || v[2] > 59 || v[3] >= rate.nominal())
        return std::nullopt;
    double t = static_cast<double>(v[0] * 3600 + v[1] * 60 + v[2]) +
               static_cast<double>(v[3]) / static_cast<double>(rate.nominal());
    return Timecode{framesFromLabelSeconds(rate, dropFrame, t), rate, dropFrame};
}

std::string formatDuration(double s)
{
    if (s >= 3600) {
        // Converting a double beyond the int64_t range is undefined, so huge values are capped
        // first.
        int64_t whole = s > 9.0e18 ? INT64_MAX : static_cast<int64_t>(s);
        return std::to_string(whole / 3600) + " h " + text::padded((whole % 3600) / 60, 2) + " min";
    }
    if (s >= 60) {
        int64_t whole = static_cast<int64_t>(s);
        return std::to_string(whole / 60) + " min " + text::padded(whole % 60, 2) + " s";
    }
    return text::fixed(s, 1) + " s";
}

void to_json(Json& j, const Timecode& tc)
{
    j = Json::object();
    j["frames"] = tc.frames;
    j["rate"] = tc.rate;
    j["dropFrame"] = tc.dropFrame;
}

void from_json(const Json& j, Timecode& tc)
{
    if (!j.is_object() || !j.contains("frames") || !j.contains("rate") || !j.contains("dropFrame"))
        throw StampError("A stored timecode needs \"frames\", \"rate\" and \"dropFrame\".");
    if (!j.at("frames").is_number_integer() || !j.at("dropFrame").is_boolean())
        throw StampError("A stored timecode has a member of the wrong kind.");
    // Filled apart from tc, so a rate that fails to decode leaves the caller's value untouched.
    Timecode t;
    t.frames = j.at("frames").get<int64_t>();
    t.rate = j.at("rate").get<FrameRate>();
    t.dropFrame = j.at("dropFrame").get<bool>();
    tc = t;
}

} // namespace kn
