#include "platform/text/whitespace.hpp"

#include <gtest/gtest.h>

#include "platform/text/utf8.hpp"

namespace platform::text {
namespace {

// ASCII white space only (tab, line feed, form feed, carriage return, space).
std::string_view trim_ascii(std::string_view s) {
  auto ws = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; };
  std::size_t b = 0, e = s.size();
  while (b < e && ws(s[b])) ++b;
  while (e > b && ws(s[e - 1])) --e;
  return s.substr(b, e - b);
}

TEST(WhiteSpace, PropertyListExactly) {
  const char32_t white[] = {0x09,   0x0A,   0x0B,   0x0C,   0x0D,   0x20,   0x85,   0xA0,  0x1680,
                            0x2000, 0x2005, 0x200A, 0x2028, 0x2029, 0x202F, 0x205F, 0x3000};
  for (char32_t c : white) EXPECT_TRUE(is_white_space(c)) << std::hex << static_cast<unsigned>(c);
  // Near misses: zero-width space, BOM, mongolian vowel separator, next-line neighbours.
  const char32_t other[] = {0x08, 0x0E, 0x1F, 0x84, 0x86, 0x180E, 0x200B, 0x2027, 0x202A, 0x2060, 0xFEFF, 'a'};
  for (char32_t c : other) EXPECT_FALSE(is_white_space(c)) << std::hex << static_cast<unsigned>(c);
}

struct Trim {
  std::string_view in;
  std::string_view out;
};

TEST(WhiteSpace, TrimsBothEnds) {
  const Trim cases[] = {
      {"", ""},
      {" \t\r\n", ""},
      {"  My Server  ", "My Server"},
      {"\xE3\x80\x80name\xC2\xA0\xC2\x85", "name"},  // U+3000 ... U+00A0 U+0085
      {"\xE2\x80\xA8 a b \xE2\x81\x9F", "a b"},      // U+2028 ... U+205F
      {"\xE2\x80\x8B"
       "x",
       "\xE2\x80\x8B"
       "x"},               // U+200B is not white space
      {" \xFF ", "\xFF"},  // ill-formed bytes stay
      {"a\xC2", "a\xC2"},
      {"\x85 x", "\x85 x"},  // a lone continuation byte is not U+0085
  };
  for (const auto& c : cases) EXPECT_EQ(trim(c.in), c.out) << c.in;
  EXPECT_EQ(trim_start(" a "), "a ");
  EXPECT_EQ(trim_end(" a "), " a");
  EXPECT_EQ(trim_ascii("\t a\xC2\xA0 \n"), "a\xC2\xA0");
}

struct Split {
  std::string_view in;
  std::vector<std::string_view> pieces;
};

TEST(WhiteSpace, SplitsAtRunsWithoutEmptyPieces) {
  const Split cases[] = {
      {"", {}},
      {" \n ", {}},
      {"  --tweakClass \t a.B\u3000 ", {"--tweakClass", "a.B"}},
      {"-Xmx2G\xC2\xA0-Dx=1", {"-Xmx2G", "-Dx=1"}},  // U+00A0 between
      {"a\xE2\x80\x8B"
       "b",
       {"a\xE2\x80\x8B"
        "b"}},                          // U+200B is not white space
      {"\xFF \xC2", {"\xFF", "\xC2"}},  // ill-formed bytes are pieces
  };
  for (const Split& k : cases) {
    EXPECT_EQ(split_white_space(k.in), k.pieces) << k.in;
    EXPECT_EQ(split_white_space_copies(k.in), std::vector<std::string>(k.pieces.begin(), k.pieces.end())) << k.in;
  }
}

}  // namespace
}  // namespace platform::text
