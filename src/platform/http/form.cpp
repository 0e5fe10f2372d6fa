/*
 * Escapes name/value pairs byte by byte into form text, which with_query splices into a URL ahead
 * of its fragment.
 */
#include "platform/http/form.hpp"

namespace platform::http {

std::string form_escape(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  // Unsigned, so bytes from 0x80 up index kHex within 0 to 15: 0xE9 gives 14 and 9, hence "%E9".
  for (unsigned char c : text) {
    bool keep = (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '*' || c == '-' ||
                c == '.' || c == '_';
    if (keep) {
      out += static_cast<char>(c);
    } else if (c == ' ') {
      out += '+';
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

std::string form_encode(const FormFields& fields) {
  std::string out;
  for (const auto& [k, v] : fields) {
    // Even an empty pair leaves "=", so `out` is empty only before the first pair.
    if (!out.empty()) out += '&';
    out += form_escape(k);
    out += '=';
    out += form_escape(v);
  }
  return out;
}

std::string with_query(std::string url, const FormFields& fields) {
  if (fields.empty()) return url;
  // Cut off first, so a "?" inside the fragment doesn't count as a query: "a#b?c" with k=v gives
  // "a?k=v#b?c".
  auto hash = url.find('#');
  std::string fragment;
  if (hash != std::string::npos) {
    fragment = url.substr(hash);
    url.resize(hash);
  }
  url += url.find('?') == std::string::npos ? '?' : '&';
  url += form_encode(fields);
  return url + fragment;
}

}  // namespace platform::http
