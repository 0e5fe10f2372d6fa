#include "platform/http/http_url.hpp"

#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

namespace platform::http {
namespace {

auto parts(const HttpUrl& u) { return std::tie(u.url, u.scheme, u.host, u.port); }

// Whatever road a URL takes, parse_http_url answers what curl's parser does,
// refusals included.
void expect_as_curl(const std::string& url) {
  auto curl = detail::parse_http_url_with_curl(url);
  auto got = parse_http_url(url);
  ASSERT_EQ(got.has_value(), curl.has_value()) << url;
  if (curl)
    EXPECT_EQ(parts(*got), parts(*curl)) << url;
  else
    EXPECT_EQ(got.error().message(), curl.error().message()) << url;
}

TEST(HttpUrl, PlainUrlsAreReadWithoutCurlAndTrickyOnesGoToIt) {
  struct Case {
    std::string url;
    bool plain;
  };
  const std::vector<Case> cases = {
      {"http://example.com/", true},
      {"https://resources.example.net/ab/ab12cd34ef", true},
      {"http://127.0.0.1:8080/res/0a/0a1b2c", true},
      {"https://repo.example.org/net/x/lib-2.0+build.1/lib_2.0~a.jar?x=1&y=(2)", true},
      {"http://h-1.b2.example:65535/a//b/c..d/x.", true},
      {"http://h/a/.hidden", false},
      {"http://h/a?x/../y/./z", true},
      {"http://h:80/", true},
      {"https://h:443/x", true},
      {"http://a.1/x", true},
      {"http://" + std::string(300, 'a') + "/x", true},
      // Very long texts are left to curl and its limits.
      {"http://h/" + std::string(5000, 'p'), false},
      // Upper case, which curl lowers in scheme and host.
      {"HTTP://h/x", false},
      {"http://Example.com/x", false},
      // Ports curl rewrites or refuses.
      {"http://h:080/x", false},
      {"http://h:/x", false},
      {"http://h:0/x", false},
      {"http://h:65536/x", false},
      {"http://h:8a/x", false},
      // Dot segments, which curl removes from the path.
      {"http://h/a/../b", false},
      {"http://h/a/./b", false},
      {"http://h/a/..", false},
      {"http://h/a/.", false},
      // No path, empty queries and fragments.
      {"http://h", false},
      {"http://h?x", false},
      {"http://h/p?", false},
      {"http://h/p#f", false},
      {"http://h/p?#", false},
      // Escapes and characters curl may refuse or keep as written.
      {"http://h/%7e", false},
      {"http://h/a b", false},
      {"http://h/a\\b", false},
      {"http://h/a{b}|c", false},
      {"http://h/\xc3\xa9", false},
      {"http://h/a\tb", false},
      // IPv6, IPv4 in other digit forms, user info.
      {"http://[::1]:8080/x", false},
      {"http://[2001:DB8::1]/x", false},
      {"http://127.1/x", false},
      {"http://0x7f.0.0.1/x", false},
      {"http://010.0.0.1/x", false},
      {"http://1.2.3.256/x", false},
      {"http://2130706433/x", false},
      {"http://user:pw@h/x", false},
      {"http://@h/x", false},
      // Host names with trailing or empty labels, odd starts.
      {"http://h./x", false},
      {"http://h..x/x", false},
      {"http://-h/x", false},
      {"http://.h/x", false},
      {"http:///x", false},
      // Other schemes and shapes.
      {"ftp://h/x", false},
      {"https:/h/x", false},
      {"http:h/x", false},
      {"httpx://h/x", false},
      {"", false},
      {"not a url", false},
  };
  for (const auto& c : cases) {
    auto plain = detail::parse_plain_http_url(c.url);
    EXPECT_EQ(plain.has_value(), c.plain) << c.url;
    if (plain) {
      auto curl = detail::parse_http_url_with_curl(c.url);
      ASSERT_TRUE(curl) << c.url;
      EXPECT_EQ(parts(*plain), parts(*curl)) << c.url;
    }
    expect_as_curl(c.url);
  }
}

// Every combination of a few hosts, ports and paths, plain and odd alike,
// reads the same on both roads.
TEST(HttpUrl, EveryCombinationReadsAsCurlReadsIt) {
  const std::vector<std::string> schemes = {"http://", "https://", "Https://"};
  const std::vector<std::string> hosts = {"h",       "a.b-c.d", "10.0.0.1", "1.2.3",    "255.255.255.255",
                                          "0.0.0.0", "9.a",     "a.",       "A.b",      "0x1.2.3.4",
                                          "[::1]",   "u@h",     "h%41",     "xn--d-ab", ""};
  const std::vector<std::string> ports = {"", ":1", ":80", ":443", ":08", ":99999", ":", ":0"};
  const std::vector<std::string> paths = {"",   "/",    "/a/b",  "/a/./b", "/..",  "/a?",     "/a?b=c&d",
                                          "?q", "/a#b", "/%2e/", "/a b",   "/~x+", "/a?/../", "/.a/..b/"};
  for (const auto& s : schemes)
    for (const auto& h : hosts)
      for (const auto& p : ports)
        for (const auto& t : paths) expect_as_curl(s + h + p + t);
}

}  // namespace
}  // namespace platform::http
