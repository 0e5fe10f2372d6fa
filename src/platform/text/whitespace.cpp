#include "platform/text/whitespace.hpp"

#include "platform/text/utf8.hpp"

namespace platform::text {

std::string_view trim_start(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size()) {
    Scalar c = decode_at(s, i);
    if (!c.valid || !is_white_space(c.value)) break;
    i += c.length;
  }
  return s.substr(i);
}

std::string_view trim_end(std::string_view s) {
  std::size_t end = s.size();
  while (end > 0) {
    // Step back over continuation bytes to the start of the last scalar.
    std::size_t start = end - 1;
    while (start > 0 && end - start < 4 && (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80) --start;
    Scalar c = decode_at(s, start);
    if (!c.valid || start + c.length != end || !is_white_space(c.value)) break;
    end = start;
  }
  return s.substr(0, end);
}

std::string_view trim(std::string_view s) { return trim_end(trim_start(s)); }

}  // namespace platform::text
