/*
 * Creates random version-4 UUIDs, writes them as text and parses the accepted spellings back into
 * 16 bytes.
 */
#include "pellam/msa/uuid.hpp"

#include <openssl/rand.h>

#include <fmt/format.h>

#include "platform/crypto/hex.hpp"

namespace pellam {

std::string Uuid::simple() const { return platform::crypto::to_hex(bytes); }

std::string Uuid::hyphenated() const {
  std::string s = simple();
  return s.substr(0, 8) + "-" + s.substr(8, 4) + "-" + s.substr(12, 4) + "-" + s.substr(16, 4) + "-" + s.substr(20);
}

platform::Result<Uuid> random_uuid_v4() {
  Uuid u;
  if (RAND_bytes(u.bytes.data(), static_cast<int>(u.bytes.size())) != 1)
    return platform::fail("the random source failed");
  // Only the upper half of byte 6 is replaced, by the version 4: 0xAB becomes 0x4B.
  u.bytes[6] = static_cast<std::uint8_t>((u.bytes[6] & 0x0F) | 0x40);
  // The top two bits become 10, so 0xFF turns into 0xBF and the fourth group starts with 8, 9, a
  // or b.
  u.bytes[8] = static_cast<std::uint8_t>((u.bytes[8] & 0x3F) | 0x80);
  return u;
}

std::expected<Uuid, std::string> parse_uuid(std::string_view text) {
  std::string_view body = text;
  std::size_t base = 0;  // position of `body` in `text`, for messages
  // 45 is the 9-character prefix plus 36, and 38 is two braces plus 36, so the 32-digit form is
  // accepted only bare.
  if (body.size() == 45 && body.starts_with("urn:uuid:")) {
    body.remove_prefix(9);
    base = 9;
  } else if (body.size() == 38 && body.front() == '{' && body.back() == '}') {
    body = body.substr(1, 36);
    base = 1;
  }
  if (body.size() != 32 && body.size() != 36)
    return std::unexpected(fmt::format(
        "invalid length: expected 32 or 36 hexadecimal digits and hyphens, found {} characters", text.size()));
  const bool hyphens = body.size() == 36;
  Uuid u;
  std::size_t digit = 0;
  for (std::size_t i = 0; i < body.size(); ++i) {
    char c = body[i];
    if (hyphens && (i == 8 || i == 13 || i == 18 || i == 23)) {
      // Positions count from 1 in the whole input: in the braced form a wrong character at index 8
      // is reported as position 10.
      if (c != '-') return std::unexpected(fmt::format("expected '-' at position {}", base + i + 1));
      continue;
    }
    int v = platform::crypto::hex_digit_value(c);
    if (v < 0) return std::unexpected(fmt::format("invalid character at position {}", base + i + 1));
    // digit skips the hyphens, so pairs stay aligned: "4b" stores 0x40 first and then adds 0x0b.
    if (digit % 2 == 0)
      u.bytes[digit / 2] = static_cast<std::uint8_t>(v << 4);
    else
      u.bytes[digit / 2] = static_cast<std::uint8_t>(u.bytes[digit / 2] | v);
    ++digit;
  }
  return u;
}

}  // namespace pellam
