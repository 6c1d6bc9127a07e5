#include "core/text/Utf8.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace kn::text {

namespace {

// Length of the well-formed sequence starting at i, or 0 when it is ill-formed;
// `consumed` then holds the length of its maximal ill-formed subpart (>= 1).
size_t sequenceAt(std::string_view s, size_t i, size_t& consumed, char32_t& cp)
{
    auto byte = [&](size_t k) { return static_cast<uint8_t>(s[k]); };
    uint8_t b = byte(i);
    consumed = 1;
    if (b < 0x80) {
        cp = b;
        return 1;
    }
    size_t need = 0;
    uint8_t lo = 0x80, hi = 0xBF;
    if (b >= 0xC2 && b <= 0xDF) {
        need = 1;
        cp = b & 0x1F;
    } else if (b >= 0xE0 && b <= 0xEF) {
        need = 2;
        cp = b & 0x0F;
        if (b == 0xE0)
            lo = 0xA0;
        else if (b == 0xED)
            hi = 0x9F;
    } else if (b >= 0xF0 && b <= 0xF4) {
        need = 3;
        cp = b & 0x07;
        if (b == 0xF0)
            lo = 0x90;
        else if (b == 0xF4)
            hi = 0x8F;
    } else {
        return 0;
    }
    for (size_t k = 1; k <= need; ++k) {
        if (i + k >= s.size())
            return 0;
        uint8_t c = byte(i + k);
        if (c < lo || c > hi)
            return 0;
        lo = 0x80;
        hi = 0xBF;
        cp = (cp << 6) | (c & 0x3F);
        consumed = k + 1;
    }
    return need + 1;
}

bool inSet(char32_t c, unsigned set)
{
    if (set & trimWhitespace) {
        if (c == ' ' || c == '\t' || c == 0xA0 || c == 0x1680 || (c >= 0x2000 && c <= 0x200A) ||
            c == 0x202F || c == 0x205F || c == 0x3000)
            return true;
    }
    if (set & trimNewlines) {
        if ((c >= 0x0A && c <= 0x0D) || c == 0x85 || c == 0x2028 || c == 0x2029)
            return true;
    }
    if (set & trimControls) {
        if (c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == 0xAD || (c >= 0x200B && c <= 0x200F) ||
            (c >= 0x202A && c <= 0x202E) || (c >= 0x2060 && c <= 0x2064) || c == 0xFEFF)
            return true;
    }
    return false;
}

} // namespace

bool isValidUtf8(std::string_view bytes)
{
    size_t i = 0;
    while (i < bytes.size()) {
        // Runs of ASCII, most of any chunk of XML, a word at a time.
        while (bytes.size() - i >= 8) {
            uint64_t word;
            std::memcpy(&word, bytes.data() + i, 8);
            if (word & 0x8080808080808080u)
                break;
            i += 8;
        }
        if (i == bytes.size())
            break;
        size_t consumed;
        char32_t cp;
        size_t n = sequenceAt(bytes, i, consumed, cp);
        if (n == 0)
            return false;
        i += n;
    }
    return true;
}

std::string repairUtf8(std::string_view bytes)
{
    std::string out;
    out.reserve(bytes.size());
    size_t i = 0;
    while (i < bytes.size()) {
        size_t consumed;
        char32_t cp;
        size_t n = sequenceAt(bytes, i, consumed, cp);
        if (n == 0) {
            out += "\xEF\xBF\xBD";
            i += consumed;
        } else {
            out.append(bytes.substr(i, n));
            i += n;
        }
    }
    return out;
}

std::string visibleLine(std::string_view bytes)
{
    // Printable ASCII, as most names are, is shown as it is: with many
    // thousands of names on show, decoding each one would cost more than
    // everything else done with them.
    if (std::all_of(bytes.begin(), bytes.end(), [](char c) { return c >= 0x20 && c < 0x7F; }))
        return std::string(bytes);
    // UTF-8 of the Control Pictures: U+2400 + code for C0, U+2421 for DEL,
    // U+2424 for a newline.
    const auto picture = [](std::string& out, char32_t cp) {
        out += '\xE2';
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    };
    const std::string repaired = repairUtf8(bytes);
    std::string out;
    out.reserve(repaired.size());
    size_t i = 0;
    while (i < repaired.size()) {
        size_t consumed;
        char32_t cp;
        const size_t n = sequenceAt(repaired, i, consumed, cp); // never 0 once repaired
        if (cp < 0x20)
            picture(out, 0x2400 + cp);
        else if (cp == 0x7F)
            picture(out, 0x2421);
        else if (cp == 0x85 || cp == 0x2028 || cp == 0x2029)
            picture(out, 0x2424);
        else if (cp >= 0x80 && cp <= 0x9F)
            out += "\xEF\xBF\xBD";
        else
            out.append(repaired, i, n);
        i += n;
    }
    return out;
}

std::string_view trimUnicode(std::string_view text, unsigned set)
{
    // Leading characters.
    size_t start = 0;
    while (start < text.size()) {
        size_t consumed;
        char32_t cp;
        size_t n = sequenceAt(text, start, consumed, cp);
        if (n == 0 || !inSet(cp, set))
            break;
        start += n;
    }
    // Trailing characters: step back to each character's lead byte.
    size_t end = text.size();
    while (end > start) {
        size_t lead = end - 1;
        while (lead > start && (static_cast<uint8_t>(text[lead]) & 0xC0) == 0x80 && end - lead < 4)
            --lead;
        size_t consumed;
        char32_t cp;
        size_t n = sequenceAt(text, lead, consumed, cp);
        if (n != end - lead || !inSet(cp, set))
            break;
        end = lead;
    }
    return text.substr(start, end - start);
}

std::string_view leadingCharacters(std::string_view text, size_t count)
{
    size_t i = 0;
    while (i < text.size() && count > 0) {
        ++i;
        while (i < text.size() && (static_cast<uint8_t>(text[i]) & 0xC0) == 0x80)
            ++i;
        --count;
    }
    return text.substr(0, i);
}

} // namespace kn::text
