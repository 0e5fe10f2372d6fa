/*
 * Checks Unicode lower-casing and the ASCII-only helpers against fixed byte strings. The to_lower
 * cases show that a result can depend on neighbouring letters and can differ in byte length from
 * its input, and that ill-formed UTF-8 is repaired on the way. The ASCII helpers leave bytes above
 * 0x7F alone, so the two families treat É differently.
 */
#include "platform/text/case.hpp"

#include <gtest/gtest.h>

namespace platform::text {
namespace {

struct Lower {
  std::string_view in;
  std::string_view out;
};

TEST(Case, FullLanguageNeutralLowerCase) {
  const Lower cases[] = {
      {"", ""},
      {"Survival SMP", "survival smp"},
      {"\xC4\xB0stanbul", "i\xCC\x87stanbul"},                                   // U+0130 -> i + U+0307
      {"I", "i"},                                                                // no Turkish dotless i
      {"\xCE\x9F\xCE\x94\xCE\x9F\xCE\xA3", "\xCE\xBF\xCE\xB4\xCE\xBF\xCF\x82"},  // final sigma
      {"\xCE\xA3\xCE\x91", "\xCF\x83\xCE\xB1"},                                  // sigma not final
      {"\xCE\xA3", "\xCF\x83"},                                                  // alone: small sigma
      {"\xCE\x91\xCE\xA3 X", "\xCE\xB1\xCF\x82 x"},                              // final before a space
      {"\xC3\x84RGER \xE2\x84\xAA", "\xC3\xA4rger k"},                           // U+212A Kelvin sign -> k
      {"\xEF\xBC\xA1", "\xEF\xBD\x81"},                                          // fullwidth A
      {"\xF0\x90\x90\x80", "\xF0\x90\x90\xA8"},                                  // Deseret, outside the BMP
  };
  for (const auto& c : cases) EXPECT_EQ(to_lower(c.in), c.out) << c.in;
}

TEST(Case, IllFormedInputIsRepairedNotRejected) {
  EXPECT_EQ(to_lower("AB\xFF\xC3"), "ab\uFFFD\uFFFD");
  // 0xA0 cannot follow 0xED in UTF-8, so the encoded surrogate gives three replacements, one per
  // byte, and the É after it is still lowered to é.
  EXPECT_EQ(to_lower("\xED\xA0\x80\xC3\x89"), "\uFFFD\uFFFD\uFFFD\xC3\xA9");
  std::string all;
  // The counter is an int because an unsigned char could never reach 256 and the loop would not
  // end.
  for (int b = 0; b < 256; ++b) all += static_cast<char>(b);
  EXPECT_FALSE(to_lower(all).empty());
}

TEST(Case, AsciiHelpers) {
  EXPECT_EQ(ascii_lower("HeLLo \xC3\x89"), "hello \xC3\x89");
  EXPECT_TRUE(iequals_ascii("Content-Type", "content-TYPE"));
  EXPECT_FALSE(iequals_ascii("abc", "abd"));
  EXPECT_FALSE(iequals_ascii("abc", "ab"));
  EXPECT_FALSE(iequals_ascii("\xC3\x89", "\xC3\xA9"));
  EXPECT_TRUE(istarts_with_ascii("HTTPS://x", "https:"));
  EXPECT_FALSE(istarts_with_ascii("http", "https"));
}

}  // namespace
}  // namespace platform::text
