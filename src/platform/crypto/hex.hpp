// Lower-case hexadecimal text of byte sequences, and the checks of hex text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace platform::crypto {

// Appends two lower-case hex digits per byte, high digit first.
void to_hex(std::span<const std::uint8_t> bytes, std::string& out);
std::string to_hex(std::span<const std::uint8_t> bytes);

// Parses hex text of either case; nullopt on an odd length or a non-hex digit.
std::optional<std::vector<std::uint8_t>> from_hex(std::string_view text);

// Which letters a check takes: 'a'-'f' and 'A'-'F', or 'a'-'f' alone.
enum class HexCase { any, lower };

// The value of one hex digit ('0'-'9', 'a'-'f', 'A'-'F'); -1 for any other byte.
constexpr int hex_digit_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

constexpr bool is_hex_digit(char c, HexCase letters = HexCase::any) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (letters == HexCase::any && c >= 'A' && c <= 'F');
}

// True when `text` is exactly `length` hex digits.
bool is_hex(std::string_view text, std::size_t length, HexCase letters = HexCase::any);

// A SHA-1 digest as this program writes and names it: 40 lower-case hex digits.
inline bool is_sha1_hex(std::string_view text) { return is_hex(text, 40, HexCase::lower); }

}  // namespace platform::crypto
