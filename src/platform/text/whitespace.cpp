/*
 * Trims and splits text by decoding it scalar by scalar, so a multi-byte space such as U+3000
 * counts as one character. trim_start and split_white_space walk forward, and trim_end walks
 * backward. The views they return need the text behind them to stay alive.
 */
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
    // The length check stops at a stray continuation byte: in a space followed by 80, the space
    // decodes to one byte and does not reach `end`.
    if (!c.valid || start + c.length != end || !is_white_space(c.value)) break;
    end = start;
  }
  return s.substr(0, end);
}

std::string_view trim(std::string_view s) { return trim_end(trim_start(s)); }

std::vector<std::string_view> split_white_space(std::string_view s) {
  std::vector<std::string_view> out;
  std::size_t piece = 0;
  for (std::size_t i = 0; i < s.size();) {
    Scalar c = decode_at(s, i);
    if (c.valid && is_white_space(c.value)) {
      // Equal positions mean a space at the start or right after another one, which would give an
      // empty piece.
      if (i > piece) out.push_back(s.substr(piece, i - piece));
      piece = i + c.length;
    }
    i += c.length;
  }
  if (s.size() > piece) out.push_back(s.substr(piece));
  return out;
}

std::vector<std::string> split_white_space_copies(std::string_view s) {
  std::vector<std::string_view> pieces = split_white_space(s);
  return {pieces.begin(), pieces.end()};
}

}  // namespace platform::text
