/*
 * Decides byte by byte what has to be written as "%XX" in a given part of a URL, and converts text
 * in both directions. Encoding asks in_encode_set about each byte and copies the others through,
 * so the chosen set is all that varies between callers. Decoding takes no set: it turns back
 * whatever complete escapes it finds.
 */
#include "platform/url/percent.hpp"

#include "platform/crypto/hex.hpp"

namespace platform::url {

bool in_encode_set(unsigned char b, EncodeSet set) {
  if (b < 0x20 || b > 0x7E) return true;
  // The cases from form down to path fall through, each adding its own characters, so their order
  // must stay. '%' is added only at component: a path keeps "%20" as it is, while a component
  // turns it into "%2520".
  switch (set) {
    case EncodeSet::c0_control: return false;
    case EncodeSet::fragment: return b == ' ' || b == '"' || b == '<' || b == '>' || b == '`';
    case EncodeSet::query: return b == ' ' || b == '"' || b == '#' || b == '<' || b == '>';
    case EncodeSet::special_query: return b == ' ' || b == '"' || b == '#' || b == '<' || b == '>' || b == '\'';
    case EncodeSet::unreserved:
      return !((b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z') || (b >= '0' && b <= '9') || b == '-' || b == '.' ||
               b == '_' || b == '~');
    case EncodeSet::form:
      if (b == '!' || b == '\'' || b == '(' || b == ')' || b == '~') return true;
      [[fallthrough]];
    case EncodeSet::component:
      if (b == '$' || b == '%' || b == '&' || b == '+' || b == ',') return true;
      [[fallthrough]];
    case EncodeSet::userinfo:
      if (b == '/' || b == ':' || b == ';' || b == '=' || b == '@' || b == '[' || b == '\\' || b == ']' || b == '^' ||
          b == '|')
        return true;
      [[fallthrough]];
    case EncodeSet::path:
      return b == ' ' || b == '"' || b == '#' || b == '<' || b == '>' || b == '?' || b == '`' || b == '{' || b == '}';
  }
  return true;
}

void percent_encode_append(std::string& out, std::string_view s, EncodeSet set) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  for (char ch : s) {
    // Unsigned, because a negative char would give a negative index into kHex; byte 0xE9 becomes
    // "%E9".
    const auto b = static_cast<unsigned char>(ch);
    if (in_encode_set(b, set)) {
      out += '%';
      out += kHex[b >> 4];
      out += kHex[b & 0xF];
    } else {
      out += ch;
    }
  }
}

std::string percent_encode(std::string_view s, EncodeSet set) {
  std::string out;
  out.reserve(s.size());
  percent_encode_append(out, s, set);
  return out;
}

std::string percent_decode(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '%' && i + 2 < s.size()) {
      int hi = crypto::hex_digit_value(s[i + 1]), lo = crypto::hex_digit_value(s[i + 2]);
      if (hi >= 0 && lo >= 0) {
        out += static_cast<char>(hi * 16 + lo);
        i += 2;
        continue;
      }
    }
    out += s[i];
  }
  return out;
}

}  // namespace platform::url
