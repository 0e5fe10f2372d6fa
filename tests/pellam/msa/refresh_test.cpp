/*
 * Exercises token renewal against a local fake server, from cache lookup to the form on the wire.
 * A valid cached token is returned as it is; an expired one is exchanged through its refresh
 * token, and the cache is updated only on success. Calls sharing one cache must also share one
 * renewal. Request counts matter as much as results here, so each test, or each table row, builds
 * its own server and cache.
 */
#include "pellam/msa/refresh.hpp"

#include <gtest/gtest.h>

#include <thread>

#include "fakes/fake_server.hpp"
#include "pellam/msa/client_id.hpp"

namespace pellam::msa {
namespace {

constexpr const char* kToken = "/oauth20_token.srf";

// Members are initialised in declaration order, so server must stay above bases, which reads its
// address. Both bases point at the same server, so any token endpoint would land there.
struct Fixture {
  fakes::FakeServer server;
  platform::http::Client client;
  AuthSettings settings = default_xbl_settings("https://user.auth.example");
  SignInBases bases{server.base(), server.base()};

  // Blocks until the renewal has finished, so the result and the server's request count can be
  // checked right after the call.
  AuthResult<Expirable<MsaToken>> get(const MsaCache& cache) {
    return platform::runtime::block_on(get_msa_token(cache, client, settings, bases));
  }
};

std::int64_t now() { return *now_millis(); }

// An expiry of 0 is the Unix epoch, long past for any real clock, so a lookup has to try a
// renewal.
Expirable<MsaToken> expired(std::optional<std::string> refresh = "rt-old") {
  return {MsaToken{"at-old", std::move(refresh)}, 0};
}

TEST(RefreshTest, ValidSeedIsAnsweredWithoutRequest) {
  Fixture f;
  // One hour ahead leaves ample room for the test to finish before the token expires.
  Expirable<MsaToken> seed{MsaToken{"at", "rt"}, now() + 3'600'000};
  MsaCache cache(seed);
  auto got = f.get(cache);
  ASSERT_TRUE(got.has_value());
  EXPECT_EQ(*got, seed);
  EXPECT_EQ(f.server.requests().size(), 0u);
}

TEST(RefreshTest, MissingTokenOrRefreshTokenSendsNothing) {
  Fixture f;
  auto none = f.get(MsaCache{});
  ASSERT_FALSE(none.has_value());
  EXPECT_EQ(display_auth_error(none.error()), "no msa token stored; the user must sign in again");
  // Without a refresh token no renewal can be attempted, so the call fails locally and the server
  // sees nothing.
  auto bare = f.get(MsaCache(expired(std::nullopt)));
  ASSERT_FALSE(bare.has_value());
  EXPECT_EQ(display_auth_error(bare.error()), "msa token has no refresh token; the user must sign in again");
  EXPECT_EQ(f.server.requests().size(), 0u);
}

TEST(RefreshTest, ExpiredTokenIsRenewedOnceAndCached) {
  Fixture f;
  // Status 500 is deliberate: a body that decodes as a token is accepted whatever the status. It
  // has no refresh_token, so the new token holds none and rt-old is not carried over.
  auto reply = fakes::Reply::text(500, R"({"expires_in":3600,"access_token":"at-new","token_type":"bearer"})");
  // The delay keeps the first renewal pending long enough for the second thread to arrive and wait
  // on it.
  reply.delay = std::chrono::milliseconds(100);
  f.server.route("POST", kToken, reply);
  MsaCache cache(expired());

  const auto before = now();
  // Both results start as failures, so a thread that never stored its answer would be noticed.
  AuthResult<Expirable<MsaToken>> a = auth_fail(AuthError::message("unset"));
  AuthResult<Expirable<MsaToken>> b = a;
  std::thread first([&] { a = f.get(cache); });
  std::thread second([&] { b = f.get(cache); });
  // Both threads must be joined before a and b are read, since each writes its result without a
  // lock.
  first.join();
  second.join();
  ASSERT_TRUE(a.has_value()) << display_auth_error(a.error());
  ASSERT_TRUE(b.has_value());
  EXPECT_EQ(*a, *b);
  EXPECT_EQ(a->value, (MsaToken{"at-new", std::nullopt}));
  // The exact expiry depends on when the answer was handled, so it is bracketed by clock readings
  // taken before and after.
  EXPECT_GE(a->expires_at, before + 3'600'000);
  EXPECT_LE(a->expires_at, now() + 3'600'000);
  ASSERT_EQ(f.server.count("POST", kToken), 1u);

  const auto seen = f.server.requests().front();
  EXPECT_EQ(seen.header("Content-Type"), "application/x-www-form-urlencoded");
  for (const std::string& part : std::vector<std::string>{"grant_type=refresh_token", "refresh_token=rt-old",
                                                          "client_id=" + std::string(kBuiltInClientId)})
    EXPECT_NE(seen.body.find(part), std::string::npos) << seen.body;
  // With no secret configured, the field must be absent altogether, not sent empty.
  EXPECT_EQ(seen.body.find("client_secret"), std::string::npos);
}

TEST(RefreshTest, FailedAnswersKeepTheExpiredToken) {
  struct Case {
    const char* name;
    fakes::Reply reply;
    std::string text;
  };
  // A Microsoft account error needs both error and error_description as strings; otherwise the
  // body is read as a token and fails on expires_in. A body that is not JSON counts as an HTTP
  // failure, not a parse failure. That text goes on with parser detail, hence the prefix
  // comparison below.
  const Case cases[] = {
      {"refusal", fakes::Reply::text(400, R"({"error":"invalid_grant","error_description":"expired"})"),
       "microsoft account error (400 Bad Request): invalid_grant: expired"},
      {"error without description", fakes::Reply::text(400, R"({"error":"invalid_grant"})"),
       "failed to parse response body: missing field `expires_in`"},
      {"description not a string", fakes::Reply::text(400, R"({"error":"e","error_description":5})"),
       "failed to parse response body: missing field `expires_in`"},
      {"html", fakes::Reply::text(200, "<html></html>"), "http request failed: error decoding response body: "},
      {"fraction", fakes::Reply::text(200, R"({"expires_in":3600.5,"access_token":"a"})"),
       "failed to parse response body: invalid type: floating point `3600.5`, expected i64"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new fixture for each row starts the request count at zero.
    Fixture f;
    f.server.route("POST", kToken, c.reply);
    MsaCache cache(expired());
    for (int attempt = 0; attempt < 2; ++attempt) {
      auto got = f.get(cache);
      ASSERT_FALSE(got.has_value());
      EXPECT_TRUE(display_auth_error(got.error()).starts_with(c.text)) << display_auth_error(got.error());
    }
    // The expired token stayed and was tried again.
    EXPECT_EQ(f.server.count("POST", kToken), 2u);
  }
}

TEST(RefreshTest, FormFields) {
  AuthSettings settings = default_xbl_settings("https://user.auth.example");
  EXPECT_EQ(refresh_form(settings, "r").size(), 4u);
  settings.client_secret = "s";
  auto with_secret = refresh_form(settings, "r");
  ASSERT_EQ(with_secret.size(), 5u);
  // The secret is appended last, so the first four fields stay the same with or without it.
  EXPECT_EQ(with_secret.back(), (std::pair<std::string, std::string>{"client_secret", "s"}));
}

}  // namespace
}  // namespace pellam::msa
