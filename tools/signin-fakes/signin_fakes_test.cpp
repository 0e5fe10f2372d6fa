/*
 * Runs the sign-in calls and hand-signed Xbox Live requests against fakes in the same process,
 * checking both the outcome and the fakes' request counters. A test that needs a service builds
 * its own fakes, scripts their answers before the call that uses them, and blocks until the
 * coroutine ends. The signature checker is also called directly, without a server, so that each
 * altered input can be tried alone.
 */
#include "fakes/signin_fakes.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <ctime>
#include <thread>

#include "auth/sign_in.hpp"
#include "pellam/xbl/sign.hpp"
#include "platform/http/body.hpp"
#include "platform/http/client.hpp"
#include "platform/json/json.hpp"

namespace {

using fakes::FakeMicrosoftAccount;
using fakes::FakeXboxLive;
using testing::HasSubstr;

// Blocks the test thread until the task ends, so that a coroutine's result can be checked with
// plain assertions.
template <class T>
T run(platform::runtime::Task<T> task) {
  return platform::runtime::block_on(std::move(task));
}

// The three fakes and the endpoints that point at them.
struct Fakes {
  FakeMicrosoftAccount msa;
  FakeXboxLive xbox;
  fakes::FakeGameServices game;
  tarnavel::app::Endpoints endpoints;

  // One fake stands behind several endpoints, so its total counter covers them together. The
  // relying parties keep their defaults until a test sets them.
  Fakes() {
    auto& s = endpoints.sign_in;
    s.microsoft_account = s.microsoft_identity = msa.base();
    s.xbox_device_auth = s.xbox_sisu = xbox.base();
    s.game_services = s.game_website = game.base();
  }

  // A ready-made device code lets a test start at the polling step without first asking the fake
  // for one.
  tarnavel::auth::DeviceCode code() const {
    return tarnavel::auth::DeviceCode{"DC", "UC", "https://v.example", std::nullopt, 900, 1, std::nullopt};
  }
};

// Wakes the poll's waits until the poll ends, as focus gains would.
struct Waker {
  platform::runtime::Notify signal;
  std::atomic<bool> stop{false};
  // Declared last because the thread starts during construction and uses the two members above at
  // once.
  std::thread thread{[this] {
    while (!stop) {
      signal.notify_waiters();
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }};
  // The flag must be set before the join, or the loop would never end; the join must come before
  // the members go, because the thread still uses them.
  ~Waker() {
    stop = true;
    thread.join();
  }
};

TEST(SignInFakesTest, SignatureCheckAcceptsOnlyTheSignedRequest) {
  auto key = platform::crypto::P256Key::generate();
  auto other = platform::crypto::P256Key::generate();
  ASSERT_TRUE(key && other);
  // The public key travels inside the signed body, and proof_key_of takes it back out as the key
  // to check against.
  const std::string body = R"({"ProofKey":)" + platform::json::write(pellam::xbl::proof_key_jwk(*key)) + "}";
  const std::string other_jwk = platform::json::write(pellam::xbl::proof_key_jwk(*other));
  const std::string jwk = fakes::proof_key_of(body);
  auto signature = pellam::xbl::sign_request_at(*key, 133'000'000'000'000'000ull, "POST", "/authorize", std::nullopt,
                                                body);
  ASSERT_TRUE(signature.has_value());
  const std::string auth = "XBL3.0 x=H;t";
  // The timestamp 1 is expected to verify as well as the large one above, so this check does not
  // judge a signature's age. The Authorization value is part of what is signed.
  auto with_auth = pellam::xbl::sign_request_at(*key, 1, "POST", "/authorize", auth, body);
  ASSERT_TRUE(with_auth.has_value());

  EXPECT_TRUE(fakes::verify_xbl_signature(*signature, jwk, "POST", "/authorize", nullptr, body));
  EXPECT_TRUE(fakes::verify_xbl_signature(*with_auth, jwk, "POST", "/authorize", &auth, body));

  struct Case {
    const char* name;
    std::string signature, jwk, method, path;
    const std::string* authorization;
    std::string body;
  };
  std::string flipped = *signature;
  // Swapping between A and B changes the character whatever it was and keeps it valid base64, so
  // the text still decodes and only byte 30 differs.
  flipped[40] = flipped[40] == 'A' ? 'B' : 'A';
  // Each row changes one input of a call accepted above. The 100-character prefix is still whole
  // groups of four, so that row is short but well-formed base64.
  const Case rejected[] = {
      {"other key", *signature, other_jwk, "POST", "/authorize", nullptr, body},
      {"other body", *signature, jwk, "POST", "/authorize", nullptr, body + " "},
      {"other path", *signature, jwk, "POST", "/device/authenticate", nullptr, body},
      {"other method", *signature, jwk, "PUT", "/authorize", nullptr, body},
      {"authorization added", *signature, jwk, "POST", "/authorize", &auth, body},
      {"authorization dropped", *with_auth, jwk, "POST", "/authorize", nullptr, body},
      {"altered signature", flipped, jwk, "POST", "/authorize", nullptr, body},
      {"short signature", signature->substr(0, 100), jwk, "POST", "/authorize", nullptr, body},
      {"not base64", std::string(104, '*'), jwk, "POST", "/authorize", nullptr, body},
      {"no proof key", *signature, "", "POST", "/authorize", nullptr, body},
  };
  for (const auto& c : rejected) {
    SCOPED_TRACE(c.name);
    EXPECT_FALSE(fakes::verify_xbl_signature(c.signature, c.jwk, c.method, c.path, c.authorization, c.body));
  }
}

TEST(SignInFakesTest, XboxLiveRefusesBadOrStaleSignatures) {
  FakeXboxLive xbox;
  auto key = platform::crypto::P256Key::generate();
  ASSERT_TRUE(key.has_value());
  const std::string body = R"({"ProofKey":)" + platform::json::write(pellam::xbl::proof_key_jwk(*key)) + "}";
  const auto now = static_cast<std::int64_t>(std::time(nullptr));
  // Signs the original body but sends the one given, so passing a different body makes the
  // signature wrong. The signing time is in Unix seconds, and a failed transfer yields 0, which
  // matches no expected status.
  auto send = [&](std::int64_t signed_at, std::string sent_body) {
    auto signature = pellam::xbl::sign_request_at(*key, pellam::xbl::signature_timestamp(signed_at, 0), "POST",
                                                  FakeXboxLive::kDevicePath, std::nullopt, body);
    EXPECT_TRUE(signature.has_value());
    platform::http::Request request = platform::http::Request::post(xbox.base() + FakeXboxLive::kDevicePath,
                                                                    platform::http::Body::json(sent_body));
    request.headers.set("Signature", *signature);
    auto answer = run(platform::http::Client{}.send(std::move(request)));
    EXPECT_TRUE(answer.has_value());
    return answer ? answer->status : 0;
  };
  EXPECT_EQ(send(now, body), 200);
  EXPECT_EQ(send(now, body + " "), 401);
  // The extra 60 seconds put this well past the allowed skew instead of on its edge.
  EXPECT_EQ(send(now - FakeXboxLive::kClockSkewSeconds - 60, body), 401);
  EXPECT_EQ(send(now + 3600, body), 401);
  // Moving the server's clock an hour ahead swaps the verdicts: a stamp of now + 3600 becomes
  // fresh, and a stamp of now becomes an hour old.
  xbox.set_clock_offset(3600);
  EXPECT_EQ(send(now + 3600, body), 200);
  EXPECT_EQ(send(now, body), 401);
  // Only the first and fifth sends pass, which gives 2 verified and 4 rejected; refused requests
  // still count among the 6 device requests.
  EXPECT_EQ(xbox.verified_requests(), 2u);
  EXPECT_EQ(xbox.rejected_requests(), 4u);
  EXPECT_EQ(xbox.device_requests(), 6u);
}

TEST(SignInFakesTest, SlowDownThenTokenSignsInWithVerifiedRequests) {
  Fakes f;
  // One answer is used per poll, in this order, so reaching the token takes exactly three polls.
  f.msa.set_poll_answers({FakeMicrosoftAccount::pending(), FakeMicrosoftAccount::slow_down(),
                          FakeMicrosoftAccount::token("at", "rt", 3600)});
  Waker waker;
  auto session = run(tarnavel::auth::poll_token(f.endpoints, f.code(), waker.signal));
  ASSERT_TRUE(session.has_value()) << platform::error_string(session.error());
  EXPECT_EQ(session->uuid, "0f8fad5bd9cb469fa16570867728950e");
  EXPECT_EQ(session->refresh_token, "rt");
  EXPECT_EQ(f.msa.poll_requests(), 3u);
  EXPECT_EQ(f.msa.refresh_requests(), 0u);
  // Equal counts mean that no request reached the Xbox Live fake without a valid signature.
  EXPECT_EQ(f.xbox.verified_requests(), f.xbox.total_requests());
  EXPECT_EQ(f.xbox.rejected_requests(), 0u);
  EXPECT_EQ(f.game.login_requests(), 1u);
  EXPECT_EQ(f.game.profile_requests(), 1u);
}

TEST(SignInFakesTest, ScriptedFailuresReachTheUser) {
  struct Case {
    const char* name;
    std::function<void(Fakes&)> script;
    std::string text;
    // Shows how far the sign-in got: 0 when it stopped before the profile lookup, 1 when the
    // lookup itself failed.
    std::size_t profile_requests;
  };
  // The codes belong to one range written two ways: 2148916233 is 0x8015DC09 and 2148916235 is
  // 0x8015DC0B.
  const Case cases[] = {
      {"X-Err header", [](Fakes& f) { f.xbox.set_authorize_answers({FakeXboxLive::xerr_header(401, 2148916233u)}); },
       "XO_E_ACCOUNT_CREATION_REQUIRED", 0},
      {"XErr body", [](Fakes& f) { f.xbox.set_authorize_answers({FakeXboxLive::xerr_body(401, 2148916235u)}); },
       "XO_E_ACCOUNT_COUNTRY_NOT_AUTHORIZED", 0},
      {"device refused", [](Fakes& f) { f.xbox.set_device_answers({FakeXboxLive::xerr_header(401, 0x8015DC03)}); },
       "XO_E_ENFORCEMENT_BAN", 0},
      {"no profile", [](Fakes& f) { f.game.set_no_profile(); }, "this account has no Minecraft profile", 1},
      {"token error",
       [](Fakes& f) { f.msa.set_refresh_answers({FakeMicrosoftAccount::error("invalid_grant", "bad token")}); },
       "invalid_grant: bad token", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Fresh fakes for each case start the counters at zero and drop the previous script.
    Fakes f;
    c.script(f);
    auto r = run(tarnavel::auth::refresh_login(f.endpoints, "rt"));
    ASSERT_FALSE(r.has_value());
    EXPECT_THAT(platform::error_string(r.error()), HasSubstr(c.text));
    EXPECT_EQ(f.msa.refresh_requests(), 1u);
    // Shows that the failure came from the script and not from a badly signed request.
    EXPECT_EQ(f.xbox.rejected_requests(), 0u);
    EXPECT_EQ(f.game.profile_requests(), c.profile_requests);
  }
}

TEST(SignInFakesTest, RelyingPartiesComeFromTheEndpoints) {
  Fakes f;
  // The client's endpoints and the fake's expectations are set separately and must agree for the
  // sign-in to pass.
  f.endpoints.sign_in.xbox_relying_party = "http://auth.xbox.fake.example";
  f.endpoints.sign_in.game_services_relying_party = "rp://game.fake.example/";
  f.xbox.expect_relying_parties("http://auth.xbox.fake.example", "rp://game.fake.example/");
  auto ok = run(tarnavel::auth::refresh_login(f.endpoints, "rt"));
  ASSERT_TRUE(ok.has_value()) << platform::error_string(ok.error());
  EXPECT_EQ(f.xbox.wrong_party_requests(), 0u);

  // Only the fake's expectation changes, so the client still sends the old party. The login count
  // below stays at 1, from the first sign-in, because the refused one never gets to game services.
  f.xbox.expect_relying_parties("http://auth.xbox.fake.example", "rp://other.example/");
  EXPECT_FALSE(run(tarnavel::auth::refresh_login(f.endpoints, "rt")).has_value());
  EXPECT_EQ(f.xbox.wrong_party_requests(), 1u);
  EXPECT_EQ(f.game.login_requests(), 1u);
}

}  // namespace
