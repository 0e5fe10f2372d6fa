/*
 * Covers Xbox Live requests from body text to the verdict on the answer. Bodies are built as
 * compact JSON, signed, and sent with that signature in a header. read_xbl_answer then takes the
 * send result and yields either the parsed body or an AuthError. A transport failure, an Xbox code
 * in a header or body, a bad status and unreadable JSON each lead to their own error text. The
 * last step turns a parsed value into a typed token record.
 */
#include "pellam/xbl/request.hpp"

#include <gtest/gtest.h>

#include "fakes/fake_server.hpp"
#include "pellam/xbl/sign.hpp"
#include "platform/http/client.hpp"
#include "platform/json/json.hpp"
#include "platform/runtime/runtime.hpp"
#include "xerr_pages.hpp"

namespace pellam::xbl {
namespace {

namespace json = platform::json;

using testing::kPages;

// The members are written in reverse alphabetical order, so the sorted output expected below
// cannot come from insertion order.
const json::Value kProofKey = json::Object{{"y", "Y"},    {"x", "X"},       {"use", "sig"},
                                           {"kty", "EC"}, {"crv", "P-256"}, {"alg", "ES256"}};

TEST(RequestTest, BodiesAreCompactWithSortedKeys) {
  // The device id is passed bare and the body adds the braces around it; likewise the SISU body
  // puts t= in front of the access token.
  EXPECT_EQ(
      device_authenticate_body("Win32", "0f8fad5b-d9cb-469f-a165-70867728950e", kProofKey, "http://auth.xbox.example"),
      R"({"Properties":{"AuthMethod":"ProofOfPossession","DeviceType":"Win32",)"
      R"("Id":"{0f8fad5b-d9cb-469f-a165-70867728950e}",)"
      R"("ProofKey":{"alg":"ES256","crv":"P-256","kty":"EC","use":"sig","x":"X","y":"Y"}},)"
      R"("RelyingParty":"http://auth.xbox.example","TokenType":"JWT"})");
  EXPECT_EQ(sisu_authorize_body("msa", "0000000000000000", "dev", kProofKey, "rp://game.example/"),
            R"({"AccessToken":"t=msa","AppId":"0000000000000000","DeviceToken":"dev",)"
            R"("ProofKey":{"alg":"ES256","crv":"P-256","kty":"EC","use":"sig","x":"X","y":"Y"},)"
            R"("RelyingParty":"rp://game.example/","Sandbox":"RETAIL","UseModernGamertag":true})");
}

// Uses a new client each time and blocks until the answer or failure is known, so requests reach
// the server in the order of the calls.
platform::Result<platform::http::Response> send(platform::http::Request request) {
  platform::http::Client client;
  return platform::runtime::block_on(client.send(std::move(request)));
}

TEST(RequestTest, SignedRequestsOnTheWire) {
  fakes::FakeServer server;
  server.route("POST", "/device/authenticate", fakes::Reply::text(200, "{}"));
  server.route("POST", "/authorize", fakes::Reply::text(200, "{}"));
  auto key = platform::crypto::P256Key::generate();
  ASSERT_TRUE(key.has_value());

  // The body is built once and kept, because the signature covers these exact bytes; building it
  // again for the request would risk a mismatch.
  std::string device_body = device_authenticate_body("Win32", "id", proof_key_jwk(*key), "http://rp");
  // The method and path given to the signer must match the request that is sent later, since both
  // are inputs to the signature.
  auto device_sig = sign_xbl_request(*key, 0, "POST", kDeviceAuthenticatePath, std::nullopt, device_body);
  ASSERT_TRUE(device_sig.has_value());
  ASSERT_TRUE(send(device_authenticate_request(server.base(), device_body, *device_sig)).has_value());

  std::string sisu_body = sisu_authorize_body("a", "c", "d", proof_key_jwk(*key), "rp://g/");
  auto sisu_sig = sign_xbl_request(*key, 0, "POST", kAuthorizePath, std::nullopt, sisu_body);
  ASSERT_TRUE(sisu_sig.has_value());
  ASSERT_TRUE(send(sisu_authorize_request(server.base(), sisu_body, *sisu_sig)).has_value());

  auto seen = server.requests();
  // Stops here if a request is missing, as the indexing below would otherwise read past the end.
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].body, device_body);
  EXPECT_EQ(seen[0].header("Signature"), *device_sig);
  EXPECT_EQ(seen[0].header("x-xbl-contract-version"), "1");
  EXPECT_EQ(seen[0].header("Content-Type"), "application/json");
  EXPECT_EQ(seen[1].path, "/authorize");
  EXPECT_EQ(seen[1].body, sisu_body);
  EXPECT_EQ(seen[1].header("Signature"), *sisu_sig);
  // Only the device request carries the contract version header; the SISU request must go without
  // it.
  EXPECT_EQ(seen[1].header("x-xbl-contract-version"), std::nullopt);
  EXPECT_EQ(seen[1].header("Content-Type"), "application/json");
}

TEST(RequestTest, AnswerProcedure) {
  struct Case {
    const char* name;
    fakes::Reply reply;
    std::string expect;  // error text; empty when the body is answered
  };
  auto with_header = [](int status, std::string body, std::string xerr) {
    auto r = fakes::Reply::text(status, std::move(body));
    r.headers = {{"X-Err", std::move(xerr)}};
    return r;
  };
  // A decimal X-Err header decides first, so its row never reaches the body that is not JSON; a
  // hex header is ignored. Next comes XErr in the body, which counts even at status 200 but must
  // be a non-negative JSON integer. Without a code, status 200 returns the body, while 403 and 599
  // give the unexpected-response error. An unlisted code gets a name built from its hex digits:
  // 2148916231 becomes XERR_0x8015DC07.
  const Case cases[] = {
      {"header code, body unread", with_header(401, "not json", "2148916233"),
       "xbox live error 0x8015dc09 (XO_E_ACCOUNT_CREATION_REQUIRED): Your account doesn't have an Xbox profile. "
       "Please create one at https://xbox.example/live"},
      {"bad header ignored", with_header(200, R"({"ok":1})", "0x8015DC09"), ""},
      {"body code on 200", fakes::Reply::text(200, R"({"Identity":"0","XErr":2148916235,"Message":""})"),
       "xbox live error 0x8015dc0b (XO_E_ACCOUNT_COUNTRY_NOT_AUTHORIZED): Your account is from a country where "
       "Xbox Live is not available/banned."},
      {"unknown body code", fakes::Reply::text(400, R"({"XErr":2148916231})"),
       "xbox live error 0x8015dc07 (XERR_0x8015DC07): An unknown error occurred"},
      {"quoted code ignored", fakes::Reply::text(200, R"({"XErr":"2148916233"})"), ""},
      {"negative code ignored", fakes::Reply::text(403, R"({"XErr":-1})"),
       "received an unexpected response shape from xbox live: status 403 Forbidden"},
      {"fractional code ignored", fakes::Reply::text(599, R"({"XErr":1.5})"),
       "received an unexpected response shape from xbox live: status 599 <unknown status code>"},
      {"not json", fakes::Reply::text(200, "<html>"), "failed to parse response body: "},
  };
  // One server serves all rows: each turn routes the same path again, and the newest reply takes
  // effect.
  fakes::FakeServer server;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    server.route("POST", "/authorize", c.reply);
    auto value = read_xbl_answer(send(sisu_authorize_request(server.base(), "{}", "sig")), kPages);
    if (c.expect.empty()) {
      EXPECT_TRUE(value.has_value()) << display_auth_error(value.error());
    } else {
      ASSERT_FALSE(value.has_value());
      // Compared as a prefix because the parse error goes on with parser detail that is not pinned
      // here.
      EXPECT_TRUE(display_auth_error(value.error()).starts_with(c.expect)) << display_auth_error(value.error());
    }
  }

  // The address outlives its server, so the connection attempt below has to fail.
  std::string dead;
  {
    fakes::FakeServer gone;
    dead = gone.base();
  }
  // The failed send is passed in as it is; read_xbl_answer turns it into an Http error, so callers
  // need no separate check.
  auto refused = read_xbl_answer(send(sisu_authorize_request(dead, "{}", "sig")), kPages);
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().kind, AuthErrorKind::Http);
  EXPECT_TRUE(display_auth_error(refused.error()).starts_with("http request failed: "));
}

TEST(RequestTest, AnswerRecordsFailAsJson) {
  // These functions take an already parsed value, so the message names the field without a line or
  // column.
  auto missing = token_answer(json::Object{{"Token", "t"}});
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(display_auth_error(missing.error()), "failed to parse response body: missing field `NotAfter`");
  // An empty array lacks the record's elements and must fail as a Json error, not give an empty
  // record.
  auto sisu = sisu_answer(json::Array{});
  ASSERT_FALSE(sisu.has_value());
  EXPECT_EQ(sisu.error().kind, AuthErrorKind::Json);
}

}  // namespace
}  // namespace pellam::xbl
