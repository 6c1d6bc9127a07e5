#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// Standard Base64 (RFC 4648, "+/" alphabet, "=" padding, no line breaks).
namespace kn::base64 {

std::string encode(std::span<const uint8_t> bytes);
// None for anything but well-formed padded Base64.
std::optional<std::vector<uint8_t>> decode(std::string_view text);

} // namespace kn::base64
