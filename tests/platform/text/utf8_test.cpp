/*
 * Pins how UTF-8 is validated, repaired, walked and written. A bad stretch is measured as the
 * longest prefix that could still have begun a valid sequence, and decoding resumes right after
 * it. Repair, iteration and the error text are all expected to agree on that measure.
 */
#include "platform/text/utf8.hpp"

#include <gtest/gtest.h>

namespace platform::text {
namespace {

struct Repair {
  std::string_view in;
  std::string_view out;
};

// Each ill-formed maximal subpart becomes exactly one U+FFFD.
TEST(Utf8, LossyRepairReplacesEachMaximalSubpart) {
  // In the mixed row, F1 80 80, E1 80 and C2 are each cut short by the byte that follows and give
  // one replacement apiece, while the later stray 80 and BF count singly.
  const Repair cases[] = {
      {"plain ascii", "plain ascii"},
      {"caf\xC3\xA9 \xF0\x9F\x98\x80", "caf\xC3\xA9 \xF0\x9F\x98\x80"},
      {"\x61\xF1\x80\x80\xE1\x80\xC2\x62\x80\x63\x80\xBF\x64", "a\uFFFD\uFFFD\uFFFDb\uFFFDc\uFFFD\uFFFDd"},
      {"\xC0\xAF", "\uFFFD\uFFFD"},                      // overlong lead never starts a sequence
      {"\xE0\x80\x80", "\uFFFD\uFFFD\uFFFD"},            // E0 needs A0..BF next
      {"\xED\xA0\x80", "\uFFFD\uFFFD\uFFFD"},            // surrogate
      {"\xF4\x90\x80\x80", "\uFFFD\uFFFD\uFFFD\uFFFD"},  // above U+10FFFF
      {"\xF0\x9F\x98", "\uFFFD"},                        // truncated at the end
      {"\xE2\x82x", "\uFFFDx"},
      {"\xFF\xFE", "\uFFFD\uFFFD"},
      {std::string_view("a\0b", 3), std::string_view("a\0b", 3)},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(to_valid_utf8(c.in), c.out) << c.in;
    // Input is expected to be valid exactly when repair leaves it unchanged, so one table checks
    // both functions.
    EXPECT_EQ(is_valid_utf8(c.in), c.in == c.out) << c.in;
  }
}

TEST(Utf8, IteratesByScalar) {
  const std::u32string want = U"a\u00E9\u20AC\U0001F600\uFFFDz";
  std::u32string got;
  std::size_t bytes = 0;
  for_each_scalar("a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\xE2\x82z", [&](Scalar c) {
    got += c.value;
    bytes += c.length;
  });
  EXPECT_EQ(got, want);
  // The cut-off E2 82 before z is one U+FFFD of length 2, so the lengths 1+2+3+4+2+1 account for
  // all 13 input bytes.
  EXPECT_EQ(bytes, 13u);
  EXPECT_EQ(scalars("\xC3\xA9x"), (std::vector<char32_t>{0xE9, 'x'}));
}

TEST(Utf8, AppendWritesEveryLengthAndRefusesSurrogates) {
  std::string out;
  // 0x7FF, 0xFFFF and 0x10FFFF are the largest values that fit two, three and four bytes.
  for (char32_t c : {U'\x41', U'\x7FF', U'\xFFFF', U'\x10FFFF'}) append_utf8(out, c);
  EXPECT_EQ(out, "A\xDF\xBF\xEF\xBF\xBF\xF4\x8F\xBF\xBF");
  out.clear();
  append_utf8(out, 0xD800);
  append_utf8(out, 0x110000);
  EXPECT_EQ(out, "\uFFFD\uFFFD");
}

// The first bad sequence, by its maximal subpart, or the end cutting a
// sequence that could still have been valid.
TEST(Utf8, ErrorDescriptionNamesTheFirstBadSequence) {
  // Here out holds the message, empty for valid text. E2 82 41 is invalid over 2 bytes because 41
  // breaks it, while F0 9F 98 merely stops early and is incomplete.
  const Repair cases[] = {
      {"fine \xC3\xA9", ""},
      {"ab\xFF", "invalid utf-8 sequence of 1 bytes from index 2"},
      {"\x80x", "invalid utf-8 sequence of 1 bytes from index 0"},
      {"a\xE2\x82\x41", "invalid utf-8 sequence of 2 bytes from index 1"},
      {"\xF0\x9F\x98", "incomplete utf-8 byte sequence from index 0"},
      {"xy\xE2", "incomplete utf-8 byte sequence from index 2"},
      {"\xC0\xAF", "invalid utf-8 sequence of 1 bytes from index 0"},
      {"\xE2\x82\xAC\xED\xA0\x80", "invalid utf-8 sequence of 1 bytes from index 3"},
  };
  for (const auto& c : cases) EXPECT_EQ(utf8_error_description(c.in), c.out) << c.in;
}

}  // namespace
}  // namespace platform::text
