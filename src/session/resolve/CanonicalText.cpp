#include "session/resolve/CanonicalText.h"

#include <vector>

#include <unicode/unorm2.h>
#include <unicode/ustring.h>

namespace kn {

namespace {

bool isAscii(std::string_view text)
{
    for (char c : text) {
        if (static_cast<unsigned char>(c) >= 0x80)
            return false;
    }
    return true;
}

} // namespace

std::string canonicalText(std::string_view text)
{
    // ASCII is its own composed form; most names are.
    if (isAscii(text) || text.size() > 0x3FFFFFFF)
        return std::string(text);
    UErrorCode status = U_ZERO_ERROR;
    const UNormalizer2* nfc = unorm2_getNFCInstance(&status);
    if (U_FAILURE(status))
        return std::string(text);

    // UTF-8 never needs more UTF-16 units than it has bytes.
    std::vector<UChar> wide(text.size() + 1);
    int32_t wideLength = 0;
    u_strFromUTF8(wide.data(), static_cast<int32_t>(wide.size()), &wideLength, text.data(),
                  static_cast<int32_t>(text.size()), &status);
    if (U_FAILURE(status))
        return std::string(text);

    // Composition can grow a text (a few characters decompose and recompose
    // to more units), so ask for the size first when the guess is short.
    std::vector<UChar> composed(static_cast<size_t>(wideLength) * 3 + 16);
    int32_t composedLength = unorm2_normalize(nfc, wide.data(), wideLength, composed.data(),
                                              static_cast<int32_t>(composed.size()), &status);
    if (status == U_BUFFER_OVERFLOW_ERROR) {
        status = U_ZERO_ERROR;
        composed.resize(static_cast<size_t>(composedLength) + 1);
        composedLength = unorm2_normalize(nfc, wide.data(), wideLength, composed.data(),
                                          static_cast<int32_t>(composed.size()), &status);
    }
    if (U_FAILURE(status))
        return std::string(text);

    std::string out(static_cast<size_t>(composedLength) * 3 + 1, '\0');
    int32_t outLength = 0;
    u_strToUTF8(out.data(), static_cast<int32_t>(out.size()), &outLength, composed.data(), composedLength, &status);
    if (U_FAILURE(status))
        return std::string(text);
    out.resize(static_cast<size_t>(outLength));
    return out;
}

} // namespace kn
