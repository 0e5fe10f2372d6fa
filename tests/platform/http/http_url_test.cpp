#include "platform/http/http_url.hpp"

#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

namespace platform::http {
namespace {

auto parts(const HttpUrl& u) { return std::tie(u.url, u.scheme, u.host, u.port); }

// Whatever text a URL is given in, what the engine hands libcurl is read by
// libcurl exactly as our parser read it: the same serialisation, scheme,
// host and port. A text our parser refuses is never handed over.
void expect_one_reading(const std::string& url) {
  auto got = parse_http_url(url);
  if (!got) return;
  // libcurl may refuse a host it would not look up ("~x"); then nothing is
  // fetched. It never reads another host.
  auto curl = detail::parse_http_url_with_curl(got->url);
  if (curl) {
    EXPECT_EQ(parts(*curl), parts(*got)) << url;
  }
}
TEST(HttpUrl, EveryShapeIsFetchedAsOurParserReadsIt) {
  struct Case {
    std::string url;
    bool readable;
  };
  const std::vector<Case> cases = {
      {"http://example.com/", true},
      {"https://resources.example.net/ab/ab12cd34ef", true},
      {"http://127.0.0.1:8080/res/0a/0a1b2c", true},
      {"https://repo.example.org/net/x/lib-2.0+build.1/lib_2.0~a.jar?x=1&y=(2)", true},
      {"http://h-1.b2.example:65535/a//b/c..d/x.", true},
      {"http://h/a/.hidden", true},
      {"http://h/a?x/../y/./z", true},
      {"http://h:80/", true},
      {"https://h:443/x", true},
      {"http://a.1/x", false},
      {"http://" + std::string(300, 'a') + "/x", true},
      // Very long texts.
      {"http://h/" + std::string(5000, 'p'), true},
      // Upper case, lowered in scheme and host.
      {"HTTP://h/x", true},
      {"http://Example.com/x", true},
      // Ports written back or refused.
      {"http://h:080/x", true},
      {"http://h:/x", true},
      {"http://h:0/x", true},
      {"http://h:65536/x", false},
      {"http://h:8a/x", false},
      // Dot segments, removed from the path.
      {"http://h/a/../b", true},
      {"http://h/a/./b", true},
      {"http://h/a/..", true},
      {"http://h/a/.", true},
      // No path, empty queries and fragments.
      {"http://h", true},
      {"http://h?x", true},
      {"http://h/p?", true},
      {"http://h/p#f", true},
      {"http://h/p?#", true},
      // Escapes and characters encoded or kept as written.
      {"http://h/%7e", true},
      {"http://h/a b", true},
      {"http://h/a\\b", true},
      {"http://h/a{b}|c", true},
      {"http://h/\xc3\xa9", true},
      {"http://h/a\tb", true},
      // IPv6, IPv4 in other digit forms, user info.
      {"http://[::1]:8080/x", true},
      {"http://[2001:DB8::1]/x", true},
      {"http://127.1/x", true},
      {"http://0x7f.0.0.1/x", true},
      {"http://010.0.0.1/x", true},
      {"http://1.2.3.256/x", false},
      {"http://2130706433/x", true},
      {"http://user:pw@h/x", true},
      {"http://@h/x", true},
      // Host names with trailing or empty labels, odd starts.
      {"http://h./x", true},
      {"http://h..x/x", true},
      {"http://-h/x", true},
      {"http://.h/x", true},
      {"http:///x", true},
      // Other schemes and shapes.
      {"ftp://h/x", false},
      {"https:/h/x", true},
      {"http:h/x", true},
      {"httpx://h/x", false},
      {"", false},
      {"not a url", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(parse_http_url(c.url).has_value(), c.readable) << c.url;
    expect_one_reading(c.url);
  }
}

// Every combination of a few hosts, ports and paths, plain and odd alike,
// reads the same on both sides.
TEST(HttpUrl, EveryCombinationIsReadOnce) {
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
        for (const auto& t : paths) expect_one_reading(s + h + p + t);
}

}  // namespace
}  // namespace platform::http
