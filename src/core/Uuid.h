#pragma once

#include <array>
#include <compare>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace kn {

// A random (version 4) UUID. Identity of issues, segments and other records
// that may carry equal texts but must stay different objects.
struct Uuid {
    std::array<uint8_t, 16> bytes{};

    static Uuid random();
    // The 36-character text form in either case; nothing for anything else.
    static std::optional<Uuid> parse(std::string_view text);
    // "E621E1F8-C36C-495A-93FC-0C247A3E6E5F"
    std::string description() const;

    friend bool operator==(const Uuid&, const Uuid&) = default;
    friend auto operator<=>(const Uuid&, const Uuid&) = default;
};

} // namespace kn

template <>
struct std::hash<kn::Uuid> {
    size_t operator()(const kn::Uuid& u) const noexcept
    {
        uint64_t a = 0, b = 0;
        for (int i = 0; i < 8; ++i) {
            a = (a << 8) | u.bytes[static_cast<size_t>(i)];
            b = (b << 8) | u.bytes[static_cast<size_t>(i + 8)];
        }
        return static_cast<size_t>(a ^ (b * 0x9e3779b97f4a7c15ULL));
    }
};
