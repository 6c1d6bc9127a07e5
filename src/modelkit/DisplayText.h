#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include <QString>

// How both workflows turn texts from outside (file names, folder names,
// lines of the engine) into the texts they show, log and report. A file name
// may hold any byte but "/" and the zero byte: line breaks and bytes that are
// not UTF-8 included. Shown raw, such a name would split a log line or a report
// row in two, or make the report file invalid UTF-8.
//
// Every text keeps its length in characters and its look as far as possible:
// an ill-formed byte sequence becomes U+FFFD (one per maximal ill-formed
// part), a control character (C0, DEL) its visible symbol from the Control
// Pictures block ("take\n1.mp4" shows as "take␊1.mp4"), the other line
// separators (NEL, U+2028, U+2029) "␤" and the remaining C1 controls U+FFFD:
// text::visibleLine, which the timeline report follows too. Pure, so any
// thread may call it.
namespace kn {

// Bytes that should be UTF-8, as one line of text.
QString displayText(std::string_view bytes);
inline QString displayText(const char* bytes) { return displayText(std::string_view(bytes)); }
// A text made inside the program (which may still carry a name), as one line.
QString displayText(const QString& text);
// The same as UTF-8 bytes, for the text builders of core (the CSV report).
std::string displayBytes(std::string_view bytes);

// A whole path ("/Volumes/Card/A001.mov") and its last component ("A001.mov").
QString displayPath(const std::filesystem::path& path);
QString displayName(const std::filesystem::path& path);

} // namespace kn
