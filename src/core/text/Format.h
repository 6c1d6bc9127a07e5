#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// Number texts that never depend on the process locale: a Qt program sets the
// C locale from the environment, and reports must still say "12.00".
namespace kn::text {

// Like printf("%.<decimals>f").
std::string fixed(double value, int decimals);

// Like printf("%0<width>lld").
std::string padded(long long value, int width);

// The whole text as a decimal integer (optional sign), or none.
std::optional<int64_t> parseInteger(std::string_view text);

// The whole text as a floating-point number in POSIX notation (optional sign,
// fraction, exponent; no leading blank; nothing left over), or none.
std::optional<double> parseDouble(std::string_view text);

// Trims blanks, tabs and every other Unicode space character (no-break
// space, thin space, ideographic space...), but not line breaks. Typed, stored
// and file texts of timecodes and rates all go through it.
std::string_view trimSpaces(std::string_view text);

} // namespace kn::text
