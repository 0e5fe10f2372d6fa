/*
 * Runs the HTTP client against fake servers on this machine and checks both what the caller gets
 * back and what the servers logged. Most tests script routes on a fake, build a client through one
 * helper that trusts the test certificate authority, send a request while blocking the test
 * thread, then compare the result or its error kind. The server logs matter as much as the
 * results: they show that a refused hop or a bad request was never sent, and which headers and
 * body went along on a redirect. Servers pick their ports when constructed, so routes that point
 * at another server are added afterwards.
 */
#include "platform/http/client.hpp"
#include "platform/http/file_sink.hpp"

#include "fakes/fake_server.hpp"

#include <gtest/gtest.h>

#include <future>

#include <filesystem>
#include <fstream>

namespace platform::http {
namespace {

using namespace std::chrono_literals;
using fakes::FakeServer;
using fakes::Reply;
using fakes::ServerOptions;

// Blocks the calling thread until the coroutine has finished, so whatever a test's callbacks
// capture by reference stays alive for the whole exchange.
Result<Response> send(const Client& c, Request r) { return runtime::block_on(c.send(std::move(r))); }

// Overwrites any extra CA the caller set with the shared test CA, so that the TLS fakes verify. A
// test that needs another CA, or none, has to build its client without this helper.
Client make(ClientOptions o = {}) {
  o.test.extra_ca_pem = fakes::TestCa::shared().cert_pem();
  auto c = Client::create(std::move(o));
  EXPECT_TRUE(c);
  return *c;
}

// The policy the program's network commands use: never from https to http.
RedirectDecision no_downgrade(const std::string& target, const std::vector<std::string>& chain) {
  // Only a plain http target can be a downgrade, so other targets pass here without a look at the
  // chain.
  if (!target.starts_with("http://")) return RedirectDecision::follow;
  // The whole chain is searched, not just the last address: once one hop was https, a later plain
  // http target is stopped, however many hops lie between.
  for (const auto& u : chain)
    if (u.starts_with("https://")) return RedirectDecision::stop;
  return RedirectDecision::follow;
}

// Two servers of each kind, so that a redirect can move to another server without changing its
// scheme.
struct Servers {
  FakeServer plain_a, plain_b;
  FakeServer tls_a{ServerOptions{.tls = true}}, tls_b{ServerOptions{.tls = true}};
};

TEST(ClientRedirects, FollowsOrStopsByPolicy) {
  Servers s;
  s.plain_a.route("GET", "/to-tls", Reply::redirect(302, s.tls_a.url("/to-plain")));
  s.tls_a.route("GET", "/to-plain", Reply::redirect(302, s.plain_b.url("/end")));
  s.tls_a.route("GET", "/to-tls", Reply::redirect(301, s.tls_b.url("/end")));
  s.tls_a.route("GET", "/down", Reply::redirect(302, s.plain_a.url("/end")));
  s.plain_a.route("GET", "/to-plain", Reply::redirect(307, s.plain_b.url("/end")));
  for (auto* srv : {&s.plain_a, &s.plain_b, &s.tls_a, &s.tls_b}) srv->route("GET", "/end", Reply::text(200, "end"));

  // For a refused case final_url is the target that was turned down; for a followed one it is the
  // address that gave the answer.
  struct Case {
    std::string start;
    int status;  // 0: the hop is refused
    std::string final_url;
  } cases[] = {
      {s.tls_a.url("/down"), 0, s.plain_a.url("/end")},          // https -> http is refused
      {s.plain_a.url("/to-tls"), 0, s.plain_b.url("/end")},      // http -> https -> http is refused
      {s.plain_a.url("/to-plain"), 200, s.plain_b.url("/end")},  // http -> http across hosts
      {s.tls_a.url("/to-tls"), 200, s.tls_b.url("/end")},        // https -> https across hosts
  };
  Client c = make({.redirect_policy = no_downgrade});
  for (const auto& k : cases) {
    auto r = send(c, Request::get(k.start));
    if (k.status == 0) {
      // A refusal, never an answer: named, with the 3xx the host gave kept.
      ASSERT_FALSE(r) << k.start;
      // The message names the refused target, not the address the request started from.
      EXPECT_EQ(error_string(r.error()), "redirect to " + k.final_url + " refused: https to plain http");
      EXPECT_TRUE(is_refused_hop(r.error()));
      const auto* refused = r.error().find_detail<RequestError>();
      ASSERT_TRUE(refused);
      EXPECT_EQ(refused->kind, ErrorKind::refused_redirect);
      EXPECT_EQ(refused->url, k.final_url);
      ASSERT_TRUE(refused->answer);
      // The fixed 302 holds because both refused rows are turned down on a 302 hop; the 301 and
      // 307 routes occur only in rows that are followed. A new refused row needs a 302 as well, or
      // a status of its own.
      EXPECT_EQ(refused->answer->status, 302);
      continue;
    }
    ASSERT_TRUE(r) << error_string(r.error());
    EXPECT_EQ(r->status, k.status) << k.start;
    EXPECT_EQ(r->url, k.final_url) << k.start;
  }
  // These counts have to come before the request without a policy below, which does reach /end on
  // plain_a. The single hit on plain_b is the http to http row; the https to http to https to http
  // style of chain must add none.
  EXPECT_EQ(s.plain_b.count("GET", "/end"), 1u);
  EXPECT_EQ(s.plain_a.count("GET", "/end"), 0u);

  // Without a policy every redirect is followed.
  auto r = send(make(), Request::get(s.tls_a.url("/down")));
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 200);
  EXPECT_EQ(r->body, "end");
}

// The policy is asked once per redirect, with the resolved absolute target and the addresses
// requested so far, the first one included.
TEST(ClientRedirects, PolicySeesTheChainAndRelativeLocationsResolve) {
  FakeServer a;
  a.route("GET", "/one", Reply::redirect(302, "two?x=1"));
  a.route("GET", "/two", Reply::redirect(308, "/three"));
  a.route("GET", "/three", Reply::text(200, "ok"));
  std::vector<std::vector<std::string>> seen;
  // Each record is the chain with the target appended, so the last record is the complete path of
  // the request.
  Client c = make({.redirect_policy = [&](const std::string& t, const std::vector<std::string>& chain) {
    auto v = chain;
    v.push_back(t);
    seen.push_back(v);
    return RedirectDecision::follow;
  }});
  auto r = send(c, Request::get(a.url("/one")));
  ASSERT_TRUE(r);
  EXPECT_EQ(r->body, "ok");
  // Three requests give two records: the first address is not put to the policy.
  ASSERT_EQ(seen.size(), 2u);
  // "two?x=1" replaces the last segment of /one and keeps its own query; "/three" replaces the
  // whole path and drops that query.
  EXPECT_EQ(seen[1], (std::vector<std::string>{a.url("/one"), a.url("/two?x=1"), a.url("/three")}));
}

// A 303 turns every method here but HEAD into a GET, a 301 or 302 does so only to a POST, and a
// 307 or 308 changes nothing. The body is kept exactly where the method survives with one: PUT
// after a 302 stays a PUT with its JSON, while POST after a 302 arrives as an empty GET.
TEST(ClientRedirects, MethodAndBodyFollowTheStatus) {
  FakeServer a;
  struct Case {
    int status;
    std::string method, next_method;
    bool body_kept;
  } cases[] = {
      {303, "POST", "GET", false}, {303, "PUT", "GET", false},  {303, "HEAD", "HEAD", false},
      {301, "POST", "GET", false}, {302, "POST", "GET", false}, {302, "PUT", "PUT", true},
      {307, "POST", "POST", true}, {308, "PUT", "PUT", true},
  };
  for (const auto& k : cases) {
    // The log must start empty for each row, since the checks below take entry 1 to be the request
    // after the redirect.
    a.clear_log();
    a.route("*", "/r", Reply::redirect(k.status, "/next"));
    a.route("*", "/next", Reply::text(200, "done"));
    Request req;
    req.method = k.method;
    req.url = a.url("/r");
    // HEAD goes out without a body, so its row checks only that the method stays.
    if (k.method != "HEAD") req.body = Body::json(R"({"a":1})");
    auto r = send(make(), req);
    ASSERT_TRUE(r) << error_string(r.error());
    auto log = a.requests();
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[1].method, k.next_method) << k.status << " " << k.method;
    EXPECT_EQ(log[1].body, k.body_kept ? R"({"a":1})" : "") << k.status << " " << k.method;
    // Content-Type describes the body, so it has to go when the body is dropped and stay when it
    // is kept.
    EXPECT_EQ(log[1].header("Content-Type").has_value(), k.body_kept) << k.status << " " << k.method;
  }
}

TEST(ClientRedirects, LoopEndsAtTheHopLimit) {
  FakeServer a;
  a.route("GET", "/loop", Reply::redirect(302, "/loop"));
  auto r = send(make(), Request::get(a.url("/loop")));
  ASSERT_FALSE(r);
  EXPECT_EQ(error_kind(r.error()), ErrorKind::too_many_redirects);
  EXPECT_EQ(a.count("GET", "/loop"), 11u);  // the first request and ten redirects
  // The message names the target that was one too many and the address the chain began at; in a
  // loop of one page they are the same.
  EXPECT_EQ(error_string(r.error()),
            "redirect to " + a.url("/loop") + " refused: more than 10 redirects, starting at " + a.url("/loop"));
  EXPECT_TRUE(is_refused_hop(r.error()));
}

// A Location longer than any honest address is refused as too long, before
// the parser or libcurl meets it; one just within the bound is followed.
TEST(ClientRedirects, ALocationPastTheBoundIsRefusedAsTooLong) {
  FakeServer a;
  // "/end?" is 5 bytes, so this Location is exactly kMaxLocation bytes long and the next one is a
  // single byte over. The bound is therefore inclusive, and it applies to the Location as sent:
  // resolved against the host, this one is longer than the bound and is still followed.
  const std::string within = "/end?" + std::string(kMaxLocation - 5, 'a');
  const std::string past = "/end?" + std::string(kMaxLocation - 4, 'a');
  a.route("GET", "/within", Reply::redirect(302, within));
  a.route("GET", "/past", Reply::redirect(302, past));
  a.route("GET", "/end", Reply::text(200, "end"));
  auto followed = send(make(), Request::get(a.url("/within")));
  ASSERT_TRUE(followed) << error_string(followed.error());
  EXPECT_EQ(followed->body, "end");
  auto refused = send(make(), Request::get(a.url("/past")));
  ASSERT_FALSE(refused);
  EXPECT_EQ(error_kind(refused.error()), ErrorKind::bad_redirect);
  EXPECT_TRUE(is_refused_hop(refused.error()));
  // The refusal quotes just the first 64 bytes of the Location, which keeps the message readable.
  EXPECT_EQ(error_string(refused.error()), "redirect to " + past.substr(0, 64) +
                                               "... refused: an address longer than " + std::to_string(kMaxLocation) +
                                               " bytes");
  // The one hit belongs to /within; the refused redirect was not requested.
  EXPECT_EQ(a.count("GET", "/end"), 1u);
  // Past what libcurl takes in one header line (100 KiB) the answer never
  // reaches the loop: still a refusal of that redirect, not a failure of
  // memory or of the host.
  a.route("GET", "/huge", Reply::redirect(302, "/end?" + std::string(1 << 20, 'a')));
  auto huge = send(make(), Request::get(a.url("/huge")));
  ASSERT_FALSE(huge);
  EXPECT_TRUE(is_refused_hop(huge.error())) << error_string(huge.error());
  // The target was never read here, so the message says "redirect from" and names the page that
  // answered, where the other refusals say "redirect to" and name the target.
  EXPECT_EQ(error_string(huge.error()),
            "redirect from " + a.url("/huge") + " refused: a header of its answer is longer than 102400 bytes");
  // The address can be taken back out of the message text, so a change of its wording has to keep
  // that working.
  EXPECT_EQ(refused_hop(error_string(huge.error())), a.url("/huge"));
  EXPECT_EQ(a.count("GET", "/end"), 1u);
}

// "localhost." is this machine: fetched from loopback, whatever the system's
// lookup would make of the name.
TEST(ClientRequests, LocalhostWithItsRootDotIsThisMachine) {
  FakeServer a;
  a.route("GET", "/x", Reply::text(200, "here"));
  const std::string url = "http://localhost.:" + std::to_string(a.port()) + "/x";
  auto r = send(make(), Request::get(url));
  ASSERT_TRUE(r) << error_string(r.error());
  EXPECT_EQ(r->body, "here");
}

TEST(ClientRedirects, OnlyHttpAndHttpsTargetsAreFollowed) {
  FakeServer a;
  for (std::string target : {"ftp://127.0.0.1/x", "file:///etc/passwd", "javascript:alert(1)"}) {
    a.route("GET", "/r", Reply::redirect(302, target));
    // This client has no redirect policy, so the refusal comes from the client's own rule on
    // schemes.
    auto r = send(make(), Request::get(a.url("/r")));
    ASSERT_FALSE(r) << target;
    EXPECT_EQ(error_kind(r.error()), ErrorKind::bad_redirect) << target;
  }
  // A 3xx without Location is an ordinary answer.
  a.route("GET", "/bare", Reply::text(302, "no location"));
  auto r = send(make(), Request::get(a.url("/bare")));
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 302);
  EXPECT_EQ(r->body, "no location");
}

// The path is a/same, a/away, b/there, a/back. Credentials go with the first two requests, are
// dropped on the way to b, and stay dropped on the return to a: a chain that has left the origin
// does not win them back.
TEST(ClientRedirects, CredentialsNeverCrossOrigins) {
  FakeServer a, b;
  a.route("GET", "/same", Reply::redirect(302, "/away"));
  a.route("GET", "/away", Reply::redirect(302, b.url("/there")));
  b.route("GET", "/there", Reply::redirect(302, a.url("/back")));
  a.route("GET", "/back", Reply::text(200, "ok"));
  ClientOptions o;
  // The cookie comes from the client's defaults and the other headers from the request, so the
  // rule is checked for both sources.
  o.default_headers.add("Cookie", "sid=1");
  Request req = Request::get(a.url("/same"));
  req.headers.add("Authorization", "Bearer secret");
  req.headers.add("X-API-Key", "key");
  // An ordinary header travels the whole chain, which shows that only credentials are stripped and
  // not every header the caller added.
  req.headers.add("X-Other", "kept");
  auto r = send(make(o), req);
  ASSERT_TRUE(r);
  auto log_a = a.requests(), log_b = b.requests();
  ASSERT_EQ(log_a.size(), 3u);
  ASSERT_EQ(log_b.size(), 1u);
  for (const auto& seen : {log_a[0], log_a[1]}) {
    // Header lookup ignores case: the request added "Authorization".
    EXPECT_EQ(seen.header("authorization"), "Bearer secret");
    EXPECT_EQ(seen.header("x-api-key"), "key");
    EXPECT_EQ(seen.header("cookie"), "sid=1");
  }
  for (const auto& seen : {log_b[0], log_a[2]}) {
    EXPECT_FALSE(seen.header("Authorization")) << seen.target;
    EXPECT_FALSE(seen.header("x-api-key")) << seen.target;
    EXPECT_FALSE(seen.header("Cookie")) << seen.target;
    EXPECT_EQ(seen.header("X-Other"), "kept");
  }
}

TEST(ClientTimeouts, EveryWayOfHangingEndsInATimeout) {
  FakeServer a;
  a.route("GET", "/drip", Reply{.body = std::string(50, 'x'), .drip_bytes = 1, .drip_interval = 50ms});
  // Each hop takes 150 ms, well under the 500 ms limit, so only a budget shared by the chain can
  // run out, during the fourth hop (4 x 150 = 600). With a fresh budget per hop, the eleven
  // requests would end at the redirect limit instead.
  a.route("GET", "/slow-hop", Reply{.status = 302, .headers = {{"Location", "/slow-hop"}}, .delay = 150ms});
  a.route("GET", "/silent", Reply{.body = "late", .delay = 4000ms});
  // Each exchange would end otherwise without the time-out: the drip's body
  // arrives whole after 2.5 s, the hops end at the redirect limit, the
  // silent server answers after 4 s. So a time-out error shows that the
  // time-out ended it, however slowly a loaded machine runs.
  struct Case {
    std::string path;
    ClientOptions options;
    ErrorKind kind;
  } cases[] = {
      {"/drip", {.total_timeout = 400ms}, ErrorKind::timeout},      // the body outlasts the total time-out
      {"/slow-hop", {.total_timeout = 500ms}, ErrorKind::timeout},  // the budget spans the redirect chain
      {"/silent", {.stall_timeout = 1s}, ErrorKind::stalled},       // no time-out, but the stall guard fires
  };
  for (const auto& k : cases) {
    auto r = send(make(k.options), Request::get(a.url(k.path)));
    ASSERT_FALSE(r) << k.path;
    // A stall and a spent total time-out are separate kinds, so callers can tell a silent server
    // from a slow transfer.
    EXPECT_EQ(error_kind(r.error()), k.kind) << k.path << ": " << error_string(r.error());
  }
  // A per-request time-out replaces the client's.
  Request req = Request::get(a.url("/drip"));
  // Shorter than the 2.5 s the drip needs, while the client's own 60 s would let it finish; the
  // error can only come from this value.
  req.total_timeout = 200ms;
  auto r = send(make({.total_timeout = 60s}), req);
  ASSERT_FALSE(r);
  EXPECT_EQ(error_kind(r.error()), ErrorKind::timeout);
}

// The stall guard counts the time since the last byte: a trickle whose
// bytes come more often than the limit finishes however slow its average,
// and silence after a burst ends the transfer once the limit has passed.
TEST(ClientTimeouts, AStallIsTimeWithoutAByte) {
  FakeServer a;
  // Four bytes with 1.5 s between them take about 4.5 s, past the 3 s limit in total, yet each gap
  // is only half of it.
  a.route("GET", "/trickle", Reply{.body = "abcd", .drip_bytes = 1, .drip_interval = 1500ms});
  // The first 32 KiB come at once, then 8 s of silence: the guard should fire about 3 s into the
  // gap, long before the second half is due.
  a.route("GET", "/burst", Reply{.body = std::string(64 * 1024, 'b'), .drip_bytes = 32 * 1024, .drip_interval = 8s});
  const auto timed = [&](std::string path) {
    auto start = std::chrono::steady_clock::now();
    auto r = send(make({.stall_timeout = 3s}), Request::get(a.url(path)));
    return std::pair{std::move(r), std::chrono::steady_clock::now() - start};
  };
  // Both transfers run at once, so the test waits for the longer one and not for their sum. The
  // futures from std::async wait in their destructors and are declared after the server, so a
  // failed assertion cannot leave a thread using a server that is gone.
  auto trickle = std::async(std::launch::async, timed, "/trickle");
  auto burst = std::async(std::launch::async, timed, "/burst");
  auto [slow, slow_took] = trickle.get();
  ASSERT_TRUE(slow) << error_string(slow.error());
  EXPECT_EQ(slow->body, "abcd");
  EXPECT_GT(slow_took, 3s);  // longer than the limit: the average never mattered
  auto [silent, silent_took] = burst.get();
  ASSERT_FALSE(silent);
  EXPECT_EQ(error_kind(silent.error()), ErrorKind::stalled);
  EXPECT_TRUE(error_string(silent.error()).ends_with("failed: the server stalled: no data arrived for 3 seconds"))
      << error_string(silent.error());
  // The lower bound shows that the guard waited out its limit instead of cutting the transfer at
  // the first quiet moment.
  EXPECT_GE(silent_took, 3s);
  EXPECT_LT(silent_took, 10s);
}

TEST(ClientTls, VerifiesAgainstTrustedRootsOnly) {
  // Declared before the server that takes its pointer, so it is destroyed after it.
  auto stranger = fakes::TestCa::generate("Unknown Root");
  FakeServer trusted{ServerOptions{.tls = true}};
  FakeServer untrusted{ServerOptions{.tls = true, .ca = stranger.get()}};
  trusted.route("GET", "/x", Reply::text(200, "hello"));
  untrusted.route("GET", "/x", Reply::text(200, "hello"));

  auto ok = send(make(), Request::get(trusted.url("/x")));
  ASSERT_TRUE(ok) << error_string(ok.error());
  EXPECT_EQ(ok->body, "hello");

  auto refused = send(make(), Request::get(untrusted.url("/x")));
  ASSERT_FALSE(refused);
  EXPECT_EQ(error_kind(refused.error()), ErrorKind::tls) << error_string(refused.error());
  // Verification fails during the handshake, so no request, and none of its headers, reaches the
  // server.
  EXPECT_TRUE(untrusted.requests().empty());

  // Without the test hook the system roots alone do not know the test CA.
  auto plain = send(Client(), Request::get(trusted.url("/x")));
  ASSERT_FALSE(plain);
  EXPECT_EQ(error_kind(plain.error()), ErrorKind::tls);
}

TEST(ClientTls, ConnectToSendsPublicNamesToLoopback) {
  FakeServer srv{ServerOptions{.tls = true}};
  srv.route("GET", "/servers", Reply::text(200, "[]"));
  ClientOptions o;
  // Only the connection is redirected: the certificate check, the Host header and the reported URL
  // all keep the public name.
  o.test.connect_to = {srv.connect_to("dir.example")};
  auto r = send(make(o), Request::get("https://dir.example/servers"));
  ASSERT_TRUE(r) << error_string(r.error());
  EXPECT_EQ(r->body, "[]");
  EXPECT_EQ(r->url, "https://dir.example/servers");
  EXPECT_EQ(srv.requests().at(0).header("Host"), "dir.example");
  // A name outside the certificate is refused even though it lands on the server.
  o.test.connect_to = {srv.connect_to("other.test")};
  auto bad = send(make(o), Request::get("https://other.test/servers"));
  ASSERT_FALSE(bad);
  EXPECT_EQ(error_kind(bad.error()), ErrorKind::tls);
}

TEST(ClientRequests, OwnResolverPicksTheAddresses) {
  FakeServer a, b;
  a.route("GET", "/x", Reply::redirect(302, "http://second.test:" + std::to_string(b.port()) + "/y"));
  b.route("GET", "/y", Reply::text(200, "resolved"));
  // Declared outside the resolver, which captures it by reference, so that the test can read and
  // clear it between requests.
  std::vector<std::string> asked;
  ClientOptions o;
  // Stands in for the system lookup and records each name. A failed lookup and an empty list both
  // have to surface as a resolve error.
  o.resolver = [&](std::string host) -> runtime::Task<Result<std::vector<std::string>>> {
    asked.push_back(host);
    if (host == "broken.test") co_return fail("lookup failed");
    if (host == "empty.test") co_return std::vector<std::string>{};
    co_return std::vector<std::string>{"127.0.0.1"};
  };
  Client c = make(o);
  auto r = send(c, Request::get("http://first.test:" + std::to_string(a.port()) + "/x"));
  ASSERT_TRUE(r) << error_string(r.error());
  EXPECT_EQ(r->body, "resolved");
  // One lookup for each host on the way, in order: the target of a redirect goes through the same
  // resolver as the first address.
  EXPECT_EQ(asked, (std::vector<std::string>{"first.test", "second.test"}));
  // The server sees the name and port from the URL, not the address the resolver gave.
  EXPECT_EQ(b.requests().at(0).header("Host"), "second.test:" + std::to_string(b.port()));
  for (std::string host : {"broken.test", "empty.test"}) {
    auto bad = send(c, Request::get("http://" + host + ":" + std::to_string(a.port()) + "/x"));
    ASSERT_FALSE(bad) << host;
    EXPECT_EQ(error_kind(bad.error()), ErrorKind::resolve) << host;
  }
  // Literal addresses are not looked up.
  asked.clear();
  ASSERT_TRUE(send(c, Request::get(b.url("/y"))));
  EXPECT_TRUE(asked.empty());
}

TEST(ClientRequests, RefusesBadRequestsBeforeSending) {
  FakeServer a;
  // The first three rows have a good URL and a header value with CRLF, a lone LF or a lone CR; the
  // last three have a good value and an unusable URL. Each row thus has one reason to fail.
  struct Case {
    std::string url, header_value;
  } cases[] = {
      {a.url("/x"), "v\r\nInjected: yes"}, {a.url("/x"), "v\nInjected: yes"}, {a.url("/x"), "v\rInjected: yes"},
      {"ftp://127.0.0.1/x", "v"},          {"file:///etc/passwd", "v"},       {"not a url", "v"},
  };
  for (const auto& k : cases) {
    Request req = Request::get(k.url);
    req.headers.add("X-Value", k.header_value);
    auto r = send(make(), req);
    ASSERT_FALSE(r) << k.url;
    EXPECT_EQ(error_kind(r.error()), ErrorKind::invalid_request) << k.url;
  }
  // The refusals happen before anything is sent. Without this check, an error raised after the
  // request went out would pass as well.
  EXPECT_TRUE(a.requests().empty());
  ClientOptions bad;
  // Default headers meet the same rule, but already when the client is created, not at the first
  // request.
  bad.default_headers.add("X-A", "1\r\n2");
  EXPECT_FALSE(Client::create(bad));
  // Resets the options, so that the certificate alone can make the next creation fail.
  bad = {};
  bad.test.extra_ca_pem = "not a certificate";
  EXPECT_FALSE(Client::create(bad));
}

TEST(ClientRequests, SendsBodiesAndReadsHeaders) {
  // The process id keeps test processes that run at the same time out of each other's folder.
  auto dir = std::filesystem::temp_directory_path() / ("client-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  std::string big(300'000, 'j');
  { std::ofstream(dir / "mod.jar", std::ios::binary) << big; }
  FakeServer a;
  // Echoes the method, the Content-Type or "-" when there is none, and the first 40 bytes of the
  // body, so one string per row checks all three.
  a.route("*", "/echo", [](const fakes::Seen& s) {
    return Reply{.status = 201,
                 .headers = {{"Set-Cookie", "a=1"}, {"Set-Cookie", "b=2"}, {"Date", "Tue, 15 Dec 2026 04:00:00 GMT"}},
                 .body = s.method + " " + s.header("Content-Type").value_or("-") + " " + s.body.substr(0, 40)};
  });
  // The fixed boundary "XB" makes the body predictable down to the byte, which the comparison
  // after the loop relies on.
  auto mp = Multipart("XB").file("file", dir / "mod.jar", "mod.jar").text("name", "n").build();
  ASSERT_TRUE(mp);
  struct Case {
    std::string method;
    std::optional<Body> body;
    std::string expect_prefix;
  } cases[] = {
      {"POST", Body::form({{"a b", "c&d"}}), "POST application/x-www-form-urlencoded a+b=c%26d"},
      {"PUT", Body::json("{}"), "PUT application/json {}"},
      {"POST", *mp, "POST multipart/form-data; boundary=XB --XB\r\nContent-Disposition: form-data; na"},
      {"DELETE", std::nullopt, "DELETE - "},
      {"POST", Body::bytes("raw", ""), "POST - raw"},
  };
  for (const auto& k : cases) {
    Request req;
    req.method = k.method;
    req.url = a.url("/echo");
    req.body = k.body;
    auto r = send(make(), req);
    ASSERT_TRUE(r) << error_string(r.error());
    EXPECT_EQ(r->status, 201);
    EXPECT_EQ(r->body, k.expect_prefix);
    // Repeated headers are kept apart and in order; joining them would break cookies.
    EXPECT_EQ(r->headers.get_all("set-cookie"), (std::vector<std::string>{"a=1", "b=2"}));
    EXPECT_EQ(r->header("date"), "Tue, 15 Dec 2026 04:00:00 GMT");
  }
  // The multipart body arrived whole, file bytes included.
  auto log = a.requests();
  // Entry 2 of the log is the multipart row, third in the table above; moving that row means
  // changing the index in the checks below.
  std::string expected_mp = "--XB\r\nContent-Disposition: form-data; name=\"file\"; filename=\"mod.jar\"\r\n\r\n" +
                            big + "\r\n--XB\r\nContent-Disposition: form-data; name=\"name\"\r\n\r\nn\r\n--XB--\r\n";
  EXPECT_EQ(log.at(2).body, expected_mp);
  // The length is known before sending and includes the file's 300,000 bytes.
  EXPECT_EQ(log.at(2).header("Content-Length"), std::to_string(expected_mp.size()));
  // libcurl can add "Expect: 100-continue" to larger uploads by itself, so its absence has to be
  // checked on the large body.
  EXPECT_FALSE(log.at(2).header("Expect"));
  EXPECT_EQ(log.at(0).header("Accept"), "*/*");
  EXPECT_FALSE(log.at(0).header("User-Agent"));

  // A file that shrank or grew after the body was built fails the upload.
  for (std::uintmax_t size : {10u, 400'000u}) {
    // The body was built when the file had 300,000 bytes, so the two sizes lie below and above
    // that. Sending the same body again shows that the file is read at upload time and held
    // against the earlier size.
    std::filesystem::resize_file(dir / "mod.jar", size);
    auto r = send(make(), Request::post(a.url("/echo"), *mp));
    ASSERT_FALSE(r);
    EXPECT_NE(error_string(r.error()).find("file changed while uploading"), std::string::npos)
        << error_string(r.error());
  }
  std::filesystem::remove_all(dir);
}

TEST(ClientDownloads, FileSinkCommitsOnlyCheckedDownloads) {
  auto dir = std::filesystem::temp_directory_path() / ("sink-" + std::to_string(::getpid()));
  std::filesystem::remove_all(dir);
  FakeServer a;
  // The 11 bytes leave the server as 3, 3, 3 and 2, so the size and digests have to add up over
  // several pieces.
  a.route("GET", "/file", Reply{.body = "hello world", .drip_bytes = 3, .drip_interval = 1ms});
  a.route("GET", "/missing", Reply::text(404, "not here"));
  a.route("GET", "/cut", Reply{.body = std::string(100'000, 'c'), .cut_after = 5000});
  Client c = make();

  std::filesystem::create_directories(dir / "sub");
  const crypto::DigestAlgorithm both[] = {crypto::DigestAlgorithm::Sha1, crypto::DigestAlgorithm::Sha256};
  auto sink = std::make_shared<FileSink>(FileTarget::at(dir / "sub" / "file.txt"), both);
  Request req = Request::get(a.url("/file"));
  req.sink = FileSink::feed(sink);
  auto r = send(c, req);
  ASSERT_TRUE(r);
  EXPECT_TRUE(r->body.empty());
  // finish() gives the size and digests while the target does not exist yet; only commit() puts
  // the file in place. A caller compares the digests between the two calls, so a bad download
  // never appears under its final name.
  auto done = sink->finish();
  ASSERT_TRUE(done) << error_string(done.error());
  EXPECT_EQ(done->size, 11u);
  ASSERT_EQ(done->digests.size(), 2u);
  // Digests come in the order of the algorithms passed in, so index 0 is the SHA-1.
  EXPECT_EQ(done->digests[0], "2aae6c35c94fcfb415dbe95f408b9ce91ee846ed");
  EXPECT_FALSE(std::filesystem::exists(dir / "sub" / "file.txt"));
  ASSERT_TRUE(sink->commit());
  std::ifstream in(dir / "sub" / "file.txt");
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "hello world");

  // An error page stays in memory and never reaches the file.
  auto miss = std::make_shared<FileSink>(FileTarget::at(dir / "missing.txt"),
                                         std::span<const crypto::DigestAlgorithm>());
  req = Request::get(a.url("/missing"));
  req.sink = FileSink::feed(miss);
  r = send(c, req);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 404);
  EXPECT_EQ(r->body, "not here");
  // The status decides where a body goes: that of the 404 is returned in the response although the
  // request has a sink.
  EXPECT_EQ(miss->received(), 0u);

  // A cut transfer is an error; giving the file up leaves nothing behind.
  auto cut = std::make_shared<FileSink>(FileTarget::at(dir / "cut.bin"), std::span<const crypto::DigestAlgorithm>());
  req = Request::get(a.url("/cut"));
  req.sink = FileSink::feed(cut);
  r = send(c, req);
  ASSERT_FALSE(r);
  EXPECT_EQ(error_kind(r.error()), ErrorKind::transport) << error_string(r.error());
  // Shows that part of the body had reached the sink before the cut, so the check for leftovers
  // below has something to find.
  EXPECT_GT(cut->received(), 0u);
  cut->abandon();
  miss->abandon();
  // The one entry left is the folder "sub"; a temporary of either abandoned sink would raise the
  // count.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir), std::filesystem::directory_iterator()), 1);
  EXPECT_FALSE(std::filesystem::exists(dir / "cut.bin"));
  EXPECT_FALSE(std::filesystem::exists(dir / "missing.txt"));

  // A connection closed before any answer is a transport error; the next
  // attempt gets the scripted success.
  a.route_sequence("GET", "/flaky", {Reply{.drop = true}, Reply::text(200, "second time")});
  // The client does not try again by itself: the dropped connection comes back as an error, and a
  // second send is needed to get the next reply.
  r = send(c, Request::get(a.url("/flaky")));
  ASSERT_FALSE(r);
  EXPECT_EQ(error_kind(r.error()), ErrorKind::transport) << error_string(r.error());
  r = send(c, Request::get(a.url("/flaky")));
  ASSERT_TRUE(r);
  EXPECT_EQ(r->body, "second time");

  // A sink error stops the transfer.
  req = Request::get(a.url("/file"));
  // Fails on the first piece it is given; the reason must come through in the error under its own
  // kind, apart from transport failures.
  req.sink = [](std::string_view) -> Result<void> { return fail("disk full"); };
  r = send(c, req);
  ASSERT_FALSE(r);
  EXPECT_EQ(error_kind(r.error()), ErrorKind::sink);
  EXPECT_NE(error_string(r.error()).find("disk full"), std::string::npos);
  std::filesystem::remove_all(dir);
}

TEST(ClientDownloads, ManyParallelDownloadsOverTls) {
  // Far fewer server threads than the 64 downloads started below, so the connections have to share
  // them.
  FakeServer srv{ServerOptions{.tls = true, .threads = 4}};
  // One 256 KiB body shared by all replies, so the server need not hold 64 copies, 16 MiB in all.
  auto blob = std::make_shared<const std::string>(256 * 1024, 'p');
  srv.route("GET", "/blob", Reply{.shared_body = blob});
  Client c = make();
  std::vector<std::future<Result<Response>>> futs;
  for (int i = 0; i < 64; ++i)
    futs.push_back(
        boost::asio::co_spawn(runtime::io(), c.get(srv.url("/blob?n=" + std::to_string(i))), boost::asio::use_future));
  std::size_t all = 0;
  for (auto& f : futs) {
    // Waits for every download, and counts successes instead of asserting on each, so one failure
    // shows as a lower total and the rest are still collected.
    auto r = f.get();
    if (r && r->status == 200 && r->body.size() == blob->size()) ++all;
  }
  EXPECT_EQ(all, 64u);
}

}  // namespace
}  // namespace platform::http
