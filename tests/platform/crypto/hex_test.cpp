/*
 * Checks which characters count as hex digits and when a text is hex of an exact length, with
 * upper case allowed or refused. The inputs sit at the edges: the ends of each digit range with
 * the bytes beside them, and lengths one off from 40.
 */
#include "platform/crypto/hex.hpp"

#include <gtest/gtest.h>

#include <string>

namespace platform::crypto {
namespace {

// '\xB0' is '0' (0x30) with the top bit set; it would pass as a digit if the character were cut to
// seven bits.
TEST(Hex, DigitValuesStopAtTheNeighboursOfEachRange) {
  struct Case {
    char c;
    int value;
  } cases[] = {
      {'0', 0},   {'9', 9},  {'a', 10},    {'f', 15}, {'A', 10}, {'F', 15},  // each range's ends
      {'/', -1},  {':', -1}, {'`', -1},    {'g', -1}, {'@', -1}, {'G', -1},  // the bytes beside them
      {'\0', -1}, {' ', -1}, {'\xB0', -1},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(hex_digit_value(c.c), c.value) << c.c;
    EXPECT_EQ(is_hex_digit(c.c), c.value >= 0) << c.c;
    EXPECT_EQ(is_hex_digit(c.c, HexCase::lower), c.value >= 0 && !(c.c >= 'A' && c.c <= 'F')) << c.c;
  }
}

TEST(Hex, TextOfAnExactLength) {
  const std::string sha1 = "0123456789abcdef0123456789abcdef01234567";
  struct Case {
    std::string text;
    // Whether the text passes with either case and with lower case only; is_sha1_hex must agree
    // with the second.
    bool any, lower;
  } cases[] = {
      {sha1, true, true},
      {"0123456789ABCDEF0123456789abcdef01234567", true, false},  // upper case
      {sha1.substr(0, 39), false, false},                         // one short
      {sha1 + "0", false, false},                                 // one long
      {"", false, false},
      {sha1.substr(0, 39) + "g", false, false},
      {sha1.substr(0, 39) + std::string(1, '\0'), false, false},
      {"../../../../../../../../../../etc/passwd0", false, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(is_hex(c.text, 40), c.any) << c.text;
    EXPECT_EQ(is_hex(c.text, 40, HexCase::lower), c.lower) << c.text;
    EXPECT_EQ(is_sha1_hex(c.text), c.lower) << c.text;
  }
  // Length 0 is a valid request that the empty text meets, though the same text fails for 40.
  EXPECT_TRUE(is_hex("", 0));
}

}  // namespace
}  // namespace platform::crypto
