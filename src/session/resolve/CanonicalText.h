#pragma once

#include <string>
#include <string_view>

namespace kn {

// The composed (NFC) form of a UTF-8 text, so that two texts that differ only
// in how their accents are encoded ("é" as one character, or "e" and a
// combining acute, as some file systems and keyboards give it) compare equal.
// Letter case is kept. A text that is not valid UTF-8 comes back unchanged.
// Any thread.
std::string canonicalText(std::string_view text);

} // namespace kn
