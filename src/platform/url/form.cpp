/*
 * Converts between name and value pairs and their form-encoded text. form_serialize and form_parse
 * handle the "&" and "=" structure and leave each name and value to form_encode and decode_part.
 */
#include "platform/url/form.hpp"

#include "platform/text/utf8.hpp"
#include "platform/url/percent.hpp"

namespace platform::url {

namespace {

std::string decode_part(std::string_view s) {
  std::string plus(s);
  // Pluses become spaces before the percent decoding, so an escaped %2B still comes out as a plus.
  for (char& c : plus)
    if (c == '+') c = ' ';
  return text::to_valid_utf8(percent_decode(plus));
}

}  // namespace

std::string form_encode(std::string_view s) {
  const std::string valid = text::to_valid_utf8(s);
  std::string out;
  out.reserve(valid.size());
  for (char c : valid) {
    if (c == ' ')
      out += '+';
    else
      percent_encode_append(out, std::string_view(&c, 1), EncodeSet::form);
  }
  return out;
}

std::string form_serialize(const FormPairs& pairs) {
  std::string out;
  for (const auto& [name, value] : pairs) {
    // Each pair writes at least "=", so the text is non-empty after the first pair even if its
    // name is empty.
    if (!out.empty()) out += '&';
    out += form_encode(name);
    out += '=';
    out += form_encode(value);
  }
  return out;
}

FormPairs form_parse(std::string_view s) {
  FormPairs pairs;
  while (!s.empty()) {
    std::size_t amp = s.find('&');
    std::string_view item = s.substr(0, amp);
    s = amp == std::string_view::npos ? std::string_view() : s.substr(amp + 1);
    if (item.empty()) continue;
    std::size_t eq = item.find('=');
    // Without "=", eq is npos and the whole item becomes the name.
    std::string_view name = item.substr(0, eq);
    std::string_view value = eq == std::string_view::npos ? std::string_view() : item.substr(eq + 1);
    pairs.emplace_back(decode_part(name), decode_part(value));
  }
  return pairs;
}

}  // namespace platform::url
