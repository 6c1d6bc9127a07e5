/*
 * Turns paths into file URLs and back, passing both directions through the same normalisation so
 * that equal locations give equal text. Encoding works byte by byte on the normalised path;
 * decoding strips the scheme and host, undoes the escapes and normalises the result.
 */
#include "core/io/FileUrl.h"

#include <algorithm>
#include <cctype>
#include <system_error>

namespace kn {

std::filesystem::path normalPath(const std::filesystem::path& path)
{
    std::error_code error;
    std::filesystem::path absolute = path.is_absolute() ? path : std::filesystem::absolute(path, error);
    // Without a current folder to resolve against, the path stays relative and is only normalised.
    if (error)
        absolute = path;
    std::filesystem::path normal = absolute.lexically_normal();
    // lexically_normal keeps a trailing separator as an empty last element.
    std::string text = normal.native();
    // The root "/" keeps its only character.
    while (text.size() > 1 && text.back() == '/')
        text.pop_back();
    return std::filesystem::path(text);
}

std::string fileUrl(const std::filesystem::path& path)
{
    static const char* digits = "0123456789ABCDEF";
    const std::string text = normalPath(path).native();
    std::string url = "file://";
    url.reserve(url.size() + text.size());
    // An unsigned byte keeps both halves within 0 to 15: a space, 32, gives the digits 2 and 0.
    for (unsigned char c : text) {
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-'
            || c == '.' || c == '_' || c == '~' || c == '/';
        if (plain) {
            url += static_cast<char>(c);
        } else {
            url += '%';
            url += digits[c >> 4];
            url += digits[c & 0x0F];
        }
    }
    return url;
}

std::optional<std::filesystem::path> pathFromFileUrl(std::string_view url)
{
    constexpr std::string_view scheme = "file://";
    if (url.substr(0, scheme.size()) != scheme)
        return std::nullopt;
    url.remove_prefix(scheme.size());
    // Host names are told apart without regard to case.
    constexpr std::string_view localhost = "localhost";
    const auto sameLetter = [](char lower, char c) { return std::tolower(static_cast<unsigned char>(c)) == lower; };
    if (url.size() >= localhost.size() && std::equal(localhost.begin(), localhost.end(), url.begin(), sameLetter))
        url.remove_prefix(localhost.size());
    if (url.empty() || url.front() != '/')
        return std::nullopt;
    auto nibble = [](char c) -> int {
        if (c >= '0' && c <= '9')
            return c - '0';
        if (c >= 'a' && c <= 'f')
            return c - 'a' + 10;
        if (c >= 'A' && c <= 'F')
            return c - 'A' + 10;
        return -1;
    };
    std::string text;
    text.reserve(url.size());
    for (size_t i = 0; i < url.size(); ++i) {
        if (url[i] != '%') {
            text += url[i];
            continue;
        }
        // Both digits must be present: in "/a%4" the sign is at index 2, and 2 + 2 reaches the
        // size, 4.
        if (i + 2 >= url.size())
            return std::nullopt;
        const int hi = nibble(url[i + 1]);
        const int lo = nibble(url[i + 2]);
        if (hi < 0 || lo < 0 || (hi == 0 && lo == 0))
            return std::nullopt;
        text += static_cast<char>(hi << 4 | lo);
        i += 2;
    }
    // Normalising comes after decoding, so an escaped "%2E%2E" still counts as a parent step.
    return normalPath(text);
}

} // namespace kn
