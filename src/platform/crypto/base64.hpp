// Base64 text of byte sequences (RFC 4648): the standard alphabet with "="
// padding, and the URL-safe alphabet without padding.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace platform::crypto {

// "+" and "/", padded with "=" to a multiple of four characters.
std::string base64_encode(std::span<const std::uint8_t> bytes);
// "-" and "_", no padding.
std::string base64url_encode(std::span<const std::uint8_t> bytes);

// Standard alphabet, padding required; nullopt on any other character, a
// wrong length or misplaced padding.
std::optional<std::vector<std::uint8_t>> base64_decode(std::string_view text);
// URL-safe alphabet, no padding; nullopt on bad input.
std::optional<std::vector<std::uint8_t>> base64url_decode(std::string_view text);

}  // namespace platform::crypto
