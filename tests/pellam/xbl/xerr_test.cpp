/*
 * Covers the way from an X-Err header to an error a user can read. The header tests turn text into
 * an optional numeric code, and the description tests turn a code, an HTTP status and the help
 * page addresses into a filled-in error. The table behind the names is checked for its size, its
 * limits and the codes it must not contain.
 */
#include "pellam/xbl/xerr.hpp"

#include <gtest/gtest.h>

#include <set>

#include "xerr_pages.hpp"

namespace pellam::xbl {
namespace {

using testing::kPages;

TEST(XerrTest, TableHoldsTheTwoRunsWithoutTheGaps) {
  auto rows = xerr_table();
  ASSERT_EQ(rows.size(), 47u);
  // A set drops duplicates, so equal sizes prove that each code occurs once. It is also sorted,
  // which makes begin and rbegin the lowest and highest code.
  std::set<std::uint64_t> codes;
  for (const auto& row : rows) codes.insert(row.code);
  EXPECT_EQ(codes.size(), 47u);
  for (std::uint64_t gap : {0x8015DC07ull, 0x8015DC15ull, 0x8015DC1Dull, 0x8015DC1Eull, 0x8015DC1Full})
    EXPECT_FALSE(codes.contains(gap)) << std::hex << gap;
  EXPECT_EQ(*codes.begin(), 0x8015DC00u);
  EXPECT_EQ(*codes.rbegin(), 0x87DD0010u);
  // This run is complete: 0x03 to 0x10 is 14 codes, which leaves 33 of the 47 for the rest of the
  // table.
  for (std::uint64_t c = 0x87DD0003; c <= 0x87DD0010; ++c) EXPECT_TRUE(codes.contains(c));
}

TEST(XerrTest, Descriptions) {
  struct Case {
    std::uint64_t code;
    std::string name;
    std::string message;
  };
  // The decimal 2148916233 is 0x8015DC09. Three outcomes are covered: codes with their own
  // message, codes that have a name but share the general message, and codes outside the table.
  // The last get a name made from the number in upper-case hex, padded to eight digits but never
  // cut: 5 becomes 00000005, while 0xABCDEF0123 keeps all ten.
  const Case cases[] = {
      {2148916233u, "XO_E_ACCOUNT_CREATION_REQUIRED",
       "Your account doesn't have an Xbox profile. Please create one at https://xbox.example/live"},
      {0x8015DC0B, "XO_E_ACCOUNT_COUNTRY_NOT_AUTHORIZED",
       "Your account is from a country where Xbox Live is not available/banned."},
      {0x8015DC03, "XO_E_ENFORCEMENT_BAN",
       "Your account was banned by Xbox for violating one or more Community Standards for Xbox."},
      {0x8015DC05, "XO_E_ACCOUNT_PARENTALLY_RESTRICTED",
       "Your account is currently restricted and your guardian has not given you permission to play online. "
       "Login to https://family.example/family/ and have your guardian change your permissions."},
      {0x8015DC0A, "XO_E_ACCOUNT_TERMS_OF_USE_NOT_ACCEPTED",
       "Your account has not accepted Xbox's Terms of Service. Please login at https://xbox.example/live and "
       "accept them."},
      {0x8015DC0C, "XO_E_ACCOUNT_AGE_VERIFICATION_REQUIRED",
       "Your account requires proof of age. Please login to https://signin.example/login.srf and provide proof "
       "of age."},
      {0x8015DC0D, "XO_E_ACCOUNT_CURFEW",
       "Your account has reached its limit for playtime. Your account has been blocked from logging in."},
      {0x8015DC0E, "XO_E_ACCOUNT_CHILD_NOT_IN_FAMILY",
       "Your account is a child (under 18) and cannot proceed unless the account is added to a Family by an "
       "adult."},
      {0x8015DC00, "XO_E_DEVMODE_NOT_AUTHORIZED", "An unknown error occurred"},
      {0x87DD0010, "AM_E_INVALID_USER_INDEX", "An unknown error occurred"},
      {0x8015DC07, "XERR_0x8015DC07", "An unknown error occurred"},
      {5, "XERR_0x00000005", "An unknown error occurred"},
      {0xABCDEF0123ull, "XERR_0xABCDEF0123", "An unknown error occurred"},
  };
  for (const auto& c : cases) {
    auto e = xerr_description(401, c.code, kPages);
    EXPECT_EQ(e.kind, AuthErrorKind::XboxLive);
    EXPECT_EQ(e.error, c.name) << std::hex << c.code;
    EXPECT_EQ(e.description, c.message) << std::hex << c.code;
    EXPECT_EQ(e.code, c.code);
    EXPECT_EQ(e.status, 401);
  }
}

TEST(XerrTest, HeaderValues) {
  struct Case {
    std::string value;
    std::optional<std::uint64_t> code;
  };
  // Accepted is an optional plus sign and then decimal digits up to the end of the text. The
  // largest 64-bit value passes and the next one is refused instead of wrapping round. "0" is a
  // real code, distinct from no code, and hex is refused even for a known error.
  const Case cases[] = {
      {"2148916233", 2148916233u},
      {"+2148916233", 2148916233u},
      {"0", 0},
      {"18446744073709551615", UINT64_MAX},
      {"18446744073709551616", std::nullopt},
      {"0x8015DC09", std::nullopt},
      {"", std::nullopt},
      {"+", std::nullopt},
      {"-1", std::nullopt},
      {"12 ", std::nullopt},
      {"1\x7f", std::nullopt},
      {"abc", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_xerr_value(c.value), c.code) << c.value;
}

// Header names match in any case and the first one added wins. An unreadable value gives the same
// empty result as an absent header, so a caller cannot tell the two apart.
TEST(XerrTest, FirstHeaderOfAnyCase) {
  platform::http::Headers headers;
  headers.add("x-err", "2148916235");
  headers.add("X-Err", "5");
  EXPECT_EQ(parse_xerr_header(headers), 2148916235u);

  platform::http::Headers bad;
  bad.add("X-Err", "not a number");
  EXPECT_EQ(parse_xerr_header(bad), std::nullopt);
  EXPECT_EQ(parse_xerr_header(platform::http::Headers{}), std::nullopt);
}

}  // namespace
}  // namespace pellam::xbl
