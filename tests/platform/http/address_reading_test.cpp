// What the rules judge and what the transfer fetches are one reading of an
// address. Loopback servers on 127.0.0.1, 127.0.0.2 and 127.0.0.3 (one port)
// record the Host header they were asked for; "public.test" is pinned to
// 127.0.0.2 and "other.test" to 127.0.0.3. For every spelling, as a first
// address and as a redirect's Location, the host our URL parser reads is
// the host that was asked, at the address that host leads to, or the
// address is refused and nothing is asked at all.
#include "platform/http/client.hpp"
#include "platform/http/digest_rule.hpp"
#include "platform/http/http_url.hpp"
#include "platform/url/url.hpp"

#include "fakes/fake_server.hpp"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace platform::http {
namespace {

using fakes::FakeServer;
using fakes::Reply;
using fakes::ServerOptions;

struct Hosts {
  std::unique_ptr<FakeServer> one, two, three;
  std::uint16_t port = 0;
};

// Three servers on one port: the first takes a free one, the others bind
// it on their own address (tried again on the rare port already taken).
Hosts start_hosts() {
  for (int attempt = 0;; ++attempt) {
    Hosts h;
    h.one = std::make_unique<FakeServer>();
    h.port = h.one->port();
    try {
      h.two = std::make_unique<FakeServer>(ServerOptions{.port = h.port, .address = "127.0.0.2"});
      h.three = std::make_unique<FakeServer>(ServerOptions{.port = h.port, .address = "127.0.0.3"});
      return h;
    } catch (const std::exception&) {
      if (attempt == 20) throw;
    }
  }
}

// "{P}" stands for the servers' port, "{F}" for a full-width full stop
// (U+FF0E) and "{I}" for an ideographic one (U+3002).
std::string expand(std::string text, std::uint16_t port = 0) {
  const std::pair<std::string, std::string> marks[] = {
      {"{P}", std::to_string(port)}, {"{F}", "\xef\xbc\x8e"}, {"{I}", "\xe3\x80\x82"}};
  for (const auto& [mark, value] : marks)
    for (auto at = text.find(mark); at != std::string::npos; at = text.find(mark)) text.replace(at, 3, value);
  return text;
}

struct Spelling {
  std::string text;  // with the marks of expand()
  std::string host;  // the host our parser reads; empty: refused
};

// Spellings on which libcurl reading the text itself would go elsewhere, or
// which only a careful reader takes apart the same way.
const std::vector<Spelling> kSpellings = {
    // Backslashes before and after '@': for an http URL '\' ends the host.
    {"http://127.0.0.1:{P}\\@public.test:{P}/a", "127.0.0.1"},
    {"http://public.test:{P}\\@127.0.0.1:{P}/a", "public.test"},
    {"http://u@127.0.0.1:{P}\\@public.test:{P}/a", "127.0.0.1"},
    {"http:\\\\public.test:{P}/a", "public.test"},
    {"http:/\\127.0.0.1:{P}/a", "127.0.0.1"},
    {"http:\\/other.test:{P}\\a", "other.test"},
    // Tabs and line feeds inside are dropped.
    {"http://pub\tlic.test:{P}/a", "public.test"},
    {"http://127.0.0.1:{P}\n@public.test:{P}/a", "public.test"},
    {"http://127.0.\r\n0.3:{P}/a\tb", "127.0.0.3"},
    // Percent-encoded dots and '@'.
    {"http://public%2etest:{P}/a", "public.test"},
    {"http://127%2E0%2E0%2E2:{P}/a", "127.0.0.2"},
    {"http://127.0.0.1%40public.test:{P}/a", ""},
    {"http://u%40127.0.0.1@public.test:{P}/a", "public.test"},
    // A trailing dot.
    {"http://127.0.0.2.:{P}/a", "127.0.0.2"},
    {"http://other.test.:{P}/a", "other.test."},
    // IPv4 in decimal, octal and hexadecimal, and short forms.
    {"http://2130706434:{P}/a", "127.0.0.2"},
    {"http://0177.0.0.03:{P}/a", "127.0.0.3"},
    {"http://0x7f.0.0.2:{P}/a", "127.0.0.2"},
    {"http://0x7f000003:{P}/a", "127.0.0.3"},
    {"http://127.1:{P}/a", "127.0.0.1"},
    {"http://127.0.0.256:{P}/a", ""},
    // IPv6 with a zone.
    {"http://[::1%25lo]:{P}/a", ""},
    {"http://[::ffff:127.0.0.2%lo]:{P}/a", ""},
    // User info with ':' and '@': the last '@' ends it.
    {"http://a:b@c@public.test:{P}/a", "public.test"},
    {"http://127.0.0.1:{P}:x@public.test:{P}/a", "public.test"},
    {"http://public.test:{P}@127.0.0.3:{P}/a", "127.0.0.3"},
    {"http://a@b:c@127.0.0.2:{P}/a", "127.0.0.2"},
    // Full-width and ideographic dots, upper case.
    {"http://127{F}0{F}0{F}2:{P}/a", "127.0.0.2"},
    {"http://127{I}0{I}0{I}3:{P}/a", "127.0.0.3"},
    {"http://public{F}test:{P}/a", "public.test"},
    {"HTTP://PUBLIC.TEST:{P}/a", "public.test"},
    // Dot segments and odd paths stay in the path.
    {"http://127.0.0.3:{P}/a/%2e%2e/..\\b?c\\d", "127.0.0.3"},
};

// The address a host leads to: a literal is itself, a name its pin.
std::string address_of(const std::string& host) {
  static const std::map<std::string, std::string> pins = {{"public.test", "127.0.0.2"},
                                                          {"public.test.", "127.0.0.2"},
                                                          {"other.test", "127.0.0.3"},
                                                          {"other.test.", "127.0.0.3"}};
  auto pin = pins.find(host);
  return pin == pins.end() ? host : pin->second;
}

struct Reached {
  std::string address;
  std::vector<fakes::Seen> seen;
};

std::vector<Reached> take_log(Hosts& h) {
  std::vector<Reached> out;
  for (auto [server, address] : {std::pair{h.one.get(), "127.0.0.1"}, std::pair{h.two.get(), "127.0.0.2"},
                                 std::pair{h.three.get(), "127.0.0.3"}}) {
    for (auto& seen : server->requests())
      if (seen.path != "/go") out.push_back({address, {seen}});
    server->clear_log();
  }
  return out;
}

TEST(AddressReading, WhatTheRuleJudgedIsWhatWasFetched) {
  Hosts h = start_hosts();
  for (FakeServer* s : {h.one.get(), h.two.get(), h.three.get()})
    s->route_prefix("GET", "/", [](const fakes::Seen&) { return Reply::text(200, "ok"); });
  const std::string p = std::to_string(h.port);
  ClientOptions options;
  for (const char* name : {"public.test", "public.test.", "other.test", "other.test."})
    options.resolve.push_back(std::string(name) + ":" + p + ":" + address_of(name));
  auto client = Client::create(std::move(options));
  ASSERT_TRUE(client);

  for (const Spelling& s : kSpellings) {
    const std::string text = expand(s.text, h.port);
    auto judged = platform::url::Url::parse(text);
    ASSERT_EQ(judged.has_value(), !s.host.empty()) << text;
    if (judged) {
      EXPECT_EQ(judged->hostname(), s.host) << text;
    }

    // As the first address, and as the Location of a redirect from a
    // plain address on 127.0.0.1.
    h.one->route("GET", "/go", Reply::redirect(302, text));
    // A header cannot carry a line break: those spellings are first
    // addresses only.
    const bool header_safe = text.find_first_of("\r\n") == std::string::npos;
    for (bool redirected : {false, true}) {
      if (redirected && !header_safe) continue;
      const std::string asked = redirected ? h.one->url("/go") : text;
      std::optional<std::string> checked;
      auto request = Request::get(asked);
      request.redirect_check = [&checked](const std::string& target) -> std::optional<std::string> {
        checked = target;
        return std::nullopt;
      };
      auto answer = runtime::block_on(client->send(std::move(request)));
      auto reached = take_log(h);
      const std::string road = text + (redirected ? " (redirect)" : " (first address)");
      if (s.host.empty()) {
        EXPECT_FALSE(answer) << road;
        EXPECT_TRUE(reached.empty()) << road;
        continue;
      }
      ASSERT_TRUE(answer) << road << ": " << error_string(answer.error());
      EXPECT_EQ(answer->status, 200) << road;
      ASSERT_EQ(reached.size(), 1u) << road;
      EXPECT_EQ(reached[0].address, address_of(s.host)) << road;
      auto host_header = reached[0].seen[0].header("Host");
      ASSERT_TRUE(host_header) << road;
      // libcurl sends a name's trailing dot or not; the name is the same.
      std::string asked_host = *host_header;
      if (auto dot = asked_host.find(".:"); dot != std::string::npos) asked_host.erase(dot, 1);
      std::string want = s.host;
      if (want.ends_with('.')) want.pop_back();
      EXPECT_EQ(asked_host, want + ":" + p) << road;
      // The redirect check judged the very text that was fetched.
      if (redirected) {
        ASSERT_TRUE(checked) << road;
        EXPECT_EQ(*checked, answer->url) << road;
        EXPECT_EQ(platform::url::Url::parse(*checked)->hostname(), s.host) << road;
      }
    }
  }
}

// The digest rule and the transfer agree on a refusal: a local-looking
// spelling that leads to a public name is judged by that name.
TEST(AddressReading, TheDigestRuleJudgesTheHostThatIsFetched) {
  struct Case {
    std::string url;
    bool allowed;
  } cases[] = {
      {"http://127.0.0.1\\@public.test/a.jar", true},  // host 127.0.0.1, path "/@public.test/a.jar"
      {"http://public.test\\@127.0.0.1/a.jar", false},
      {"http:\\\\public.test/a.jar", false},
      {"http://127.0.0.1:80:x@public.test/a.jar", false},
      {"http://0x7f.1/a.jar", true},
      {"http://127{F}0{F}0{F}1/a.jar", true},
      {"http://[::1%25lo]/a.jar", false},
      {"http://localhost./a.jar", true},  // the client pins it to loopback
      {"https://public.test\\@127.0.0.1/a.jar", true},
  };
  for (const auto& c : cases) {
    const std::string url = expand(c.url);
    EXPECT_EQ(may_fetch_undigested(url), c.allowed) << url;
    auto parsed = parse_http_url(url);
    if (!parsed) continue;
    auto curl = detail::parse_http_url_with_curl(parsed->url);
    ASSERT_TRUE(curl) << url;
    EXPECT_EQ(curl->host, parsed->host) << url;
  }
}

}  // namespace
}  // namespace platform::http
