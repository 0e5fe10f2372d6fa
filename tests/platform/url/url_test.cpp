/*
 * Checks the URL parser by comparing serialised results and component accessors with literal
 * expected strings. Tables of input and expected href drive the parsing and base-resolution tests,
 * while the component and query tests inspect single URLs. Each parse returns a result that is
 * tested for success before its href is compared, except in one-line checks that dereference it
 * directly. The last test gives no fixed outcome for malformed bytes and instead requires that an
 * accepted URL survives a second parse unchanged.
 */
#include "platform/url/url.hpp"

#include <gtest/gtest.h>

namespace platform::url {
namespace {

// Both views point at string literals, so a row owns nothing and stays valid for the whole
// program. The empty-href convention is applied in the first table's loop; the base-resolution
// loop requires every row to succeed.
struct Parsed {
  std::string_view input;
  std::string_view href;  // empty: the input must fail
};

// The behaviours the rest of the program leans on; the differential test
// against Node covers the long tail.
TEST(Url, ParsesAndNormalises) {
  // IPv4 hosts may be one number, hex, octal or short forms: 2130706433 is 0x7F000001, which gives
  // 127.0.0.1. Some literals are split after a \x escape because a following a or b would
  // otherwise be read as another hex digit of that escape.
  const Parsed cases[] = {
      {"HTTPS://Host.Example:443/a/./b/../c", "https://host.example/a/c"},
      {"http://h.example:80/", "http://h.example/"},
      {"http://h.example:8080", "http://h.example:8080/"},
      {"ws://h:80/x", "ws://h/x"},
      {"http://0x7f.1/", "http://127.0.0.1/"},
      {"http://127.1/", "http://127.0.0.1/"},
      {"http://2130706433/", "http://127.0.0.1/"},
      {"http://0177.0.0.1/", "http://127.0.0.1/"},
      {"http://1.2.3.256/", ""},
      {"http://1.2.3.4.5/", ""},
      {"http://[0:0:0:0:0:0:0:1]:3000/", "http://[::1]:3000/"},
      {"http://[1:0:0:2:0:0:0:3]/", "http://[1:0:0:2::3]/"},
      {"http://[::ffff:127.0.0.1]/", "http://[::ffff:7f00:1]/"},
      {"http://[1::2::3]/", ""},
      {"http:\\\\h.example\\a\\b", "http://h.example/a/b"},
      {"http://h/%2e%2E/x/%2e/y", "http://h/x/y"},
      {"http://h/a b?c d#e f", "http://h/a%20b?c%20d#e%20f"},
      {"http://h/?'", "http://h/?%27"},
      {"sc://h/?'", "sc://h/?'"},
      {"http://u:p@h/", "http://u:p@h/"},
      {"http://a@b@c/", "http://a%40b@c/"},
      {"http://\xC3\xA9x\xC3\xA4mple.COM/", "http://xn--xmple-gra7a.com/"},
      {"http://xn--a/", ""},
      // Domain names: UTS #46 non-transitional, hyphens and DNS lengths not
      // checked, the bidi and joiner rules checked.
      {"http://fa\xC3\x9F.example/", "http://xn--fa-hia.example/"},
      {"http://\xE2\x99\xA5.example/", "http://xn--g6h.example/"},
      {"http://a\xE3\x80\x82"
       "b/",
       "http://a.b/"},
      {"http://-a--b-.example/", "http://-a--b-.example/"},
      {"http://a..b./", "http://a..b./"},
      {"http://xn--xn--/", ""},
      {"http://\xD7\x90"
       "a/",
       ""},
      {"http://a\xE2\x80\x8D"
       "b/",
       ""},
      {"http://%41.example/", "http://a.example/"},
      {"http://a b/", ""},
      {"sc://Opaque%20Host:1/p", "sc://Opaque%20Host:1/p"},
      {"sc://a b/", ""},
      {"sc:a b ?x", "sc:a b%20?x"},
      {"mailto:Someone@Example.com", "mailto:Someone@Example.com"},
      {"nsx:/.//p", "nsx:/.//p"},
      {"file:///C|/x/../..", "file:///C:/"},
      {"file://localhost/etc", "file:///etc"},
      {"file://Server/share", "file://server/share"},
      {"http://h:65536/", ""},
      {"http://h:1x/", ""},
      {"http://", ""},
      {"no scheme", ""},
      {"", ""},
      {"  \t http://h/\n  ", "http://h/"},
  };
  for (const auto& c : cases) {
    // No base is passed here, so a relative input such as "no scheme" has nothing to resolve
    // against and must fail.
    auto u = Url::parse(c.input);
    if (c.href.empty()) {
      EXPECT_FALSE(u) << c.input << " -> " << (u ? u->href() : "");
    } else {
      // ASSERT ends the test here because the next line dereferences the result. A wrong href is
      // only an EXPECT, so the remaining rows still run.
      ASSERT_TRUE(u) << c.input << ": " << error_string(u.error());
      EXPECT_EQ(u->href(), c.href) << c.input;
    }
  }
}

TEST(Url, ResolvesAgainstABase) {
  // The base carries credentials, a port, a query and a fragment, so each row shows which of them
  // a reference inherits and which it replaces.
  const auto base = Url::parse("https://user:pw@h.example:8443/a/b/c?q#f");
  ASSERT_TRUE(base);
  // An empty reference keeps the query but drops the fragment. A reference that repeats the base's
  // scheme, "https:x", is resolved as a relative path, while "http:x" has another special scheme
  // and so takes x as its host.
  const Parsed cases[] = {
      {"d", "https://user:pw@h.example:8443/a/b/d"},
      {"../d?x", "https://user:pw@h.example:8443/a/d?x"},
      {"/d", "https://user:pw@h.example:8443/d"},
      {"//other.example/p", "https://other.example/p"},
      {"\\\\other.example\\p", "https://other.example/p"},
      {"?y", "https://user:pw@h.example:8443/a/b/c?y"},
      {"#g", "https://user:pw@h.example:8443/a/b/c?q#g"},
      {"", "https://user:pw@h.example:8443/a/b/c?q"},
      {"http:x", "http://x/"},
      {"https:x", "https://user:pw@h.example:8443/a/b/x"},
  };
  for (const auto& c : cases) {
    // This form takes a pointer to an already parsed base; the calls below the loop pass the base
    // as text.
    auto u = Url::parse(c.input, &*base);
    ASSERT_TRUE(u) << c.input;
    EXPECT_EQ(u->href(), c.href) << c.input;
  }
  // A base with an opaque path has no hierarchy to resolve against, so "x" fails while a bare
  // fragment is accepted.
  EXPECT_FALSE(Url::parse("x", "mailto:a@b"));
  EXPECT_EQ(Url::parse("#x", "mailto:a@b")->href(), "mailto:a@b#x");
  EXPECT_FALSE(Url::parse("x", "not a base"));
  // "d:" is read as a one-letter scheme and not as a drive, so the file base is ignored. In the
  // next check the path is replaced but the base's drive letter stays.
  EXPECT_EQ(Url::parse("d:/x", "file:///C:/a/b")->href(), "d:/x");
  EXPECT_EQ(Url::parse("/x", "file:///C:/a/b")->href(), "file:///C:/x");
}

TEST(Url, Components) {
  // The input mixes an upper-case scheme, escaped credentials and an IPv6 host, and the accessors
  // must return the normalised but still percent-encoded text.
  auto u = Url::parse("HTTPS://us%20er:p%40ss@[::1]:8443/p%20a/t?q=1#frag");
  ASSERT_TRUE(u);
  EXPECT_EQ(u->protocol(), "https:");
  EXPECT_EQ(u->username(), "us%20er");
  EXPECT_EQ(u->password(), "p%40ss");
  EXPECT_EQ(u->host(), "[::1]:8443");
  EXPECT_EQ(u->hostname(), "[::1]");
  EXPECT_EQ(u->port(), "8443");
  // The port accessor returns text and is empty when the default applies; this one returns a
  // number and falls back to the scheme's port, as the 443 below shows.
  EXPECT_EQ(u->port_or_default(), 8443);
  EXPECT_EQ(u->pathname(), "/p%20a/t");
  EXPECT_EQ(u->search(), "?q=1");
  EXPECT_EQ(u->hash(), "#frag");
  EXPECT_EQ(u->origin(), "https://[::1]:8443");
  EXPECT_EQ(u->path_segments(), (std::vector<std::string>{"p%20a", "t"}));

  // An empty query and an empty fragment are present but have no content: href keeps both markers,
  // while search and hash return empty strings.
  auto bare = Url::parse("https://h.example?#");
  ASSERT_TRUE(bare);
  EXPECT_EQ(bare->href(), "https://h.example/?#");
  EXPECT_EQ(bare->search(), "");
  EXPECT_EQ(bare->hash(), "");
  EXPECT_EQ(bare->port(), "");
  EXPECT_EQ(bare->port_or_default(), 443);

  // A blob URL takes its origin from the URL held in its path. File URLs and non-special schemes
  // have an opaque origin, serialised as "null".
  EXPECT_EQ(Url::parse("blob:https://h.example:1/x")->origin(), "https://h.example:1");
  EXPECT_EQ(Url::parse("file:///x")->origin(), "null");
  EXPECT_EQ(Url::parse("sc://h/")->origin(), "null");
  auto opaque = Url::parse("mailto:a@b.example");
  EXPECT_TRUE(opaque->has_opaque_path());
  EXPECT_FALSE(opaque->has_host());
  EXPECT_EQ(opaque->pathname(), "a@b.example");
}

TEST(Url, SetQueryReserialises) {
  auto u = Url::parse("https://h.example/p?old#f");
  ASSERT_TRUE(u);
  // The argument has no leading question mark, and the fragment after the query must survive the
  // rewrite.
  u->set_query("path=a+b");
  EXPECT_EQ(u->href(), "https://h.example/p?path=a+b#f");
  // Passing nullopt removes the query together with its question mark, unlike an empty query,
  // which would keep the marker.
  u->set_query(std::nullopt);
  EXPECT_EQ(u->href(), "https://h.example/p#f");
}

// Ill-formed UTF-8 and control bytes never make the parser fail loudly or
// crash; the result always parses back to itself.
TEST(Url, AnyBytesGiveAResult) {
  // The first entry gives an explicit length because a view built from a plain literal would end
  // before the embedded NUL.
  const std::string_view inputs[] = {
      std::string_view("http://h/\0x", 10),
      "http://h/\xFF\xFE",
      "http://\xFF/",
      "\xC0\x80:x",
      "http://h/?\xED\xA0\x80",
      "sc:\x01\x7F",
      "http://[",
      "http://h:99999999999999999999999/",
      "%",
      "\\\\",
  };
  for (std::string_view in : inputs) {
    auto u = Url::parse(in);
    // Rejection is an acceptable outcome, so only accepted inputs are held to the rule that
    // parsing their href again yields the same href.
    if (u) {
      auto again = Url::parse(u->href());
      ASSERT_TRUE(again);
      EXPECT_EQ(again->href(), u->href());
    }
  }
  // The byte 0xFF cannot occur in UTF-8, so it is replaced by U+FFFD, whose three bytes EF BF BD
  // are then percent-encoded.
  EXPECT_EQ(Url::parse("http://h/\xFF")->pathname(), "/%EF%BF%BD");
}

}  // namespace
}  // namespace platform::url
