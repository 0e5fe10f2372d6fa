/*
 * Converts bytes to Base64 text and back, with one encoder and one decoder shared by both
 * alphabets. The public functions choose the alphabet and deal with padding; the decoder sees text
 * whose padding is already gone. A character's position in the alphabet string is its 6-bit value,
 * in both directions.
 */
#include "platform/crypto/base64.hpp"

namespace platform::crypto {
namespace {

constexpr std::string_view kStandard = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr std::string_view kUrl = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

std::string encode(std::span<const std::uint8_t> bytes, std::string_view alphabet, bool pad) {
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  std::size_t i = 0;
  // Three bytes make 24 bits, cut into four 6-bit indexes from the top: 4D 61 6E gives 19, 22, 5,
  // 46, or "TWFu". Writing i + 3 on the left avoids unsigned wrap-around for inputs shorter than
  // three bytes.
  for (; i + 3 <= bytes.size(); i += 3) {
    std::uint32_t n = (std::uint32_t{bytes[i]} << 16) | (std::uint32_t{bytes[i + 1]} << 8) | bytes[i + 2];
    out += alphabet[(n >> 18) & 63];
    out += alphabet[(n >> 12) & 63];
    out += alphabet[(n >> 6) & 63];
    out += alphabet[n & 63];
  }
  std::size_t rest = bytes.size() - i;
  // One left-over byte fills 8 of 12 bits and the rest are zero: 4D gives 19 and 16, "TQ==" when
  // padded.
  if (rest == 1) {
    std::uint32_t n = std::uint32_t{bytes[i]} << 16;
    out += alphabet[(n >> 18) & 63];
    out += alphabet[(n >> 12) & 63];
    if (pad) out += "==";
  } else if (rest == 2) {
    std::uint32_t n = (std::uint32_t{bytes[i]} << 16) | (std::uint32_t{bytes[i + 1]} << 8);
    out += alphabet[(n >> 18) & 63];
    out += alphabet[(n >> 12) & 63];
    out += alphabet[(n >> 6) & 63];
    if (pad) out += '=';
  }
  return out;
}

// "=" is in neither alphabet, so padding that reaches the decoder makes it fail.
int digit(char c, std::string_view alphabet) {
  auto at = alphabet.find(c);
  return at == std::string_view::npos ? -1 : static_cast<int>(at);
}

// Decodes unpadded text; a final group of one character is invalid, and the
// unused low bits of a short final group must be zero.
std::optional<std::vector<std::uint8_t>> decode(std::string_view text, std::string_view alphabet) {
  if (text.size() % 4 == 1) return std::nullopt;
  std::vector<std::uint8_t> out;
  out.reserve(text.size() / 4 * 3 + 2);
  std::uint32_t acc = 0;
  int bits = 0;
  for (char c : text) {
    int d = digit(c, alphabet);
    if (d < 0) return std::nullopt;
    // Bytes already written are left in the upper bits and shift out harmlessly; at most 12
    // pending bits count at a time.
    acc = (acc << 6) | static_cast<std::uint32_t>(d);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out.push_back(static_cast<std::uint8_t>((acc >> bits) & 0xFF));
    }
  }
  // Two or four bits can remain. "TQ" leaves 0000 and passes, "TR" leaves 0001 and fails, so no
  // two texts decode to the same bytes.
  if (bits > 0 && (acc & ((1u << bits) - 1)) != 0) return std::nullopt;
  return out;
}

}  // namespace

std::string base64_encode(std::span<const std::uint8_t> bytes) { return encode(bytes, kStandard, true); }

std::string base64url_encode(std::span<const std::uint8_t> bytes) { return encode(bytes, kUrl, false); }

std::optional<std::vector<std::uint8_t>> base64_decode(std::string_view text) {
  if (text.size() % 4 != 0) return std::nullopt;
  // At most two "=" are removed; a third stays in the text and is refused as a character. Empty
  // text gives an empty vector, not nullopt.
  std::size_t pad = 0;
  while (pad < 2 && pad < text.size() && text[text.size() - 1 - pad] == '=') ++pad;
  return decode(text.substr(0, text.size() - pad), kStandard);
}

std::optional<std::vector<std::uint8_t>> base64url_decode(std::string_view text) { return decode(text, kUrl); }

}  // namespace platform::crypto
