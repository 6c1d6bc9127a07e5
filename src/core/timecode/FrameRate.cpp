/*
 * Holds frame rates as fractions and derives from them the counts, labels and stored form. Typed
 * text and number pairs are matched against the standard table, so near values share one exact
 * fraction. The JSON reader checks usability but keeps the stored fraction as it is.
 */
#include "core/timecode/FrameRate.h"

#include <cmath>
#include <limits>

#include "core/StampError.h"
#include "core/text/Format.h"

namespace kn {

double FrameRate::fps() const
{
    if (frameDuration == 0)
        return 0;
    return static_cast<double>(timescale) / static_cast<double>(frameDuration);
}

int64_t FrameRate::nominal() const
{
    double f = fps();
    // Written as a negation so that NaN also ends up as 1.
    if (!(f >= 0.5))
        return 1;
    // Only a rate built by hand gets here (readers stop at maxFps); the cap
    // keeps a day of frames inside 64 bits.
    if (f > 1e13)
        return static_cast<int64_t>(1e13);
    return std::max<int64_t>(1, std::llround(f));
}

bool FrameRate::isUsable() const
{
    return timescale > 0 && frameDuration > 0 && fps() <= maxFps;
}

bool FrameRate::isDropFrameRate() const
{
    double f = fps();
    if (!std::isfinite(f) || f < 0.5 || f > 1e6)
        return false;
    int64_t n = std::llround(f);
    // 30000/1001 is about 0.03 away from its nominal 30 and qualifies; 30/1 matches it exactly and
    // does not.
    return (n == 30 || n == 60) && std::fabs(f - static_cast<double>(nominal())) > 0.0005;
}

std::string FrameRate::description() const
{
    double f = fps();
    int64_t n = nominal();
    if (std::fabs(f - static_cast<double>(n)) <= 0.0005)
        return std::to_string(n);
    // 30000/1001 gives "29.970", which the loop shortens to "29.97".
    std::string s = text::fixed(f, 3);
    while (!s.empty() && s.back() == '0')
        s.pop_back();
    return s;
}

const std::array<FrameRate, 15>& FrameRate::standardRates()
{
    static const std::array<FrameRate, 15> table{{
        {24000, 1001}, {24, 1}, {25, 1}, {30000, 1001}, {30, 1},
        {48000, 1001}, {48, 1}, {50, 1}, {60000, 1001}, {60, 1},
        {100, 1}, {120000, 1001}, {120, 1}, {240000, 1001}, {240, 1},
    }};
    return table;
}

std::optional<FrameRate> FrameRate::nearestStandard(double fps)
{
    // The negated test turns away NaN as well as zero and negatives. Infinity passes, but its
    // distance to each row is infinite, so best stays null.
    if (!(fps > 0))
        return std::nullopt;
    const FrameRate* best = nullptr;
    double bestDistance = std::numeric_limits<double>::infinity();
    for (const FrameRate& row : standardRates()) {
        double d = std::fabs(row.fps() - fps);
        if (d < bestDistance) {
            bestDistance = d;
            best = &row;
        }
    }
    // The tolerance is relative: 23.98 lies about 0.00017 from 24000/1001 and matches, while 26 is
    // about 0.038 from 25 and gives none.
    if (best && bestDistance / fps < 0.0007)
        return *best;
    return std::nullopt;
}

std::optional<FrameRate> FrameRate::normalized(int64_t timescale, int64_t frameDuration)
{
    // Checked first, so the division below never sees a zero frameDuration.
    if (!FrameRate{timescale, frameDuration}.isUsable())
        return std::nullopt;
    // 48000/2002 comes back as 24000/1001; a rate near no standard one, such as 26/1, keeps its
    // own fraction.
    if (auto standard = nearestStandard(static_cast<double>(timescale) / static_cast<double>(frameDuration)))
        return standard;
    return FrameRate{timescale, frameDuration};
}

std::optional<FrameRate> FrameRate::parse(std::string_view input)
{
    std::string_view s = text::trimSpaces(input);
    if (auto slash = s.find('/'); slash != std::string_view::npos) {
        auto num = text::parseInteger(s.substr(0, slash));
        auto den = text::parseInteger(s.substr(slash + 1));
        // If either side is not a whole number, as in "29.97/1", control falls through to
        // parseDouble, which refuses the text because of the slash.
        if (num && den) {
            if (!FrameRate{*num, *den}.isUsable()) // a member below 1, or absurdly fast
                return std::nullopt;
            if (auto standard = nearestStandard(static_cast<double>(*num) / static_cast<double>(*den)))
                return standard;
            return FrameRate{*num, *den};
        }
    }
    // A decimal carries no exact fraction, so it counts only when near a standard rate: "29.97"
    // becomes 30000/1001, but "26" gives none although "26/1" is accepted.
    if (auto value = text::parseDouble(s))
        return nearestStandard(*value);
    return std::nullopt;
}

static int64_t requireCount(const Json& j, const char* key)
{
    if (!j.is_object() || !j.contains(key))
        throw StampError(std::string("A stored frame rate lacks \"") + key + "\".");
    const Json& v = j.at(key);
    // A JSON number written as 25.0 is a floating-point value and is refused here.
    if (!v.is_number_integer())
        throw StampError(std::string("A stored frame rate has no whole number for \"") + key + "\".");
    return v.get<int64_t>();
}

void to_json(Json& j, const FrameRate& rate)
{
    j = Json::object();
    j["timescale"] = rate.timescale;
    j["frameDuration"] = rate.frameDuration;
}

void from_json(const Json& j, FrameRate& rate)
{
    // Built apart from the target, so rate keeps its old value when anything throws.
    FrameRate r{requireCount(j, "timescale"), requireCount(j, "frameDuration")};
    if (!r.isUsable())
        throw StampError("A stored frame rate of " + std::to_string(r.timescale) + "/" +
                         std::to_string(r.frameDuration) + " is not a usable frame rate.");
    rate = r;
}

} // namespace kn
