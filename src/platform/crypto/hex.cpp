/*
 * Writes bytes as lower-case hex and parses or checks hex text, with reading more lenient about
 * case than writing.
 */
#include "platform/crypto/hex.hpp"

namespace platform::crypto {

namespace {
constexpr char kDigits[] = "0123456789abcdef";
}  // namespace

// Keeps what `out` already holds; the byte 0x0a adds "0a", its leading zero included.
void to_hex(std::span<const std::uint8_t> bytes, std::string& out) {
  out.reserve(out.size() + bytes.size() * 2);
  for (std::uint8_t b : bytes) {
    out.push_back(kDigits[b >> 4]);
    out.push_back(kDigits[b & 0x0f]);
  }
}

std::string to_hex(std::span<const std::uint8_t> bytes) {
  std::string out;
  to_hex(bytes, out);
  return out;
}

std::optional<std::vector<std::uint8_t>> from_hex(std::string_view text) {
  if (text.size() % 2 != 0) return std::nullopt;
  std::vector<std::uint8_t> out;
  out.reserve(text.size() / 2);
  for (std::size_t i = 0; i < text.size(); i += 2) {
    int hi = hex_digit_value(text[i]), lo = hex_digit_value(text[i + 1]);
    // Both digits are checked before they are combined: "3f" gives 3 and 15, so 63. Empty text
    // gives an empty vector, not nullopt.
    if (hi < 0 || lo < 0) return std::nullopt;
    out.push_back(static_cast<std::uint8_t>(hi << 4 | lo));
  }
  return out;
}

bool is_hex(std::string_view text, std::size_t length, HexCase letters) {
  if (text.size() != length) return false;
  for (char c : text)
    if (!is_hex_digit(c, letters)) return false;
  return true;
}

}  // namespace platform::crypto
