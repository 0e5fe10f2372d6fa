#include "platform/http/fetch_file.hpp"

#include "fakes/fake_server.hpp"

#include <gtest/gtest.h>

#include <stdlib.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <future>
#include <sstream>
#include <thread>

namespace platform::http {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using fakes::FakeServer;
using fakes::Reply;
using Kind = FetchFailure::Kind;

std::string sha1(std::string_view s) { return crypto::digest_hex(crypto::DigestAlgorithm::Sha1, s); }

std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

struct FetchFileTest : ::testing::Test {
  FetchFileTest() {
    std::string pattern = (fs::temp_directory_path() / "fetch-file-XXXXXX").string();
    root = ::mkdtemp(pattern.data());
  }
  ~FetchFileTest() override { fs::remove_all(root); }

  // A client that takes the public-looking host "files.example.org" to the
  // fake on loopback: only the digest rule keeps a fetch from it.
  Client client() {
    ClientOptions o;
    o.test.connect_to = {"files.example.org:80:127.0.0.1:" + std::to_string(port())};
    return *Client::create(std::move(o));
  }
  int port() const {
    const std::string u = server.url("/");
    const auto colon = u.rfind(':');
    return std::stoi(u.substr(colon + 1));
  }
  FileFetch job(std::vector<std::string> sources, std::optional<std::string> digest = {}) {
    FileFetch f;
    f.sources = std::move(sources);
    f.target = FileTarget::at(root / "sub" / "file.bin", true);
    if (digest) f.digests.push_back({crypto::DigestAlgorithm::Sha1, *digest});
    return f;
  }
  FetchResult fetch(FileFetch f) { return runtime::block_on(fetch_file(client(), std::move(f))); }
  // Every entry below the root but the target's folder.
  std::vector<std::string> left() const {
    std::vector<std::string> out;
    for (const auto& e : fs::recursive_directory_iterator(root))
      if (e.path() != root / "sub") out.push_back(e.path().lexically_relative(root).string());
    return out;
  }

  fs::path root;
  FakeServer server;
};

// A file without a digest comes only over a transport that vouches for it,
// whichever road asks: plain http to a public host is refused unsent (here
// it would reach the fake), loopback and a digest are fetched.
TEST_F(FetchFileTest, UndigestedFilesComeOnlyOverATransportThatVouchesForThem) {
  server.route("GET", "/x", Reply::text(200, "body"));
  const std::string plain = "http://files.example.org/x";
  struct Case {
    std::vector<std::string> sources;
    std::optional<std::string> digest;
    bool lands;
  } cases[] = {
      {{plain}, std::nullopt, false},
      {{plain}, sha1("body"), true},
      {{server.url("/x")}, std::nullopt, true},
      {{plain, server.url("/x")}, std::nullopt, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.sources.front() + (c.digest ? " with digest" : ""));
    server.clear_log();
    fs::remove_all(root / "sub");
    auto r = fetch(job(c.sources, c.digest));
    EXPECT_EQ(r.has_value(), c.lands);
    EXPECT_EQ(server.requests().size(), c.lands ? 1u : 0u);
    if (c.lands) {
      EXPECT_EQ(slurp(root / "sub" / "file.bin"), "body");
    } else {
      EXPECT_EQ(r.error().kind, Kind::refused);
      EXPECT_EQ(r.error().url, plain);
      EXPECT_EQ(error_string(r.error().error), "fetch of " + plain +
                                                   " refused: plain http outside this machine and its local network (" +
                                                   (root / "sub" / "file.bin").string() + " has no digest)");
      EXPECT_TRUE(left().empty());
    }
  }
}

// Every hop meets the rule the first address met: a redirect of a fetch
// without a digest goes on only to an address that passes it, and is refused
// naming the address before anything is asked of it; an address the URL
// parser cannot read passes nothing. A digest lets a redirect go anywhere.
TEST_F(FetchFileTest, EveryRedirectOfAnUndigestedFetchMeetsTheRule) {
  server.route("GET", "/x", Reply::text(200, "body"));
  const std::string unreadable = "http://xn--a.example-public.net/x";
  const std::string public_plain = "http://example-public.invalid/x";
  server.route("GET", "/to-public", Reply::redirect(302, public_plain));
  server.route("GET", "/to-unreadable", Reply::redirect(302, unreadable));
  server.route("GET", "/to-named", Reply::redirect(302, "http://files.example.org/x"));
  server.route("GET", "/to-local", Reply::redirect(307, server.url("/x")));
  struct Case {
    std::string source;
    std::optional<std::string> digest;
    std::string refused;  // the address named in the refusal; empty: the file lands
    std::size_t requests;
    std::string reason = "plain http outside this machine and its local network";
  } cases[] = {
      {server.url("/to-public"), std::nullopt, public_plain, 1},
      {server.url("/to-unreadable"), std::nullopt, unreadable, 1, "not an address this program can read"},
      {server.url("/to-named"), std::nullopt, "http://files.example.org/x", 1},
      {unreadable, std::nullopt, unreadable, 0, "not an address this program can read"},
      {server.url("/to-local"), std::nullopt, "", 2},
      {server.url("/to-named"), sha1("body"), "", 2},
  };
  const std::string shown = (root / "sub" / "file.bin").string();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.source + (c.digest ? " with digest" : ""));
    server.clear_log();
    fs::remove_all(root / "sub");
    auto r = fetch(job({c.source}, c.digest));
    EXPECT_EQ(server.requests().size(), c.requests);
    if (c.refused.empty()) {
      ASSERT_TRUE(r) << error_string(r.error().error);
      EXPECT_EQ(slurp(root / "sub" / "file.bin"), "body");
      continue;
    }
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind, Kind::refused);
    // One sentence naming the address and why, on the first address and on
    // a redirect alike.
    EXPECT_EQ(error_string(r.error().error), std::string(c.requests == 0 ? "fetch of " : "redirect to ") + c.refused +
                                                 " refused: " + c.reason + " (" + shown + " has no digest)");
    EXPECT_TRUE(left().empty());
  }
}

// Sources are tried in turn, each by the retry policy; a failed check ends
// the fetch at once, and no failure leaves a file or a temporary behind.
TEST_F(FetchFileTest, SourcesInTurnChecksAndNothingLeftBehind) {
  const std::string big(600 * 1024, 'b');
  server.route("GET", "/missing", Reply::text(404, "missing"));
  server.route("GET", "/busy", Reply::text(503, "busy"));
  server.route("GET", "/big", Reply::text(200, big));
  Reply cut = Reply::text(200, big);
  cut.cut_after = 400 * 1024;
  server.route("GET", "/cut", cut);
  struct Case {
    std::string name;
    std::vector<std::string> routes;
    std::string digest;
    std::optional<std::uint64_t> size;
    std::optional<Kind> failure;
    std::vector<std::size_t> requests;  // per route
  } cases[] = {
      {"second source after two tries of the first", {"/busy", "/big"}, sha1(big), big.size(), std::nullopt, {2, 1}},
      {"every source failing: the last one's status", {"/missing", "/busy"}, sha1(big), {}, Kind::status, {1, 2}},
      {"a wrong size ends the fetch", {"/big", "/big"}, sha1(big), big.size() - 1, Kind::size, {1, 1}},
      {"a wrong digest ends the fetch", {"/big", "/big"}, sha1("other"), {}, Kind::digest, {1, 1}},
      {"a body cut after it began ends the fetch", {"/cut", "/big"}, sha1(big), {}, Kind::no_answer, {2, 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    server.clear_log();
    fs::remove_all(root / "sub");
    std::vector<std::string> sources;
    for (const auto& r : c.routes) sources.push_back(server.url(r));
    FileFetch f = job(sources, c.digest);
    f.size = c.size;
    f.retry = RetryPolicy{2, 1ms, 1ms};
    runtime::RecordingSleep sleep;
    f.sleep = sleep.fn();
    auto bytes = std::make_shared<std::atomic<std::uint64_t>>(0);
    f.bytes = bytes;
    auto r = fetch(std::move(f));
    ASSERT_EQ(r.has_value(), !c.failure);
    // The count holds the bytes of the file put in place and of no try
    // given up (a cut body tried twice counts nothing).
    EXPECT_EQ(bytes->load(), c.failure ? 0 : big.size());
    // The same route may be listed twice: count each once.
    for (std::size_t i = 0; i < c.routes.size(); ++i) {
      if (std::find(c.routes.begin(), c.routes.begin() + i, c.routes[i]) != c.routes.begin() + i) continue;
      EXPECT_EQ(server.count("GET", c.routes[i]), c.requests[i]) << c.routes[i];
    }
    if (!c.failure) {
      EXPECT_EQ(slurp(root / "sub" / "file.bin"), big);
      continue;
    }
    EXPECT_EQ(r.error().kind, *c.failure) << error_string(r.error().error);
    EXPECT_TRUE(left().empty());
    switch (*c.failure) {
      case Kind::status: EXPECT_EQ(r.error().status, 503); break;
      case Kind::size: EXPECT_EQ(r.error().actual, std::to_string(big.size())); break;
      case Kind::digest:
        EXPECT_EQ(r.error().expected, sha1("other"));
        EXPECT_EQ(r.error().actual, sha1(big));
        break;
      case Kind::no_answer: EXPECT_TRUE(r.error().partial); break;
      default: break;
    }
  }
}

// A stop raised while the body is on its way (part of it already on disk)
// ends the fetch as cancelled, and its temporary goes.
TEST_F(FetchFileTest, AStopMidBodyLeavesNothing) {
  const std::string big(1 << 20, 's');
  // The second piece comes long after the first, which went to disk (it
  // does not fit the pending room).
  Reply slow = Reply::text(200, big);
  slow.drip_bytes = 300 * 1024;
  slow.drip_interval = 500ms;
  server.route("GET", "/slow", slow);
  auto stop = std::make_shared<std::atomic<bool>>(false);
  auto bytes = std::make_shared<std::atomic<std::uint64_t>>(0);
  FileFetch f = job({server.url("/slow")}, sha1(big));
  f.stop = stop;
  f.bytes = bytes;
  auto done = std::async(std::launch::async, [&] { return fetch(std::move(f)); });
  while (bytes->load() < 300 * 1024) std::this_thread::sleep_for(1ms);
  EXPECT_FALSE(left().empty());
  stop->store(true);
  auto r = done.get();
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind, Kind::cancelled);
  EXPECT_TRUE(left().empty());
}

}  // namespace
}  // namespace platform::http
