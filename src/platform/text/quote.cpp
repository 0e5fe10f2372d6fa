/*
 * Builds the quoted text in one pass over the bytes: named escapes are tried first, then numeric
 * ones for the remaining controls, and what is left is copied.
 */
#include "platform/text/quote.hpp"

#include <cstdint>

namespace platform::text {

std::string debug_quote(std::string_view s) {
  static constexpr char hex[] = "0123456789abcdef";
  std::string out = "\"";
  for (std::size_t i = 0; i < s.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    switch (c) {
      case '"': out += "\\\""; continue;
      case '\\': out += "\\\\"; continue;
      case '\n': out += "\\n"; continue;
      case '\r': out += "\\r"; continue;
      case '\t': out += "\\t"; continue;
      case 0: out += "\\0"; continue;
      default: break;
    }
    std::uint32_t cp = c;
    bool two_byte_c1 = c == 0xC2 && i + 1 < s.size() && static_cast<unsigned char>(s[i + 1]) < 0xA0;
    if (two_byte_c1) cp = (static_cast<unsigned char>(s[i + 1]) & 0x3Fu) | 0x80u;
    if (cp < 0x20 || cp == 0x7F || two_byte_c1) {
      out += "\\u{";
      // The code point is at most 0xBF here, so two digits are enough; a leading zero is dropped,
      // and 0x07 prints as 7.
      if (cp >= 0x10) out.push_back(hex[cp >> 4]);
      out.push_back(hex[cp & 0xF]);
      out.push_back('}');
      if (two_byte_c1) ++i;
      continue;
    }
    out.push_back(static_cast<char>(c));
  }
  out.push_back('"');
  return out;
}

}  // namespace platform::text
