/*
 * Checks the form codec in both directions, then its output as a URL query. Serialising repairs
 * ill-formed text before escaping it. Parsing keeps broken escapes as plain text and turns
 * ill-formed decoded bytes into U+FFFD.
 */
#include "platform/url/form.hpp"

#include <gtest/gtest.h>

#include "platform/url/url.hpp"

namespace platform::url {
namespace {

TEST(Form, Serialises) {
  EXPECT_EQ(form_encode("my dir/a&b.txt"), "my+dir%2Fa%26b.txt");
  EXPECT_EQ(form_encode("AZaz09*-._"), "AZaz09*-._");
  EXPECT_EQ(form_encode("~!'()+=,;:@"), "%7E%21%27%28%29%2B%3D%2C%3B%3A%40");
  EXPECT_EQ(form_encode("\xC3\xA9\xF0\x9F\x98\x80"), "%C3%A9%F0%9F%98%80");
  EXPECT_EQ(form_encode("\xFF"), "%EF%BF%BD");
  EXPECT_EQ(form_serialize({{"path", ""}}), "path=");
  EXPECT_EQ(form_serialize({{"a", "1"}, {"b c", "d&e"}, {"", ""}}), "a=1&b+c=d%26e&=");
  EXPECT_EQ(form_serialize({}), "");
}

TEST(Form, Parses) {
  EXPECT_EQ(form_parse("a=1&b=2"), (FormPairs{{"a", "1"}, {"b", "2"}}));
  // Empty segments vanish, a name without = gets an empty value, a lone = is a pair of empty
  // strings, and the first = splits, so b==c has the value "=c".
  EXPECT_EQ(form_parse("&&a&=&b==c&"), (FormPairs{{"a", ""}, {"", ""}, {"b", "=c"}}));
  // A plus must become a space before %2B is decoded, or the escaped plus would turn into a space
  // too.
  EXPECT_EQ(form_parse("a+b=c%20d%2B"), (FormPairs{{"a b", "c d+"}}));
  EXPECT_EQ(form_parse("%zz=%4"), (FormPairs{{"%zz", "%4"}}));
  EXPECT_EQ(form_parse("x=%C3%A9%FF"), (FormPairs{{"x", "\xC3\xA9\xEF\xBF\xBD"}}));
  EXPECT_EQ(form_parse("?a=b"), (FormPairs{{"?a", "b"}}));
  EXPECT_TRUE(form_parse("").empty());
}

// The pattern the file-host endpoints use: a parsed URL plus one form pair.
TEST(Form, QueryOnAParsedUrl) {
  auto u = Url::parse("https://10.0.0.5/admin/servers/abc/fs/read");
  ASSERT_TRUE(u);
  // The pair is already escaped here, so set_query has to keep %2F and %26 as they are and not
  // escape their percent signs again.
  u->set_query(form_serialize({{"path", "my dir/a&b.txt"}}));
  EXPECT_EQ(u->href(), "https://10.0.0.5/admin/servers/abc/fs/read?path=my+dir%2Fa%26b.txt");
}

}  // namespace
}  // namespace platform::url
