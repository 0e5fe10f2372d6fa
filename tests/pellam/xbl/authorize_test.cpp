/*
 * Runs the whole Xbox Live authorization against a fake server: a device token first, then the
 * SISU call that returns user, title and authorization tokens. The device token is cached in the
 * context and shared by concurrent calls, while each SISU answer belongs to its own call. Helpers
 * build token answers with chosen claims and expiry, so a test changes just the part it is about.
 * Counts per path show which step was repeated or never reached.
 */
#include "pellam/xbl/authorize.hpp"

#include <gtest/gtest.h>

#include <thread>

#include "fakes/fake_server.hpp"
#include "platform/json/json.hpp"

namespace pellam::xbl {
namespace {

constexpr const char* kDevicePath = "/device/authenticate";
constexpr const char* kSisuPath = "/authorize";
// Far enough ahead that a token counts as valid, unless a test passes an earlier date.
constexpr const char* kFuture = "2999-01-01T00:00:00Z";

// claims is pasted in as raw JSON, so callers must pass a complete object; token and not_after are
// put between quotes without escaping.
std::string token_json(std::string_view token, std::string_view claims, std::string_view not_after = kFuture) {
  return R"({"IssueInstant":"2020-01-01T00:00:00Z","NotAfter":")" + std::string(not_after) + R"(","Token":")" +
         std::string(token) + R"(","DisplayClaims":)" + std::string(claims) + "}";
}

// Each token carries a different claim value, U, T or H, so a mix-up between the three shows in
// the results.
std::string sisu_json() {
  return R"({"DeviceToken":"dt","UserToken":)" + token_json("ut", R"({"xui":[{"uhs":"U"}]})") + R"(,"TitleToken":)" +
         token_json("tt", R"({"xti":{"tid":"T"}})") + R"(,"AuthorizationToken":)" +
         token_json("at", R"({"xui":[{"uhs":"H"}]})") + "}";
}

// Every call generates a new signing key and starts with no device token, so nothing cached leaks
// from one test to another.
XblContext make_context(const fakes::FakeServer& server) {
  return XblContext{
      .client = platform::http::Client{},
      .signing_key = *platform::crypto::P256Key::generate(),
      .device_type = "Win32",
      .device_id = "0f8fad5b-d9cb-469f-a165-70867728950e",
      .client_id = "0000000000000000",
      .services = {server.base(), server.base(), server.base(), "http://auth.xbox.example", "rp://game.example/"},
      .pages = {"https://f.example/family/", "https://x.example/live", "https://s.example/login.srf"},
      .device_token = {},
      .clock = ClockOffsetCell{},
  };
}

// server is declared before ctx because make_context reads its address. The constructor routes
// only the SISU answer; a test has to call device_reply before run.
struct Fixture {
  fakes::FakeServer server;
  XblContext ctx = make_context(server);

  Fixture() { server.route("POST", kSisuPath, fakes::Reply::text(200, sisu_json())); }

  void device_reply(fakes::Reply reply) { server.route("POST", kDevicePath, std::move(reply)); }

  AuthResult<SisuTokens> run(std::string msa = "msa-token") {
    return platform::runtime::block_on(get_xbl_token(ctx, std::move(msa)));
  }
};

TEST(AuthorizeTest, TokensAndOneDeviceRequestForConcurrentCalls) {
  Fixture f;
  auto device = fakes::Reply::text(200, token_json("dev-token", R"({"xdi":{"did":"D"}})"));
  // Holds the device request open so that the second thread arrives while it is still pending.
  device.delay = std::chrono::milliseconds(150);
  f.device_reply(device);

  AuthResult<SisuTokens> a = auth_fail(AuthError()), b = auth_fail(AuthError());
  std::thread first([&] { a = f.run(); });
  std::thread second([&] { b = f.run(); });
  first.join();
  second.join();
  ASSERT_TRUE(a.has_value()) << display_auth_error(a.error());
  ASSERT_TRUE(b.has_value()) << display_auth_error(b.error());
  EXPECT_EQ(a->user.claim, "U");
  EXPECT_EQ(a->user.token, "ut");
  EXPECT_EQ(a->title.claim, "T");
  // The expiry is 2999-01-01 in Unix milliseconds, 32472144000 s * 1'000.
  EXPECT_EQ(a->authorization, (XblToken{"at", "H", 32472144000000}));
  // Two calls made one device request but two SISU requests: only the device token is shared.
  EXPECT_EQ(f.server.count("POST", kDevicePath), 1u);
  EXPECT_EQ(f.server.count("POST", kSisuPath), 2u);

  for (const auto& seen : f.server.requests()) {
    if (seen.path != kSisuPath) continue;
    auto body = platform::json::parse(seen.body);
    ASSERT_TRUE(body.has_value());
    EXPECT_EQ(*body->find("AccessToken")->if_string(), "t=msa-token");
    EXPECT_EQ(*body->find("DeviceToken")->if_string(), "dev-token");
    EXPECT_EQ(*body->find("RelyingParty")->if_string(), "rp://game.example/");
    // The key is new for each context, so the signature's value cannot be predicted and just its
    // length is checked.
    EXPECT_EQ(seen.header("Signature")->size(), 104u);
  }
  auto device_seen = f.server.requests();
  for (const auto& seen : device_seen)
    if (seen.path == kDevicePath) {
      EXPECT_NE(seen.body.find(R"("Id":"{0f8fad5b-d9cb-469f-a165-70867728950e}")"), std::string::npos);
      EXPECT_EQ(seen.header("x-xbl-contract-version"), "1");
    }
}

TEST(AuthorizeTest, GuidClientIdFailsAfterCachingTheDeviceToken) {
  Fixture f;
  f.device_reply(fakes::Reply::text(200, token_json("dev", R"({"xdi":{"did":"D"}})")));
  // A GUID is not a title id, so SISU must refuse it, but only after the device token has been
  // fetched.
  f.ctx.client_id = "6a3728d6-27a3-4180-99bb-479895b8f88e";
  for (int i = 0; i < 2; ++i) {
    auto r = f.run();
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(display_auth_error(r.error()), "XBL SISU authorization requires a title client id");
  }
  // A single device request for two failed calls proves that the token was cached although
  // authorization failed.
  EXPECT_EQ(f.server.count("POST", kDevicePath), 1u);
  EXPECT_EQ(f.server.count("POST", kSisuPath), 0u);
}

TEST(AuthorizeTest, DeviceFailuresAndExpiredTokensAreRequestedAgain) {
  struct Case {
    const char* name;
    fakes::Reply reply;
    std::string error;  // empty: succeeds
  };
  auto xerr = fakes::Reply::text(401, "");
  xerr.headers = {{"X-Err", "2148916233"}};
  // Neither a refused answer nor one without its claim is cached. An expired token still serves
  // the call that fetched it, as the empty error shows, but the next call requests a new one.
  const Case cases[] = {
      {"xerr header", xerr, "xbox live error 0x8015dc09 (XO_E_ACCOUNT_CREATION_REQUIRED): "},
      {"missing claim", fakes::Reply::text(200, token_json("dev", "{}")),
       "received an unexpected response shape from xbox live: missing xdi.did claim"},
      {"expired token", fakes::Reply::text(200, token_json("dev", R"({"xdi":{"did":"D"}})", "2000-01-01T00:00:00Z")),
       ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Fixture f;
    f.device_reply(c.reply);
    for (int i = 0; i < 2; ++i) {
      auto r = f.run();
      if (c.error.empty()) {
        EXPECT_TRUE(r.has_value()) << display_auth_error(r.error());
      } else {
        ASSERT_FALSE(r.has_value());
        EXPECT_TRUE(display_auth_error(r.error()).starts_with(c.error)) << display_auth_error(r.error());
      }
    }
    // Two calls, two device requests: nothing from the first was reused.
    EXPECT_EQ(f.server.count("POST", kDevicePath), 2u);
  }
}

TEST(AuthorizeTest, SisuClaimFailureEndsTheCall) {
  Fixture f;
  f.device_reply(fakes::Reply::text(200, token_json("dev", R"({"xdi":{"did":"D"}})")));
  // Replaces the route set by the constructor. All three tokens lack their claim, yet the error
  // names xui[0].uhs, so the title token's missing claim is not what gets reported. DeviceToken is
  // left out too, without causing a decode error.
  f.server.route(
      "POST", kSisuPath,
      fakes::Reply::text(200, R"({"UserToken":)" + token_json("ut", R"({"xui":[]})") + R"(,"TitleToken":)" +
                                  token_json("tt", "{}") + R"(,"AuthorizationToken":)" + token_json("at", "{}") + "}"));
  auto r = f.run();
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(display_auth_error(r.error()),
            "received an unexpected response shape from xbox live: missing xui[0].uhs claim");
}

}  // namespace
}  // namespace pellam::xbl
