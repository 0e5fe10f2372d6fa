/*
 * Runs the text and JSON fetch functions against a local fake server and checks the result or
 * error sentence, the number of requests and the pauses between tries. Each test sets its routes
 * before it fetches, then reads the server's log and the RecordingSleep passed in as the retry
 * clock. Retries cover connection failures, time-outs and certain statuses; a body that breaks off
 * or does not parse ends the fetch after one request.
 */
#include "corvane/net/http.hpp"

#include <gtest/gtest.h>

#include "corvane/net/client.hpp"
#include "fakes/fake_server.hpp"
#include "platform/json/json.hpp"
#include "platform/runtime/timer.hpp"

namespace {

using namespace std::chrono_literals;
using corvane::net::Fetched;
using fakes::Reply;
using platform::runtime::block_on;
using platform::runtime::RecordingSleep;

platform::http::Client client(std::uint64_t secs = 30) {
  return *corvane::net::build_client(secs, false, std::nullopt);
}

// Builds a new client for each call, so a test can choose its own time-out. The pauses asked for
// stay readable in `sleep` after the call returns.
Fetched<std::string> fetch(const std::string& url, const RecordingSleep& sleep, std::uint64_t secs = 30) {
  return block_on(corvane::net::get_with_retry(client(secs), url, sleep.fn()));
}

std::vector<std::chrono::milliseconds> ms(const RecordingSleep& s) {
  std::vector<std::chrono::milliseconds> out;
  for (auto d : s.requests()) out.push_back(std::chrono::duration_cast<std::chrono::milliseconds>(d));
  return out;
}

// The pairs 428/429, 499/500 and 599/600 pin the edges: 429 and the range 500 to 599 are retried,
// their neighbours are not.
TEST(RetryableStatus, Table) {
  const std::vector<std::pair<std::uint16_t, bool>> cases = {{200, false}, {404, false}, {428, false}, {429, true},
                                                             {499, false}, {500, true},  {503, true},  {599, true},
                                                             {600, false}, {304, false}};
  for (auto [code, want] : cases) EXPECT_EQ(corvane::net::is_retryable_status(code), want) << code;
}

// A list shorter than `requests` relies on its last status being repeated: {503} stands for four
// answers of 503. Pauses double from 1000ms, one before each retry, so four requests have three
// pauses.
struct StatusCase {
  std::vector<int> statuses;  // answered in turn
  std::string want;           // "" for success with body "ok"
  std::size_t requests;
  std::vector<std::chrono::milliseconds> pauses;
};

TEST(GetWithRetry, StatusSequences) {
  const std::vector<StatusCase> cases = {
      {{404}, "GET {u}: HTTP 404 Not Found", 1, {}},
      {{503}, "GET {u}: HTTP 503 Service Unavailable (failed after 3 retries)", 4, {1000ms, 2000ms, 4000ms}},
      {{429, 200}, "", 2, {1000ms}},
      {{599}, "GET {u}: HTTP 599 unknown (failed after 3 retries)", 4, {1000ms, 2000ms, 4000ms}},
      {{600}, "GET {u}: HTTP 600 unknown", 1, {}},
      {{500, 500, 200}, "", 3, {1000ms, 2000ms}},
  };
  for (const auto& c : cases) {
    // A new server for each case starts both the reply sequence and the request count afresh.
    fakes::FakeServer server;
    std::vector<Reply> replies;
    for (int s : c.statuses) replies.push_back(Reply::text(s, s == 200 ? "ok" : "error page"));
    server.route_sequence("GET", "/doc", replies);
    RecordingSleep sleep;
    const auto url = server.url("/doc");
    auto r = fetch(url, sleep);
    if (c.want.empty()) {
      ASSERT_TRUE(r) << r.error();
      EXPECT_EQ(*r, "ok");
    } else {
      std::string want = c.want;
      // The address is known only once the server runs, so the table holds a placeholder. Every
      // non-empty `want` must contain "{u}", or `replace` throws on the npos position.
      want.replace(want.find("{u}"), 3, url);
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error(), want);
    }
    EXPECT_EQ(server.count("GET", "/doc"), c.requests);
    EXPECT_EQ(ms(sleep), c.pauses);
  }
}

// A redirect the request's check refuses, or an address nothing can read,
// answers the same on every try: the fetch ends at once, with the check's
// sentence, and no pause is taken.
TEST(GetWithRetry, ARefusedRedirectOrAnUnreadableAddressIsAskedOnce) {
  fakes::FakeServer server;
  const std::string away = "http://example-public.invalid/doc.sha1";
  server.route("GET", "/doc", Reply::redirect(302, away));
  server.route("GET", "/bad", Reply::redirect(302, "http://[::1%25lo]/doc"));
  // A returned string refuses the redirect and becomes the end of the error; nullopt would let it
  // through. This one refuses every target, even one that is no valid address, so the "/bad" case
  // shows that the check is asked before the target is parsed.
  platform::http::RedirectCheck check = [](const std::string& target) -> std::optional<std::string> {
    return "redirect to " + target + " refused: plain http outside this machine";
  };
  struct Case {
    std::string url;
    std::string want;
    std::size_t requests;
  } cases[] = {
      {server.url("/doc"),
       "GET " + server.url("/doc") + ": redirect to " + away + " refused: plain http outside this machine", 1},
      {server.url("/bad"),
       "GET " + server.url("/bad") +
           ": redirect to http://[::1%25lo]/doc refused: plain http "
           "outside this machine",
       1},
      {"http://[::1%25lo]/doc", "GET http://[::1%25lo]/doc: invalid URL: http://[::1%25lo]/doc", 0},
  };
  for (const auto& c : cases) {
    // The cases share one server, so without this the second would also count the first one's
    // request.
    server.clear_log();
    RecordingSleep sleep;
    // The number of attempts is spelt out only because the check comes after it in the parameter
    // list.
    auto r = block_on(corvane::net::get_with_retry(client(), c.url, sleep.fn(), corvane::net::kFetchAttempts, check));
    ASSERT_FALSE(r) << c.url;
    EXPECT_EQ(r.error(), c.want);
    EXPECT_EQ(server.requests().size(), c.requests) << c.url;
    EXPECT_TRUE(sleep.requests().empty()) << c.url;
  }
}

TEST(GetWithRetry, RefusedConnectionsGiveWayToTheLastAttemptsMessage) {
  // Nothing listens on the port of a server that is gone.
  std::string url;
  {
    fakes::FakeServer gone;
    url = gone.url("/doc");
  }
  RecordingSleep sleep;
  auto r = fetch(url, sleep);
  ASSERT_FALSE(r);
  // Only the two ends of the sentence are compared; the connection error between them is left
  // open.
  EXPECT_TRUE(r.error().starts_with("GET " + url + ": ")) << r.error();
  EXPECT_TRUE(r.error().ends_with(" (failed after 3 retries)")) << r.error();
  EXPECT_EQ(sleep.requests().size(), 3u);
}

TEST(GetWithRetry, SilentServerEndsInTimeOut) {
  fakes::FakeServer server;
  Reply slow = Reply::text(200, "late");
  slow.delay = 3000ms;
  server.route("GET", "/doc", slow);
  RecordingSleep sleep;
  // The one-second time-out runs out before the 3000ms delay on each of the four tries, so this
  // test takes real time even though its retry pauses go to `sleep`.
  auto r = fetch(server.url("/doc"), sleep, 1);
  ASSERT_FALSE(r);
  EXPECT_NE(r.error().find("timed out"), std::string::npos) << r.error();
  EXPECT_TRUE(r.error().ends_with("(failed after 3 retries)")) << r.error();
  EXPECT_EQ(server.count("GET", "/doc"), 4u);
}

TEST(GetWithRetry, BrokenBodyIsNotRetried) {
  fakes::FakeServer server;
  Reply cut = Reply::text(200, std::string(100000, 'x'));
  // The 200 status has already arrived when the body stops at 5000 of 100000 bytes, so this counts
  // as a body failure and not as a failed connection.
  cut.cut_after = 5000;
  server.route("GET", "/doc", cut);
  RecordingSleep sleep;
  const auto url = server.url("/doc");
  auto r = fetch(url, sleep);
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().starts_with("GET " + url + ": failed to read response body: ")) << r.error();
  EXPECT_EQ(server.count("GET", "/doc"), 1u);
  EXPECT_TRUE(sleep.requests().empty());
}

TEST(GetWithRetry, BodyDecodedByCharset) {
  fakes::FakeServer server;
  // Byte E9 is "é" in ISO-8859-1 and must come back as its UTF-8 form, C3 A9.
  Reply latin = Reply::text(200, "caf\xe9");
  latin.headers = {{"Content-Type", "text/plain; charset=ISO-8859-1"}};
  server.route("GET", "/latin", latin);
  // FF can never occur in UTF-8, so it is replaced by U+FFFD (EF BF BD) and the fetch still
  // succeeds. The literal is split because "\xffb" would be read as one longer hex escape.
  server.route("GET", "/bad",
               Reply::text(200,
                           "a\xff"
                           "b"));
  RecordingSleep sleep;
  EXPECT_EQ(*fetch(server.url("/latin"), sleep), "caf\xc3\xa9");
  EXPECT_EQ(*fetch(server.url("/bad"), sleep),
            "a\xef\xbf\xbd"
            "b");
}

platform::Result<platform::json::Value> parse_doc(std::string_view text) { return platform::json::parse(text); }

TEST(GetJsonWithRetry, DecodeFailureQuotesTheBodyOnce) {
  // 1000 characters of which each is two bytes: the excerpt is 300 characters.
  std::string long_body = "[";
  // With the bracket this makes 1000 characters in 1999 bytes. The excerpt has 300 characters in
  // 599 bytes; a cut at 300 bytes would split an "é" in half.
  for (int i = 0; i < 999; ++i) long_body += "\xc3\xa9";
  std::string excerpt = "[";
  for (int i = 0; i < 299; ++i) excerpt += "\xc3\xa9";
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"[1, 2", "[1, 2"},
      {"{} x", "{} x"},
      {long_body, excerpt},
  };
  for (const auto& [body, quoted] : cases) {
    fakes::FakeServer server;
    server.route("GET", "/doc", Reply::text(200, body));
    RecordingSleep sleep;
    const auto url = server.url("/doc");
    auto r = block_on(corvane::net::get_json_with_retry<platform::json::Value>(client(), url, parse_doc, sleep.fn()));
    ASSERT_FALSE(r);
    const std::string head = "GET " + url + ": failed to parse JSON: ";
    EXPECT_TRUE(r.error().text.starts_with(head)) << r.error().text;
    // The parser's own message stands between head and body and is not pinned. Bodies under the
    // limit are quoted whole.
    EXPECT_TRUE(r.error().text.ends_with("\nBody: " + quoted)) << r.error().text.substr(0, 200);
    EXPECT_EQ(server.count("GET", "/doc"), 1u);
  }
}

TEST(GetJsonWithRetry, DecodesTheRecord) {
  fakes::FakeServer server;
  // Whitespace around the document must not make the parse fail, unlike the trailing "x" in the
  // test above.
  server.route("GET", "/doc", Reply::text(200, " {\"a\": 1} \n"));
  RecordingSleep sleep;
  auto r = block_on(
      corvane::net::get_json_with_retry<platform::json::Value>(client(), server.url("/doc"), parse_doc, sleep.fn()));
  ASSERT_TRUE(r) << r.error().text;
}

}  // namespace
