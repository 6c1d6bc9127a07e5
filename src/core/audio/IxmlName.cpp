#include "core/audio/IxmlText.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <utility>

#include "core/text/Utf8.h"

// An iXML value read as a name: the text the recorder wrote, not its markup.
namespace kn {

namespace {

constexpr size_t npos = std::string_view::npos;

constexpr std::string_view kCdataOpen = "<![CDATA[";
constexpr std::string_view kCdataClose = "]]>";

// The bytes of the character at text[at]. A text that is no well-formed UTF-8
// (only a caller other than WAVFile, which reads nothing else, can hand one
// in) is read a byte at a time where a character's bytes break off.
size_t characterLength(std::string_view text, size_t at)
{
    const auto lead = static_cast<unsigned char>(text[at]);
    const size_t expected = lead < 0xC0 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : lead < 0xF8 ? 4 : 1;
    size_t length = 1;
    while (length < expected && at + length < text.size() &&
           (static_cast<unsigned char>(text[at + length]) & 0xC0) == 0x80)
        ++length;
    return length;
}

// A character reference or predefined entity: its length in the text, from
// "&" to ";", and the character it stands for; none when that is no character
// a document may hold (0, a surrogate, past U+10FFFF).
struct Reference {
    size_t length = 0;
    std::optional<char32_t> character;
};

int digitValue(char c, bool hex)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (hex && c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (hex && c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// The reference at text[at] ("&amp;", "&#38;", "&#x26;"); none where the text
// there is none of those. Entities a document declares for itself are no
// reference here: expanding them would let a few bytes of iXML ask for
// gigabytes.
std::optional<Reference> referenceAt(std::string_view text, size_t at)
{
    const std::string_view rest = text.substr(at);
    if (!rest.starts_with("&#")) {
        static constexpr std::pair<std::string_view, char32_t> kEntities[] = {
            {"&amp;", '&'}, {"&lt;", '<'}, {"&gt;", '>'}, {"&quot;", '"'}, {"&apos;", '\''}};
        for (const auto& [entity, character] : kEntities)
            if (rest.starts_with(entity))
                return Reference{entity.size(), character};
        return std::nullopt;
    }
    const bool hex = rest.size() > 2 && rest[2] == 'x';
    const size_t digits = hex ? 3 : 2;
    size_t i = digits;
    uint32_t value = 0;
    bool isTooLarge = false;
    for (int digit; i < rest.size() && (digit = digitValue(rest[i], hex)) >= 0; ++i) {
        if (isTooLarge)
            continue; // any number of digits may follow; the value is past every character already
        value = value * (hex ? 16 : 10) + static_cast<uint32_t>(digit);
        isTooLarge = value > 0x10FFFF;
    }
    if (i == digits || i == rest.size() || rest[i] != ';')
        return std::nullopt;
    if (isTooLarge || value == 0 || (value >= 0xD800 && value <= 0xDFFF))
        return Reference{i + 1, std::nullopt};
    return Reference{i + 1, value};
}

// The characters that set the direction of the text around them (U+061C,
// U+200E, U+200F, U+202A to U+202E, U+2066 to U+2069), as UTF-8. One left
// open in a name turns the line that shows it around, names after it and all:
// a U+202E reverses every channel after its own. A name's right-to-left
// letters need none of them to read as written.
bool isDirectionControl(std::string_view character)
{
    if (character == "\u061C")
        return true;
    if (character.size() != 3 || character[0] != '\xE2')
        return false;
    const auto second = static_cast<unsigned char>(character[1]);
    const auto third = static_cast<unsigned char>(character[2]);
    if (second == 0x80)
        return third == 0x8E || third == 0x8F || (third >= 0xAA && third <= 0xAE);
    return second == 0x81 && third >= 0xA6 && third <= 0xA9;
}

// A name as it is read, a character at a time: blanks and line breaks that
// would lead it are left out, control characters (direction controls among
// them) are dropped, and it is full at kMaxIxmlNameCharacters. Tab and line
// breaks are white space to XML, not controls: inside a name they stay, for
// every view and log line to show as it shows any name's.
class NameText {
public:
    bool isFull() const { return characters_ == kMaxIxmlNameCharacters; }
    size_t room() const { return kMaxIxmlNameCharacters - characters_; }

    // Printable ASCII, no more than there is room for: copied as it is.
    void addPlain(std::string_view run)
    {
        if (characters_ == 0)
            run.remove_prefix(std::min(run.find_first_not_of(' '), run.size()));
        text_.append(run);
        characters_ += run.size();
    }

    // One character as UTF-8.
    void add(std::string_view character)
    {
        const auto lead = static_cast<unsigned char>(character[0]);
        if (lead < 0x80) {
            add(static_cast<char>(lead));
            return;
        }
        if (lead == 0xC2 && character.size() == 2 && static_cast<unsigned char>(character[1]) <= 0x9F)
            return; // C1 controls
        if (isDirectionControl(character))
            return;
        if (characters_ == 0 && text::trimUnicode(character, kBlanks).empty())
            return;
        text_.append(character);
        ++characters_;
    }

    // One ASCII character.
    void add(char c)
    {
        const bool isBlank = c == ' ' || c == '\t' || c == '\n' || c == '\r';
        if (!isBlank && (c < 0x20 || c == 0x7F))
            return; // C0 controls, DEL
        if (characters_ == 0 && isBlank)
            return;
        text_.push_back(c);
        ++characters_;
    }

    void add(char32_t c)
    {
        if (c < 0x80) {
            add(static_cast<char>(c));
            return;
        }
        char bytes[4];
        size_t n = 0;
        if (c < 0x800) {
            bytes[n++] = static_cast<char>(0xC0 | c >> 6);
            bytes[n++] = static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            bytes[n++] = static_cast<char>(0xE0 | c >> 12);
            bytes[n++] = static_cast<char>(0x80 | (c >> 6 & 0x3F));
            bytes[n++] = static_cast<char>(0x80 | (c & 0x3F));
        } else {
            bytes[n++] = static_cast<char>(0xF0 | c >> 18);
            bytes[n++] = static_cast<char>(0x80 | (c >> 12 & 0x3F));
            bytes[n++] = static_cast<char>(0x80 | (c >> 6 & 0x3F));
            bytes[n++] = static_cast<char>(0x80 | (c & 0x3F));
        }
        add(std::string_view(bytes, n));
    }

    // The name without the blanks that end it (a name cut short may end in
    // one); none leads it.
    std::string text() &&
    {
        const auto last = text_.empty() ? '\0' : static_cast<unsigned char>(text_.back());
        if (last >= 0x80 || last == ' ' || last == '\t' || last == '\n' || last == '\r')
            text_.resize(text::trimUnicode(text_, kBlanks).size());
        return std::move(text_);
    }

private:
    static constexpr unsigned kBlanks = text::trimWhitespace | text::trimNewlines;
    std::string text_;
    size_t characters_ = 0;
};

// How many of the bytes from text[at], `most` at most, are printable ASCII
// other than "&" and "<": the most of any name, which needs only copying.
size_t plainRun(std::string_view text, size_t at, size_t most)
{
    static constexpr auto kIsPlain = [] {
        std::array<bool, 256> plain{};
        for (int c = 0x20; c < 0x7F; ++c)
            plain[static_cast<size_t>(c)] = c != '&' && c != '<';
        return plain;
    }();
    const size_t last = at + std::min(most, text.size() - at);
    size_t end = at;
    while (end < last && kIsPlain[static_cast<unsigned char>(text[end])])
        ++end;
    return end - at;
}

} // namespace

std::string ixmlName(std::string_view value)
{
    NameText name;
    bool sectionEndsLeft = true;
    size_t i = 0;
    while (i < value.size() && !name.isFull()) {
        if (const size_t run = plainRun(value, i, name.room())) {
            name.addPlain(value.substr(i, run));
            i += run;
            continue;
        }
        if (value[i] == '&') {
            if (const std::optional<Reference> reference = referenceAt(value, i)) {
                if (reference->character)
                    name.add(*reference->character);
                i += reference->length;
                continue;
            }
        } else if (value[i] == '<' && sectionEndsLeft && value.substr(i).starts_with(kCdataOpen)) {
            const size_t start = i + kCdataOpen.size();
            const size_t end = value.find(kCdataClose, start);
            if (end != npos) {
                for (size_t k = start; k < end && !name.isFull();) {
                    if (const size_t run = plainRun(value.substr(0, end), k, name.room())) {
                        name.addPlain(value.substr(k, run));
                        k += run;
                        continue;
                    }
                    const size_t n = characterLength(value, k);
                    if (n == 1)
                        name.add(value[k]);
                    else
                        name.add(value.substr(k, n));
                    k += n;
                }
                i = end + kCdataClose.size();
                continue;
            }
            sectionEndsLeft = false;
        }
        if (static_cast<unsigned char>(value[i]) < 0x80) {
            name.add(value[i++]);
            continue;
        }
        const size_t n = characterLength(value, i);
        name.add(value.substr(i, n));
        i += n;
    }
    return std::move(name).text();
}

} // namespace kn
