/*
 * Pins the decisions made about where a URL or address points: whether it counts as secure,
 * whether an address is local, and whether two URLs share an origin. The URL checks work on the
 * parsed form, so letter case, default ports and odd IPv4 spellings do not change the answer. The
 * address checks take bare text and are stricter about how it is written. Text that does not parse
 * gives false or no value, not an error.
 */
#include "platform/url/url_safety.hpp"

#include <gtest/gtest.h>

namespace platform::url {
namespace {

struct Secure {
  std::string_view url;
  bool secure;
};

TEST(UrlSafety, SecureUrls) {
  const Secure cases[] = {
      {"https://example.com/x", true},
      {"HTTPS://Public.Example:8443/p?q", true},
      {"https://203.0.113.5/", true},
      {"ftp://localhost/", false},
      {"ws://localhost/", false},
      {"http://localhost", true},
      {"http://LocalHost:8080/a/b?c", true},
      {"http://localhost./", true},  // the same name with its root's dot
      {"http://nas.local/", false},
      {"http://localhost.a.example/", false},
      {"http://127.0.0.1/", true},
      {"http://127.1/", true},  // parsed to 127.0.0.1
      {"http://0x7f.1/", true},
      {"http://10.1.2.3:25565/", true},
      {"http://172.16.0.1/", true},
      {"http://172.31.255.255/", true},
      {"http://192.168.0.10/", true},
      {"http://[::1]:3000/", true},
      {"http://[fd12:3456::1]/", true},
      {"http://[fc00::]/", true},
      {"http://172.32.0.1/", false},
      {"http://172.15.0.1/", false},
      {"http://192.169.0.1/", false},
      {"http://169.254.1.1/", false},
      {"http://100.64.0.1/", false},
      {"http://0.0.0.0/", false},
      {"http://8.8.8.8/", false},
      {"http://[fe80::1]/", false},
      {"http://[::]/", false},
      {"http://[::ffff:127.0.0.1]/", false},
      {"http://[::ffff:10.0.0.1]/", false},
      {"plain words", false},
      {"", false},
      {"example.com/path", false},
      {"http://", false},
      {"file:///etc/passwd", false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_secure_url(c.url), c.secure) << c.url;
}

struct Local {
  // Bare address text, without scheme, port or brackets.
  std::string_view ip;
  bool local;
};

TEST(UrlSafety, LocalAddresses) {
  const Local cases[] = {
      {"10.0.0.0", true},
      {"10.255.255.255", true},
      {"127.0.0.1", true},
      {"127.255.0.9", true},
      {"172.16.0.0", true},
      {"172.31.0.1", true},
      {"192.168.1.20", true},
      {"::1", true},
      {"fc00::1", true},
      {"fd12::7", true},
      {"fdff:ffff::", true},
      {"0.0.0.0", false},
      {"11.0.0.1", false},
      {"172.15.255.255", false},
      {"172.32.0.0", false},
      {"192.167.0.1", false},
      {"169.254.0.1", false},
      {"100.64.0.1", false},
      {"203.0.113.5", false},
      {"::", false},
      {"::2", false},
      {"fe80::1", false},
      {"fe00::1", false},
      {"2001:db8::1", false},
      {"::ffff:127.0.0.1", false},
      {"::ffff:192.168.0.1", false},
      {"0:0:0:0:0:0:0:1", true},
      // Not addresses at all.
      {"localhost", false},
      {"127.1", false},
      {"010.0.0.1", false},
      {"10.0.0.256", false},
      {"[::1]", false},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_local_address(c.ip), c.local) << c.ip;
}

// The text of a parsed address, and what is no address (nullptr).
TEST(IpAddress, TextOfAParsedAddress) {
  const struct {
    std::string_view in;
    // A pointer and not a string_view, so that nullptr can mark input that must be refused.
    const char* text;
  } cases[] = {
      {"192.0.2.1", "192.0.2.1"},
      {"0.0.0.0", "0.0.0.0"},
      {"255.255.255.255", "255.255.255.255"},
      {"2001:0DB8:0:0:0:0:0:1", "2001:db8::1"},
      {"::", "::"},
      {"::1", "::1"},
      {"1:0:0:2:0:0:0:3", "1:0:0:2::3"},
      {"1:0:2:3:4:5:6:7", "1:0:2:3:4:5:6:7"},
      {"::ffff:1.2.3.4", "::ffff:102:304"},
      {"01.2.3.4", nullptr},
      {"1.2.3", nullptr},
      {"example.org", nullptr},
      {"[::1]", nullptr},
  };
  for (const auto& c : cases) {
    auto ip = parse_ip_address(c.in);
    // This has to stop the test on a mismatch: if a refused row did parse, the comparison below
    // would read a null text.
    ASSERT_EQ(ip.has_value(), c.text != nullptr) << c.in;
    if (ip) {
      EXPECT_EQ(ip_address_text(*ip), c.text) << c.in;
    }
  }
}

struct Origin {
  std::string_view url;
  std::optional<std::string> origin;
};

TEST(UrlSafety, Origins) {
  const Origin cases[] = {
      {"https://Host.Example:443/a/b?q=1#f", "https://host.example"},
      {"https://host.example:8443/x", "https://host.example:8443"},
      {"http://[::1]:8080/", "http://[::1]:8080"},
      {"http://user:pw@h.example:80/", "http://h.example"},
      {"HTTP://H.EXAMPLE:0080", "http://h.example"},
      {"http://0x7f.1:81/", "http://127.0.0.1:81"},
      {"https://\xC3\xA9x.example/", "https://xn--x-9fa.example"},
      {"ftp://files.example/", "ftp://files.example"},
      {"file:///C:/x", std::nullopt},
      {"file://server/share", "file://server"},
      {"mailto:a@b.example", std::nullopt},
      {"not a url", std::nullopt},
      {"", std::nullopt},
      {"host.example/path", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(url_origin(c.url), c.origin) << c.url;
}

// An origin is built from the normalising parser, so equal origins compare
// equal as text whatever the spelling of the URL.
TEST(UrlSafety, SameOriginWhateverTheSpelling) {
  EXPECT_EQ(url_origin("https://FILES.example:443/servers/a/manifest"), url_origin("https://files.example/other"));
  // Port and scheme are both part of the origin, so a change in either one alone must make the
  // texts differ.
  EXPECT_NE(url_origin("https://files.example:444/"), url_origin("https://files.example/"));
  EXPECT_NE(url_origin("http://files.example/"), url_origin("https://files.example/"));
}

struct Pair {
  std::string_view a, b;
  bool same;
};

TEST(UrlSafety, SameOriginForRedirects) {
  const Pair cases[] = {
      {"https://h.example/a", "https://H.EXAMPLE:443/b?c", true},
      {"https://u:p@h.example/", "https://h.example/", true},
      {"http://h.example/", "https://h.example/", false},
      {"https://h.example/", "https://h.example:8443/", false},
      {"https://h.example/", "https://cdn.h.example/", false},
      {"http://127.0.0.1/", "http://0x7f.1/", true},
      {"sc://h:1/", "sc://h:1/x", true},
      {"sc://h/", "sc://h:1/", false},
      {"file:///a", "file:///b", false},
      {"mailto:a@b", "mailto:a@b", false},
  };
  for (const auto& c : cases) {
    auto a = Url::parse(c.a);
    auto b = Url::parse(c.b);
    // Both results are dereferenced below, so a row that fails to parse must end the test here.
    ASSERT_TRUE(a && b) << c.a << " " << c.b;
    EXPECT_EQ(same_origin(*a, *b), c.same) << c.a << " " << c.b;
  }
}

}  // namespace
}  // namespace platform::url
