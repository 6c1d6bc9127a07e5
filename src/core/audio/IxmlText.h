#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Reading the few values a master file's iXML gives, from any text, however
// damaged or hostile: every function takes time linear in the text's length,
// and keeps only what it answers, with names cut to kMaxIxmlNameCharacters.
namespace kn {

// The longest track, take or family name kept, in characters. Recorders
// write names of a few dozen characters; a longer one is damage or an attack,
// and would only choke the lists and tables that show it.
constexpr size_t kMaxIxmlNameCharacters = 256;

// The first value between <tag> and the next </tag> after it (a view into the
// text), trimmed of blanks and line breaks; none when there is none. Exact
// tags only: no attributes, no blanks inside the brackets. The value's CDATA
// sections are part of it whatever they hold: a </tag> inside one closes
// nothing. The value is the text as written, markup and all.
std::optional<std::string_view> firstXmlTagValue(std::string_view tag, std::string_view text);

// A value read as a name, as the recorder wrote it ("Boom &amp; Plant" reads
// "Boom & Plant", "<![CDATA[Lav <Ann>]]>" reads "Lav <Ann>"): the five
// predefined entities and character references decoded, CDATA sections read
// as their text, control characters (C0, DEL, C1; not tab and line breaks,
// which XML counts as white space) and the controls that set the direction
// of text (U+061C, U+200E, U+200F, U+202A to U+202E, U+2066 to U+2069; the
// name's own right-to-left letters stay) dropped, trimmed of blanks and line
// breaks, and cut to its first kMaxIxmlNameCharacters characters. A reference
// to what is no character of a document (0, a surrogate, past U+10FFFF)
// yields nothing, as one to a control character does: a name is for showing,
// and a U+FFFD would show a mark the recorder never wrote. Anything else reads
// as written: an entity the document declares ("&foo;" is never expanded, so
// a few bytes cannot ask for gigabytes), an "&" without ";", a section never
// closed.
std::string ixmlName(std::string_view value);

// The NAME of every TRACK inside the iXML's TRACK_LIST, by channel: entry c
// holds the name of the track whose INTERLEAVE_INDEX (else CHANNEL_INDEX, else
// place in the list) is c + 1, so a list written out of channel order, or
// with a track that has no NAME, still names the right channels. Channels no
// track names are empty; the first name given to a channel stays; the list
// ends with the last channel named. NAME tags outside a TRACK name nothing. A
// list or track cut off reaches to the next list or track (or the end).
//
// A track's name is its first NAME, read by ixmlName: from the first opening
// tag to the next closing tag, as firstXmlTagValue reads a value. So a second
// NAME is not read, a NAME opened twice reads with the second opening tag in
// it, and a NAME its track never closes names nothing (its closing tag in a
// later track closes nothing there). A CDATA section is text wherever it lies
// in a list: tags inside it are none.
//
// A file of `channels` = 1 whose iXML holds a single TRACK is named by that
// track whatever number it states: a file split from a polyphonic recording,
// or written by an older recorder, numbers it by the recorder's input.
std::vector<std::string> ixmlTrackNames(std::string_view ixml, int64_t channels);

} // namespace kn
