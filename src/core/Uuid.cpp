/*
 * Makes random 16-byte ids and turns them into text and back; description() and parse() both put a
 * dash before bytes 4, 6, 8 and 10, so their layouts must change together.
 */
#include "core/Uuid.h"

#include <random>

namespace kn {

Uuid Uuid::random()
{
    // One generator per thread, seeded from the system's entropy source, so
    // ids made concurrently by worker threads never need a lock.
    thread_local std::mt19937_64 generator = [] {
        std::random_device device;
        std::seed_seq seed{device(), device(), device(), device(), device(), device(), device(), device()};
        return std::mt19937_64(seed);
    }();
    Uuid u;
    for (int half = 0; half < 2; ++half) {
        uint64_t v = generator();
        // Lowest byte first, by shifts, so the host's byte order plays no part.
        for (int i = 0; i < 8; ++i)
            u.bytes[static_cast<size_t>(half * 8 + i)] = static_cast<uint8_t>(v >> (8 * i));
    }
    // Has to follow the fill, which would overwrite it; 0xA7 becomes 0x47.
    u.bytes[6] = static_cast<uint8_t>((u.bytes[6] & 0x0F) | 0x40); // version 4
    u.bytes[8] = static_cast<uint8_t>((u.bytes[8] & 0x3F) | 0x80); // RFC 4122 variant
    return u;
}

std::string Uuid::description() const
{
    static const char* digits = "0123456789ABCDEF";
    std::string s;
    s.reserve(36);
    for (size_t i = 0; i < bytes.size(); ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10)
            s += '-';
        s += digits[bytes[i] >> 4];
        s += digits[bytes[i] & 0x0F];
    }
    return s;
}

std::optional<Uuid> Uuid::parse(std::string_view text)
{
    // Bounds every index below: 32 digits and 4 dashes use exactly 36 characters.
    if (text.size() != 36)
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
    Uuid u;
    size_t at = 0;
    for (size_t i = 0; i < u.bytes.size(); ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10) {
            if (text[at] != '-')
                return std::nullopt;
            ++at;
        }
        const int hi = nibble(text[at]);
        const int lo = nibble(text[at + 1]);
        // Also catches a misplaced dash, which nibble() turns into -1.
        if (hi < 0 || lo < 0)
            return std::nullopt;
        u.bytes[i] = static_cast<uint8_t>(hi << 4 | lo);
        at += 2;
    }
    // Version and variant bits are not checked, so an all-zero id parses too.
    return u;
}

} // namespace kn
