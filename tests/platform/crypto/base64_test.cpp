/*
 * Checks base64 in the standard and URL alphabets against exact text in both directions, and that
 * each decoder refuses the other's form: the standard one needs padding, the URL one takes none.
 */
#include "platform/crypto/base64.hpp"

#include <gtest/gtest.h>

namespace platform::crypto {
namespace {

std::vector<std::uint8_t> bytes(std::string_view s) { return {s.begin(), s.end()}; }

TEST(Base64Test, RoundTripsInBothAlphabets) {
  struct Case {
    std::string raw;
    std::string standard;
    std::string url;
  };
  const Case cases[] = {
      {"", "", ""},
      {"f", "Zg==", "Zg"},
      {"fo", "Zm8=", "Zm8"},
      {"foo", "Zm9v", "Zm9v"},
      {"foobar", "Zm9vYmFy", "Zm9vYmFy"},
      {"\xfb\xff\xbf", "+/+/", "-_-_"},
      {std::string("\0\0\x01", 3), "AAAB", "AAAB"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(base64_encode(bytes(c.raw)), c.standard);
    EXPECT_EQ(base64url_encode(bytes(c.raw)), c.url);
    EXPECT_EQ(base64_decode(c.standard), bytes(c.raw));
    EXPECT_EQ(base64url_decode(c.url), bytes(c.raw));
  }
}

// 'Zh==' is refused because h is 33, binary 100001, and the single byte needs only its top two
// bits, so the four left over are not zero. In 'Zg==' g is 32, 100000, and they are.
TEST(Base64Test, RejectsMalformedText) {
  for (std::string_view bad : {"Zg=", "Zg", "Z===", "Zh==", "Zm9v!", "-_-_", "=Zg="})
    EXPECT_EQ(base64_decode(bad), std::nullopt) << bad;
  for (std::string_view bad : {"Z", "Zg==", "+/+/", "Zh"}) EXPECT_EQ(base64url_decode(bad), std::nullopt) << bad;
}

}  // namespace
}  // namespace platform::crypto
