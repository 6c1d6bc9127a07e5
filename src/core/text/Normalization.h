#pragma once

#include <string>
#include <string_view>

// Unicode normalisation of names that the user typed or that came from file
// systems, so that a name typed as "é" and one stored as "e" + U+0301 count as
// the same name.
namespace kn::text {

// The NFC form of a well-formed UTF-8 text; any other text comes back as it is,
// so two different damaged names never become equal.
std::string nfc(std::string_view utf8);

// Are the two texts canonically equivalent (equal after NFC)? Letter case counts.
bool canonicallyEqual(std::string_view a, std::string_view b);

} // namespace kn::text
