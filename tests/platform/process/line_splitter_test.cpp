// Byte stream to lines: every possible chunking, lossy UTF-8 repair.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/process/line_splitter.hpp"

namespace pp = platform::process;

namespace {

// Feeds the input in pieces of chunk bytes, the last one shorter when it doesn't divide evenly,
// then lets finish deliver what has no line end. chunk must be at least 1, or the loop never
// advances. Empty input skips feed altogether, so finish alone has to give no lines.
std::vector<std::string> split_all(const std::string& input, std::size_t chunk, std::size_t max_line) {
  pp::LineSplitter s(max_line);
  std::vector<pp::Line> lines;
  for (std::size_t i = 0; i < input.size(); i += chunk) s.feed(std::string_view(input).substr(i, chunk), lines);
  s.finish(lines);
  std::vector<std::string> out;
  for (auto& l : lines) out.push_back(l.text);
  return out;
}

TEST(LineSplitter, SameLinesForEveryChunking) {
  struct Case {
    std::string input;
    std::size_t max_line;
    std::vector<std::string> want;
  };
  const std::string fffd = "\xEF\xBF\xBD";
  // max_line counts bytes, not characters. In the last case "ab" plus the three-byte euro sign
  // would make 5, over the limit of 4, so the cut comes before the sign; the sign and "c" then
  // fill 4 exactly, and "d" is left.
  std::vector<Case> cases = {
      {"", 64, {}},
      {"\n", 64, {""}},
      {"a\nb", 64, {"a", "b"}},
      {"a\r\n\r\nb\r", 64, {"a", "", "b"}},
      {"x\r\r\n", 64, {"x\r"}},
      {"\xE2\x82\xAC \xE2\x82\n", 64, {"\xE2\x82\xAC " + fffd}},
      {"abcdefghij\n", 4, {"abcd", "efgh", "ij"}},
      // A cut never splits the three bytes of the euro sign.
      {"ab\xE2\x82\xAC"
       "cd\n",
       4,
       {"ab",
        "\xE2\x82\xAC"
        "c",
        "d"}},
  };
  // Running to size + 1 covers the whole input in one feed and still gives the empty input one
  // round.
  for (const auto& c : cases)
    for (std::size_t chunk = 1; chunk <= c.input.size() + 1; ++chunk)
      EXPECT_EQ(split_all(c.input, chunk, c.max_line), c.want) << "chunk " << chunk << " input " << c.input;
}

TEST(LineSplitter, ReplacesEachMaximalBadSubpart) {
  const std::string r = "\xEF\xBF\xBD";
  struct Case {
    std::string in, out;
    bool replaced;
  };
  std::vector<Case> cases = {
      {"plain", "plain", false},
      {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80", false},  // 4-byte character
      {"\xFF", r, true},
      {"\xC0\xAF", r + r, true},                  // overlong: both bytes bad
      {"\xED\xA0\x80", r + r + r, true},          // surrogate
      {"\xF4\x90\x80\x80", r + r + r + r, true},  // above U+10FFFF
      {"\xE2\x82", r, true},                      // truncated at the end: one replacement
      {"\xE2\x82"
       "A",
       r + "A", true},
      {"\xF0\x9F\x98", r, true},
  };
  for (const auto& c : cases) {
    pp::LineSplitter s;
    std::vector<pp::Line> lines;
    // The added line feed completes the line, so feed delivers it without finish.
    s.feed(c.in + "\n", lines);
    ASSERT_EQ(lines.size(), 1u) << c.in;
    EXPECT_EQ(lines[0].text, c.out) << c.in;
    EXPECT_EQ(lines[0].replaced, c.replaced) << c.in;
  }
}

}  // namespace
