/*
 * Formats and reads numbers through to_chars and from_chars, which ignore the locale. The parsers
 * take the sign off themselves, read the rest as a magnitude and give none unless every character
 * was used. Blanks are not skipped, so callers trim first with trimSpaces.
 */
#include "core/text/Format.h"

#include <array>
#include <charconv>
#include <cmath>
#include <cstdlib>

#include "core/text/Utf8.h"

namespace kn::text {

std::string fixed(double value, int decimals)
{
    if (std::isnan(value))
        return std::signbit(value) ? "-nan" : "nan";
    if (std::isinf(value))
        return value < 0 ? "-inf" : "inf";
    // The largest double has 309 digits before the point, which leaves room for about 200
    // decimals; a longer result makes to_chars fail and gives an empty string.
    std::array<char, 512> buf{};
    auto res = std::to_chars(buf.data(), buf.data() + buf.size(), value, std::chars_format::fixed, decimals);
    if (res.ec != std::errc())
        return {};
    return std::string(buf.data(), res.ptr);
}

std::string padded(long long value, int width)
{
    // Negating as unsigned keeps the lowest long long defined, since its magnitude does not fit
    // the signed type.
    unsigned long long magnitude = value < 0 ? 0ULL - static_cast<unsigned long long>(value)
                                             : static_cast<unsigned long long>(value);
    std::string digits = std::to_string(magnitude);
    std::string sign = value < 0 ? "-" : "";
    // The sign counts towards the width: -5 at width 3 becomes "-05".
    int pad = width - static_cast<int>(sign.size() + digits.size());
    return sign + std::string(pad > 0 ? static_cast<size_t>(pad) : 0, '0') + digits;
}

std::optional<int64_t> parseInteger(std::string_view text)
{
    if (text.empty())
        return std::nullopt;
    const char* first = text.data();
    const char* last = text.data() + text.size();
    bool negative = false;
    if (*first == '+' || *first == '-') {
        negative = *first == '-';
        ++first;
    }
    if (first == last || *first == '+' || *first == '-')
        return std::nullopt;
    uint64_t magnitude = 0;
    auto res = std::from_chars(first, last, magnitude);
    if (res.ec != std::errc() || res.ptr != last)
        return std::nullopt;
    if (negative) {
        // The negative range reaches one further, so 9223372036854775808 is accepted only after a
        // minus.
        if (magnitude > static_cast<uint64_t>(INT64_MAX) + 1)
            return std::nullopt;
        return static_cast<int64_t>(0 - magnitude);
    }
    if (magnitude > static_cast<uint64_t>(INT64_MAX))
        return std::nullopt;
    return static_cast<int64_t>(magnitude);
}

std::optional<double> parseDouble(std::string_view text)
{
    if (text.empty())
        return std::nullopt;
    const char* first = text.data();
    const char* last = text.data() + text.size();
    bool negative = false;
    if (*first == '+' || *first == '-') {
        negative = *first == '-';
        ++first;
    }
    // from_chars would accept a minus of its own, so without this test "+-1" would read as -1.
    if (first == last || *first == '+' || *first == '-')
        return std::nullopt;
    double value = 0;
    auto res = std::from_chars(first, last, value, std::chars_format::general);
    if (res.ec != std::errc() || res.ptr != last)
        return std::nullopt;
    return negative ? -value : value;
}

std::string_view trimSpaces(std::string_view text)
{
    return trimUnicode(text, trimWhitespace);
}

} // namespace kn::text
