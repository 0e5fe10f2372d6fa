/*
 * Tests device-code sign-in, polling and refresh against a loopback server that plays all the
 * services. Services sets up a chain of replies that succeeds, and a test adds the token route it
 * needs or replaces one reply to make a step fail. The coroutines are run to their end on the
 * test's thread, while Waker cuts short the waits between polls. Some tests set the client id
 * variable, which belongs to the whole process, and so clear it again.
 */
#include "auth/sign_in.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <thread>

#include "fakes/fake_server.hpp"
#include "pellam/msa/client_id.hpp"
#include "pellam/msa/time_rules.hpp"

namespace tarnavel::auth {
namespace {

// The claims are inserted as raw JSON, so the caller passes an object, not a string. The far-off
// end date keeps the token from counting as expired.
std::string token_json(std::string_view token, std::string_view claims) {
  return R"({"NotAfter":"2999-01-01T00:00:00Z","Token":")" + std::string(token) + R"(","DisplayClaims":)" +
         std::string(claims) + "}";
}

// Every sign-in service on one loopback server.
struct Services {
  fakes::FakeServer server;
  tarnavel::app::Endpoints endpoints;

  Services() {
    auto& s = endpoints.sign_in;
    // All base addresses are the same, so the server tells the services apart by method and path
    // alone.
    s.microsoft_account = s.microsoft_identity = s.xbox_device_auth = s.xbox_sisu = s.game_services = server.base();
    server.route("POST", "/device/authenticate", fakes::Reply::text(200, token_json("dev", R"({"xdi":{"did":"D"}})")));
    // One reply carries three tokens, each with its own claims.
    server.route("POST", "/authorize",
                 fakes::Reply::text(200, R"({"UserToken":)" + token_json("ut", R"({"xui":[{"uhs":"H"}]})") +
                                             R"(,"TitleToken":)" + token_json("tt", R"({"xti":{"tid":"T"}})") +
                                             R"(,"AuthorizationToken":)" +
                                             token_json("auth", R"({"xui":[{"uhs":"H"}]})") + "}"));
    server.route("POST", "/launcher/login",
                 fakes::Reply::text(200, R"({"expires_in":86400,"token_type":"Bearer","access_token":"GT"})"));
    // The id is given in upper case with hyphens on purpose: the session must hold it in lower
    // case without them.
    server.route("GET", "/minecraft/profile",
                 fakes::Reply::text(200, R"({"id":"0F8FAD5B-D9CB-469F-A165-70867728950E","name":"Steve"})"));
  }

  // Counts the polls that really reached the server, which shows whether a failure came before or
  // after a request.
  std::size_t token_requests() const { return server.count("POST", "/oauth20_token.srf"); }
};

template <class T>
T run(platform::runtime::Task<T> task) {
  return platform::runtime::block_on(std::move(task));
}

// Wakes the poll's waits until the poll ends, as focus gains would.
struct Waker {
  platform::runtime::Notify signal;
  std::atomic<bool> stop{false};
  // Declared last because members are initialised in order: the thread uses signal and stop as
  // soon as it starts, so both must exist by then.
  std::thread thread{[this] {
    while (!stop) {
      // Signalled again every 10 ms, so a wake that comes before the poll has begun to wait does
      // no harm.
      signal.notify_waiters();
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }};
  ~Waker() {
    // The flag has to be set before the join, or the loop would never end. Without the join,
    // destroying a running std::thread would terminate the program.
    stop = true;
    thread.join();
  }
};

// By default the code lives long enough not to expire during a test. The 5-second interval is the
// wait that Waker shortens.
DeviceCode code(std::uint64_t expires_in = 900, std::uint64_t interval = 5) {
  return DeviceCode{"dc", "UC", "https://ms.example/link", std::nullopt, expires_in, interval, std::nullopt};
}

TEST(SignInTest, StartDeviceLogin) {
  Services s;
  s.server.route("POST", "/oauth20_connect.srf",
                 fakes::Reply::text(200, R"({"user_code":"ABCD","device_code":"dc","verification_uri":"https://v",)"
                                         R"("interval":5,"expires_in":900})"));
  // A value left in the environment would replace the built-in client id that the first half
  // expects.
  unsetenv(pellam::msa::kClientIdVariable);
  auto r = run(start_device_login(s.endpoints));
  ASSERT_TRUE(r.has_value()) << platform::error_string(r.error());
  EXPECT_EQ(r->verification_uri_complete, "https://v?otc=ABCD");
  // The reply has no message, and that must stay an absent value, not an empty string.
  EXPECT_EQ(r->message, std::nullopt);
  auto body = s.server.requests().back().body;
  EXPECT_NE(body.find("client_id=" + std::string(pellam::msa::kBuiltInClientId)), std::string::npos) << body;
  EXPECT_NE(body.find("response_type=device_code"), std::string::npos);

  // The variable is read at each login, so the second call in the same process already sends the
  // new id.
  setenv(pellam::msa::kClientIdVariable, "custom-id", 1);
  ASSERT_TRUE(run(start_device_login(s.endpoints)).has_value());
  unsetenv(pellam::msa::kClientIdVariable);
  EXPECT_NE(s.server.requests().back().body.find("client_id=custom-id"), std::string::npos);

  // Routing the same path again replaces the earlier reply. The refused body is not JSON, and its
  // text goes into the error as it is.
  s.server.route("POST", "/oauth20_connect.srf", fakes::Reply::text(400, "bad client"));
  auto refused = run(start_device_login(s.endpoints));
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(platform::error_string(refused.error()), "device code request failed: bad client");
}

TEST(SignInTest, PollUntilTokenThenSession) {
  Services s;
  // Pending and slow_down both keep the poll going. The third reply has status 400 yet carries a
  // token and is accepted, so the body decides and not the status.
  s.server.route_sequence(
      "POST", "/oauth20_token.srf",
      {fakes::Reply::text(400, R"({"error":"authorization_pending"})"),
       fakes::Reply::text(400, R"({"error":"slow_down"})"),
       fakes::Reply::text(400, R"({"access_token":"msa-at","expires_in":3600,"token_type":"bearer"})")});
  Waker waker;
  // The start time gives a lower bound and the time after the poll an upper one, so the check
  // holds however long the poll takes. The 3600 comes from the account token, not from the 86400
  // of the game token.
  const auto before = pellam::unix_seconds_or_zero();
  auto session = run(poll_token(s.endpoints, code(), waker.signal));
  ASSERT_TRUE(session.has_value()) << platform::error_string(session.error());
  EXPECT_EQ(session->access_token, "GT");
  // The token reply had no refresh token, and the session shows that as an empty string.
  EXPECT_EQ(session->refresh_token, "");
  EXPECT_EQ(session->username, "Steve");
  EXPECT_EQ(session->uuid, "0f8fad5bd9cb469fa16570867728950e");
  EXPECT_GE(session->expires_at, before + 3600);
  EXPECT_LE(session->expires_at, pellam::unix_seconds_or_zero() + 3600);
  // One request for each reply in the sequence: two that go on waiting and one that ends the poll.
  EXPECT_EQ(s.token_requests(), 3u);
  EXPECT_NE(s.server.requests().front().body.find("grant_type=device_code"), std::string::npos);
}

TEST(SignInTest, PollFailures) {
  struct Case {
    const char* name;
    std::string body;
    std::uint64_t expires_in;
    std::string error;
    std::size_t requests;
  };
  // The replies have status 200, so again the body alone makes them errors. An error that is not a
  // string is ignored, and the missing token is reported instead. With a lifetime of 0 the poll
  // fails before it sends anything, hence 0 requests.
  const Case cases[] = {
      {"error with description", R"({"error":"expired_token","error_description":"gone"})", 900, "expired_token: gone",
       1},
      {"error without description", R"({"error":"access_denied","error_description":null})", 900,
       "token error: access_denied", 1},
      {"numeric error", R"({"error":5})", 900, "missing field `access_token`", 1},
      {"not json", "<html>", 900, "", 1},
      {"no lifetime", R"({"error":"authorization_pending"})", 0, "device code expired", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Services s;
    s.server.route("POST", "/oauth20_token.srf", fakes::Reply::text(200, c.body));
    // Nobody signals this Notify. None is needed, as each case ends at the first reply or before
    // it.
    auto r = run(poll_token(s.endpoints, code(c.expires_in), platform::runtime::Notify{}));
    ASSERT_FALSE(r.has_value());
    // An empty expected text means that the failure counts but its wording is not compared.
    if (!c.error.empty()) {
      EXPECT_EQ(platform::error_string(r.error()), c.error);
    }
    EXPECT_EQ(s.token_requests(), c.requests);
  }
}

TEST(SignInTest, ProfileChainFailureIsPrefixed) {
  Services s;
  s.server.route("POST", "/oauth20_token.srf",
                 fakes::Reply::text(200, R"({"access_token":"a","refresh_token":"r","expires_in":60})"));
  // Replaces the good profile reply from Services, so the token and the steps before the profile
  // succeed and just the last one fails.
  s.server.route("GET", "/minecraft/profile", fakes::Reply::text(404, ""));
  auto r = run(poll_token(s.endpoints, code(), platform::runtime::Notify{}));
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(platform::error_string(r.error()),
            "minecraft login: this account has no Minecraft profile; the user must complete Minecraft setup at " +
                s.endpoints.sign_in.game_website);
}

TEST(SignInTest, RefreshLogin) {
  Services s;
  s.server.route("POST", "/oauth20_token.srf",
                 fakes::Reply::text(200, R"({"access_token":"new","refresh_token":"r2","expires_in":3600})"));
  setenv(pellam::msa::kClientIdVariable, "custom-id", 1);
  auto r = run(refresh_login(s.endpoints, "r1"));
  // Cleared before the assertion, which leaves the test on failure and would otherwise pass the
  // variable on to later tests.
  unsetenv(pellam::msa::kClientIdVariable);
  ASSERT_TRUE(r.has_value()) << platform::error_string(r.error());
  EXPECT_EQ(r->refresh_token, "r2");
  // Two seconds of leeway cover the time between the refresh and this reading of the clock.
  EXPECT_NEAR(r->expires_at, pellam::unix_seconds_or_zero() + 3600, 2);
  auto body = s.server.requests().front().body;
  // Unlike the start of a login, a refresh sends the built-in client id even while the variable is
  // set.
  EXPECT_NE(body.find("client_id=" + std::string(pellam::msa::kBuiltInClientId)), std::string::npos) << body;
  EXPECT_NE(body.find("refresh_token=r1"), std::string::npos);

  s.server.route("POST", "/oauth20_token.srf",
                 fakes::Reply::text(400, R"({"error":"invalid_grant","error_description":"bad token"})"));
  // An empty refresh token is not refused beforehand: the request is sent, and the error holds the
  // server's own code and description after the prefix and status.
  auto refused = run(refresh_login(s.endpoints, ""));
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(platform::error_string(refused.error()),
            "refresh login: microsoft account error (400 Bad Request): invalid_grant: bad token");
}

}  // namespace
}  // namespace tarnavel::auth
