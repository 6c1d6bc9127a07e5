#pragma once

#include <string>
#include <string_view>

// UTF-8 checks and repairs for texts read out of files, where any byte may be
// damaged: nothing here ever rejects input, it only reports or replaces.
namespace kn::text {

// Is the whole text well-formed UTF-8 (no overlongs, no surrogates, nothing past U+10FFFF)?
bool isValidUtf8(std::string_view bytes);

// The text with every ill-formed sequence replaced by U+FFFD, one replacement
// per maximal ill-formed subpart (the Unicode-recommended way). Zero bytes stay.
std::string repairUtf8(std::string_view bytes);

// Bytes from outside (a file name, a name typed by the user) as one line of
// text that keeps its length in characters and its look as far as possible:
// repaired as repairUtf8 does, each C0 control and DEL shown as its symbol
// from the Control Pictures block ("take\n1.mp4" shows as "take␊1.mp4"), the
// other line separators (NEL, U+2028, U+2029) as "␤" and the remaining C1
// controls as U+FFFD. The one rule for every log line and report row.
std::string visibleLine(std::string_view bytes);

// Which characters to trim at both ends of a (well-formed UTF-8) text.
enum TrimSet : unsigned {
    trimWhitespace = 1,   // blanks and tabs, and the other Unicode space separators
    trimNewlines = 2,     // line feed, carriage return, VT, FF, NEL, U+2028, U+2029
    trimControls = 4,     // C0 and C1 controls, DEL, and invisible format characters
};
std::string_view trimUnicode(std::string_view text, unsigned set);

// The first `count` characters (code points) of a well-formed UTF-8 text, or
// the whole text when it is shorter.
std::string_view leadingCharacters(std::string_view text, size_t count);

} // namespace kn::text
