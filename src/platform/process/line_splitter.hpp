// Cutting a byte stream into text lines: split on "\n", one "\r" before it
// removed, ill-formed UTF-8 replaced by U+FFFD, an unterminated last line
// still delivered when not empty. A line longer than the limit is delivered
// in pieces of at most that many bytes (cut at a character boundary), so a
// stream without line breaks cannot grow memory without bound.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace platform::process {

struct Line {
  std::string text;
  bool replaced = false;  // ill-formed UTF-8 was replaced
  bool partial = false;   // a piece of an over-long line; the line goes on
};

inline constexpr std::size_t kDefaultMaxLine = 64 * 1024;

class LineSplitter {
 public:
  explicit LineSplitter(std::size_t max_line = kDefaultMaxLine);

  // Appends the lines completed by `bytes` to `out`.
  void feed(std::string_view bytes, std::vector<Line>& out);
  // End of stream: appends the unterminated rest, if any.
  void finish(std::vector<Line>& out);

 private:
  void emit(std::string_view raw, bool partial, std::vector<Line>& out);

  std::size_t max_line_;
  std::string pending_;
};

}  // namespace platform::process
