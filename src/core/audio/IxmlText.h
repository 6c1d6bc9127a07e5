#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Reading the few values a master file's iXML gives, from any text, however
// damaged or hostile: every function takes time linear in the text's length,
// and keeps (apart from xmlTagValues, which answers every value) only what it
// answers, with names cut to kMaxIxmlNameCharacters.
namespace kn {

// The longest track, take or family name kept, in characters. Recorders
// write names of a few dozen characters; a longer one is damage or an attack,
// and would only choke the lists and tables that show it.
constexpr size_t kMaxIxmlNameCharacters = 256;

// Every value between <tag> and </tag>, in document order, trimmed of blanks and
// line breaks. Exact tags only: no attributes, no blanks inside the brackets.
std::vector<std::string> xmlTagValues(std::string_view tag, std::string_view text);

// The first of those values (a view into the text); none when there is none.
std::optional<std::string_view> firstXmlTagValue(std::string_view tag, std::string_view text);

// A value read as a name: its first kMaxIxmlNameCharacters characters.
std::string ixmlName(std::string_view value);

// The NAME of every TRACK inside the iXML's TRACK_LIST, by channel: entry c
// holds the name of the track whose INTERLEAVE_INDEX (else CHANNEL_INDEX, else
// place in the list) is c + 1, so a list written out of channel order, or
// with a track that has no NAME, still names the right channels. Channels no
// track names are empty; the first name given to a channel stays; the list
// ends with the last channel named. NAME tags outside a TRACK name nothing. A
// list or track cut off reaches to the next list or track (or the end).
//
// A file of `channels` = 1 whose iXML holds a single TRACK is named by that
// track whatever number it states: a file split from a polyphonic recording,
// or written by an older recorder, numbers it by the recorder's input.
std::vector<std::string> ixmlTrackNames(std::string_view ixml, int64_t channels);

} // namespace kn
