/*
 * Brings names to NFC through ICU and compares them in that form. On any failure nfc hands back
 * its input bytes, so callers get a usable text without an error to handle.
 */
#include "core/text/Normalization.h"

#include <unicode/normalizer2.h>
#include <unicode/unistr.h>

#include "core/text/Utf8.h"

namespace kn::text {

std::string nfc(std::string_view utf8)
{
    // Must come before the conversion, because fromUTF8 replaces ill-formed bytes with U+FFFD.
    if (!isValidUtf8(utf8))
        return std::string(utf8);
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* normalizer = icu::Normalizer2::getNFCInstance(status);
    if (U_FAILURE(status) || !normalizer)
        return std::string(utf8);
    // Most names are NFC already; the quick check spares the conversion back.
    const icu::UnicodeString text =
        icu::UnicodeString::fromUTF8(icu::StringPiece(utf8.data(), static_cast<int32_t>(utf8.size())));
    if (normalizer->isNormalized(text, status) && U_SUCCESS(status))
        return std::string(utf8);
    // ICU functions do nothing when handed a failed status, so a failed check must not carry over.
    status = U_ZERO_ERROR;
    const icu::UnicodeString normal = normalizer->normalize(text, status);
    if (U_FAILURE(status))
        return std::string(utf8);
    std::string out;
    normal.toUTF8String(out);
    return out;
}

bool canonicallyEqual(std::string_view a, std::string_view b)
{
    return a == b || nfc(a) == nfc(b);
}

} // namespace kn::text
