/*
 * Decodes, checks, repairs and writes UTF-8, with decode_at as the one judge of multi-byte
 * sequences. The validity check, the error description and the repair walk the input by the length
 * it returns; that length is at least one, so they always advance, and they agree on where a bad
 * sequence ends. append_utf8 goes the other way, from a scalar value to bytes.
 */
#include "platform/text/utf8.hpp"

namespace platform::text {

namespace {

constexpr bool is_cont(unsigned char b) { return (b & 0xC0) == 0x80; }

}  // namespace

// Follows the table of well-formed byte sequences: the allowed range of the
// second byte depends on the lead byte, every later byte is 80..BF. The first
// byte that breaks the pattern ends the maximal subpart before it.
Scalar decode_at(std::string_view s, std::size_t pos) {
  const auto b0 = static_cast<unsigned char>(s[pos]);
  if (b0 < 0x80) return {b0, 1, true};
  std::size_t need = 0;
  unsigned char lo = 0x80, hi = 0xBF;
  char32_t cp = 0;
  // C0 and C1 could only start overlong forms of ASCII, so they end in the error branch together
  // with stray continuation bytes and F5..FF.
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    need = 1;
    cp = b0 & 0x1F;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    need = 2;
    cp = b0 & 0x0F;
    // E0 followed by less than A0 would be overlong, and ED followed by more than 9F would be a
    // surrogate.
    if (b0 == 0xE0) lo = 0xA0;
    if (b0 == 0xED) hi = 0x9F;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    need = 3;
    cp = b0 & 0x07;
    // F0 followed by less than 90 would be overlong, and F4 followed by more than 8F would exceed
    // U+10FFFF.
    if (b0 == 0xF0) lo = 0x90;
    if (b0 == 0xF4) hi = 0x8F;
  } else {
    return {kReplacement, 1, false};
  }
  std::size_t i = 1;
  for (; i <= need; ++i) {
    if (pos + i >= s.size()) return {kReplacement, i, false};
    const auto b = static_cast<unsigned char>(s[pos + i]);
    // The offending byte is not counted, so decoding resumes on it: E2 82 41 gives length 2, and
    // 41 is then read as "A".
    if (i == 1 ? (b < lo || b > hi) : !is_cont(b)) return {kReplacement, i, false};
    // Each later byte adds six bits: E2 82 AC builds 0x2, 0x82 and then 0x20AC.
    cp = (cp << 6) | (b & 0x3F);
  }
  return {cp, need + 1, true};
}

bool is_valid_utf8(std::string_view s) {
  for (std::size_t i = 0; i < s.size();) {
    if (static_cast<unsigned char>(s[i]) < 0x80) {
      ++i;
      continue;
    }
    Scalar c = decode_at(s, i);
    if (!c.valid) return false;
    i += c.length;
  }
  return true;
}

std::string utf8_error_description(std::string_view s) {
  for (std::size_t i = 0; i < s.size();) {
    if (static_cast<unsigned char>(s[i]) < 0x80) {
      ++i;
      continue;
    }
    Scalar c = decode_at(s, i);
    if (c.valid) {
      i += c.length;
      continue;
    }
    const auto lead = static_cast<unsigned char>(s[i]);
    // A lead byte whose sequence was cut only by the end of the input.
    if (lead >= 0xC2 && lead <= 0xF4 && i + c.length == s.size())
      return "incomplete utf-8 byte sequence from index " + std::to_string(i);
    return "invalid utf-8 sequence of " + std::to_string(c.length) + " bytes from index " + std::to_string(i);
  }
  return {};
}

std::vector<char32_t> scalars(std::string_view s) {
  std::vector<char32_t> out;
  // A scalar takes at least one byte, so the byte count is an upper bound.
  out.reserve(s.size());
  for_each_scalar(s, [&](Scalar c) { out.push_back(c.value); });
  return out;
}

void append_utf8(std::string& out, char32_t c) {
  if ((c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF) c = kReplacement;
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

std::string to_valid_utf8(std::string_view s) {
  if (is_valid_utf8(s)) return std::string(s);
  std::string out;
  out.reserve(s.size() + 8);
  for (std::size_t i = 0; i < s.size();) {
    Scalar c = decode_at(s, i);
    if (c.valid)
      out.append(s.substr(i, c.length));
    else
      append_utf8(out, kReplacement);
    i += c.length;
  }
  return out;
}

}  // namespace platform::text
