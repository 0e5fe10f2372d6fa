/*
 * Exercises the HTTP client builder and the DNS-over-HTTPS lookup against fake servers run by the
 * tests, so that timeouts, redirects and answers are under test control. The BuildClient tests
 * make a client, fetch a route and check the body or the kind of error. The Doh tests share a
 * fixture whose server returns a stored reply chosen by record type, and the recorded requests
 * show what was asked and in which order. The last test joins both halves: a built client finds a
 * file server through the fake DNS endpoint.
 */
#include "corvane/net/client.hpp"

#include <gtest/gtest.h>

#include <cstdlib>

#include "fakes/fake_server.hpp"

namespace {

using namespace std::chrono_literals;
using fakes::Reply;
using platform::runtime::block_on;
using platform::url::IpAddress;
using platform::url::parse_ip_address;

// Dereferences the parse result unchecked, so pass only valid address literals; text that may fail
// to parse goes to parse_ip_address directly.
IpAddress ip(const char* text) { return *parse_ip_address(text); }

std::vector<std::string> texts(const std::vector<IpAddress>& v) {
  std::vector<std::string> out;
  for (const auto& a : v) out.push_back(platform::url::ip_address_text(a));
  return out;
}

TEST(DohQueryUrl, AddressForms) {
  EXPECT_EQ(corvane::net::doh_query_url(ip("192.0.2.1")), "https://192.0.2.1/dns-query");
  // The zero run is compressed and leading zeros dropped, and the brackets keep the address's
  // colons apart from a port separator.
  EXPECT_EQ(corvane::net::doh_query_url(ip("2001:0db8:0000:0000:0000:0000:0000:0001")),
            "https://[2001:db8::1]/dns-query");
  EXPECT_FALSE(parse_ip_address("example.org"));
}

TEST(BuildClient, SilentServerTimesOut) {
  fakes::FakeServer server;
  Reply silent = Reply::text(200, "late");
  // The delay must outlast the limit of 1 given to build_client below, otherwise the reply arrives
  // and no timeout occurs.
  silent.delay = 3000ms;
  server.route("GET", "/x", silent);
  auto client = corvane::net::build_client(1, false, std::nullopt);
  ASSERT_TRUE(client);
  auto r = block_on(client->get(server.url("/x")));
  ASSERT_FALSE(r);
  EXPECT_EQ(platform::http::error_kind(r.error()), platform::http::ErrorKind::timeout);
}

TEST(BuildClient, Ipv4OnlyLookupKeepsIpv4Addresses) {
  auto r = block_on(corvane::net::ipv4_only_resolve("localhost"));
  ASSERT_TRUE(r) << platform::error_string(r.error());
  ASSERT_FALSE(r->empty());
  // The && keeps the second parse from being dereferenced when the text is not an address.
  for (const auto& a : *r) EXPECT_TRUE(parse_ip_address(a) && !parse_ip_address(a)->v6) << a;

  fakes::FakeServer server;
  server.route("GET", "/x", Reply::text(200, "v4"));
  auto client = corvane::net::build_client(30, true, std::nullopt);
  ASSERT_TRUE(client);
  // The URL uses a host name rather than a literal address, so the client has to do a lookup
  // before it connects.
  auto resp = block_on(client->get("http://localhost:" + std::to_string(server.port()) + "/x"));
  ASSERT_TRUE(resp) << platform::error_string(resp.error());
  EXPECT_EQ(resp->body, "v4");
}

// The game core's clients keep the redirect rule of every client: an https
// chain is never followed on over plain http (the hop is refused, the
// plain server is never asked); other redirects are followed.
TEST(BuildClient, AnHttpsChainIsNeverFollowedOntoPlainHttp) {
  fakes::FakeServer tls({.tls = true});
  fakes::FakeServer plain;
  plain.route("GET", "/end", Reply::text(200, "plain"));
  tls.route("GET", "/down", Reply::redirect(302, plain.url("/end")));
  plain.route("GET", "/up", Reply::redirect(302, tls.url("/end")));
  tls.route("GET", "/end", Reply::text(200, "tls"));
  corvane::net::ClientHooks hooks;
  // The TLS fake's certificate comes from the test CA, which the client has to be told to accept.
  hooks.test.extra_ca_pem = fakes::TestCa::shared().cert_pem();
  for (auto mode : {corvane::net::TimeoutMode::total, corvane::net::TimeoutMode::stall}) {
    auto client = corvane::net::build_client(30, false, std::nullopt, mode, hooks);
    ASSERT_TRUE(client);
    auto down = block_on(client->get(tls.url("/down")));
    ASSERT_FALSE(down);
    EXPECT_EQ(platform::error_string(down.error()),
              "redirect to " + plain.url("/end") + " refused: https to plain http");
    EXPECT_TRUE(platform::http::is_refused_hop(down.error()));
    auto up = block_on(client->get(plain.url("/up")));
    ASSERT_TRUE(up) << platform::error_string(up.error());
    EXPECT_EQ(up->body, "tls");
  }
  // Checked after the loop, so it covers both timeout modes. The /up chain ends at the TLS
  // server's /end, so only a followed /down could raise this count.
  EXPECT_EQ(plain.count("GET", "/end"), 0u);
}

// Fixture that plays the DNS endpoint. The handler reads the replies map at request time, so a
// test can change an answer between lookups; a type with no stored reply gets a 500.
class Doh : public ::testing::Test {
 protected:
  void answer(const std::string& type, Reply r) { replies[type] = std::move(r); }
  void SetUp() override {
    ::unsetenv("CORV_DNS_DEBUG");
    server.route("GET", "/dns-query", [this](const fakes::Seen& s) {
      for (const auto& [type, reply] : replies)
        if (s.target.ends_with("&type=" + type)) return reply;
      return Reply::text(500, "no");
    });
  }
  // Also runs after a failed ASSERT, so a test that set the variable does not switch on debug
  // output for later ones.
  void TearDown() override { ::unsetenv("CORV_DNS_DEBUG"); }
  corvane::net::DohResolver resolver(bool ipv4_only = false) {
    return {server.url("/dns-query"), platform::http::Client(), ip("192.0.2.1"), ipv4_only};
  }
  fakes::FakeServer server;
  std::map<std::string, Reply> replies;
};

TEST_F(Doh, AddressesInAnswerOrderAliasesSkipped) {
  answer("A", Reply::text(200, R"({"Status":0,"Answer":[{"name":"h","type":5,"data":"alias.example."},
      {"data":"192.0.2.7"},{"data":"192.0.2.3"}]})"));
  answer("AAAA", Reply::text(200, R"({"Answer":[{"data":"2001:db8::5"}]})"));
  auto r = block_on(corvane::net::doh_lookup(resolver(), "h.example"));
  ASSERT_TRUE(r);
  EXPECT_EQ(texts(*r), (std::vector<std::string>{"192.0.2.7", "192.0.2.3", "2001:db8::5"}));
  auto seen = server.requests();
  // The A query goes out first, which is also why IPv4 addresses precede IPv6 ones in the result.
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].target, "/dns-query?name=h.example&type=A");
  EXPECT_EQ(seen[1].target, "/dns-query?name=h.example&type=AAAA");
  EXPECT_EQ(seen[0].header("accept"), "application/dns-json");
}

TEST_F(Doh, Ipv4OnlyAsksOnce) {
  answer("A", Reply::text(200, R"({"Answer":[{"data":"192.0.2.7"}]})"));
  auto r = block_on(corvane::net::doh_lookup(resolver(true), "h"));
  ASSERT_TRUE(r);
  ASSERT_EQ(server.requests().size(), 1u);
  EXPECT_TRUE(server.requests()[0].target.ends_with("type=A"));
}

TEST_F(Doh, AnswerShapes) {
  struct Case {
    std::string body;
    bool ok;
    std::size_t addresses;
  };
  const std::vector<Case> cases = {
      {R"({"Status":3})", true, 0},
      {R"({"Answer":null})", false, 0},
      {R"({"Answer":[{"name":"x"}]})", false, 0},
      {R"([[{"data":"192.0.2.1"}]])", true, 1},
      {R"([])", true, 0},
      {"not json", false, 0},
  };
  for (const auto& c : cases) {
    answer("A", Reply::text(200, c.body));
    auto r = block_on(corvane::net::doh_query(platform::http::Client(), server.url("/dns-query"), "h", "A"));
    EXPECT_EQ(r.has_value(), c.ok) << c.body;
    if (r) {
      EXPECT_EQ(r->size(), c.addresses) << c.body;
    }
  }
}

TEST_F(Doh, FailedAaaaIsIgnoredSilently) {
  answer("A", Reply::text(200, R"({"Answer":[{"data":"192.0.2.7"}]})"));
  answer("AAAA", Reply::text(500, "<html>oops"));
  ::setenv("CORV_DNS_DEBUG", "", 1);
  ::testing::internal::CaptureStderr();
  auto r = block_on(corvane::net::doh_lookup(resolver(), "h"));
  // Ends the capture before any ASSERT can return early, since gtest allows one stderr capture at
  // a time.
  auto err = ::testing::internal::GetCapturedStderr();
  ASSERT_TRUE(r);
  EXPECT_EQ(texts(*r), std::vector<std::string>{"192.0.2.7"});
  // The 500 for AAAA leaves no trace: the line lists just the A result.
  EXPECT_EQ(err, "[dns] DoH via 192.0.2.1 \u2192 h = [192.0.2.7]\n");
}

TEST_F(Doh, DebugLines) {
  ::testing::internal::CaptureStderr();
  answer("A", Reply::text(200, "{}"));
  answer("AAAA", Reply::text(200, "{}"));
  ASSERT_TRUE(block_on(corvane::net::doh_lookup(resolver(), "h")));
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");

  ::setenv("CORV_DNS_DEBUG", "", 1);
  ::testing::internal::CaptureStderr();
  ASSERT_TRUE(block_on(corvane::net::doh_lookup(resolver(), "h")));
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "[dns] DoH via 192.0.2.1 \u2192 h = []\n");

  // Replaces the A reply alone; AAAA still answers "{}". The lookup fails all the same, so a
  // failed A query is fatal where a failed AAAA query is not.
  answer("A", Reply::text(200, "{\"Answer\":null}"));
  ::testing::internal::CaptureStderr();
  EXPECT_FALSE(block_on(corvane::net::doh_lookup(resolver(), "h")));
  auto err = ::testing::internal::GetCapturedStderr();
  EXPECT_TRUE(err.starts_with("[dns] DoH via 192.0.2.1 \u2192 h = ERROR (")) << err;
  EXPECT_TRUE(err.ends_with(")\n")) << err;
}

TEST_F(Doh, ClientResolvesThroughTheServer) {
  answer("A", Reply::text(200, R"({"Answer":[{"data":"127.0.0.1"}]})"));
  fakes::FakeServer files;
  files.route("GET", "/f", Reply::text(200, "via doh"));
  corvane::net::ClientHooks hooks;
  // Sends the lookup to the fake endpoint instead of a URL built from 192.0.2.1.
  hooks.doh_url = server.url("/dns-query");
  auto client = corvane::net::build_client(30, true, ip("192.0.2.1"), corvane::net::TimeoutMode::total, hooks);
  ASSERT_TRUE(client);
  auto r = block_on(client->get("http://files.example:" + std::to_string(files.port()) + "/f"));
  ASSERT_TRUE(r) << platform::error_string(r.error());
  EXPECT_EQ(r->body, "via doh");
  // The IPv4-only flag passed to build_client reaches the resolver, so one A query is made and no
  // AAAA.
  ASSERT_EQ(server.requests().size(), 1u);
  EXPECT_EQ(server.requests()[0].target, "/dns-query?name=files.example&type=A");
}

}  // namespace
