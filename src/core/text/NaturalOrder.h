#pragma once

#include <string_view>

// The order file managers show names in: letters compared without regard to
// case, runs of digits compared by their value, so "T2" comes before "T10".
namespace kn::text {

// Negative, zero or positive as a sorts before, with or after b. Names that
// differ only in case or in leading zeros of a number compare equal; other
// bytes (including those of non-ASCII UTF-8 characters) compare by value.
int naturalCompare(std::string_view a, std::string_view b);

inline bool naturalLess(std::string_view a, std::string_view b)
{
    return naturalCompare(a, b) < 0;
}

} // namespace kn::text
