/*
 * Checks the device-code sign-in records and the token records that follow them, without any
 * network. The live answer is decoded strictly, then reshaped by device_code_from_live into the
 * form that is encoded for the front end. Token answers are decoded from an already parsed value,
 * so their errors carry no line or column. Records can be read from an object or from a positional
 * array, and the two forms differ in what may be left out.
 */
#include "pellam/msa/device_code.hpp"

#include <gtest/gtest.h>

#include "pellam/msa/msa_token.hpp"
#include "platform/json/json.hpp"

namespace pellam::msa {
namespace {

namespace json = platform::json;

// Reports bad JSON as a test failure, then hands back a default value instead of dereferencing an
// empty result.
json::Value parse(std::string_view text) {
  auto v = json::parse(text);
  EXPECT_TRUE(v.has_value()) << text;
  return v ? *v : json::Value();
}

TEST(DeviceCodeTest, FromLiveAnswer) {
  auto live = decode_live_device_code(
      R"({"user_code":"ABCD-1234","device_code":"dc","verification_uri":"https://ms.example/link",)"
      R"("interval":5,"expires_in":900,"extra":true})");
  ASSERT_TRUE(live.has_value()) << platform::error_string(live.error());
  auto code = device_code_from_live(std::move(*live));
  // The complete link is the plain one plus the user code in an otc query parameter, which spares
  // the user from typing it.
  EXPECT_EQ(code.verification_uri_complete, "https://ms.example/link?otc=ABCD-1234");
  EXPECT_EQ(code.message, std::nullopt);
  // Field order and the explicit null message are part of the expected text, so reordering the
  // record's fields breaks this check.
  EXPECT_EQ(json::encode(code),
            R"({"device_code":"dc","user_code":"ABCD-1234","verification_uri":"https://ms.example/link",)"
            R"("verification_uri_complete":"https://ms.example/link?otc=ABCD-1234","expires_in":900,"interval":5,)"
            R"("message":null})");
}

TEST(DeviceCodeTest, LiveAnswerErrors) {
  struct Case {
    std::string body;
    std::string error;
  };
  // An array must supply all six elements, even though the object form above decodes with five
  // known fields; the unknown key extra is ignored there.
  const Case cases[] = {
      {R"({"user_code":"u","device_code":"d","verification_uri":"v","interval":5})",
       "missing field `expires_in` at line 1 column 71"},
      {R"(["u","d","v",5,900])",
       "invalid length 5, expected struct LiveDeviceCodeResponse with 6 elements at line 1 column 19"},
      {R"("x")", "invalid type: string \"x\", expected struct LiveDeviceCodeResponse at line 1 column 3"},
  };
  for (const auto& c : cases) {
    auto r = decode_live_device_code(c.body);
    ASSERT_FALSE(r.has_value()) << c.body;
    EXPECT_EQ(platform::error_string(r.error()), c.error);
  }
  // The sixth element may be null, but it has to be present.
  EXPECT_TRUE(decode_live_device_code(R"(["u","d","v",5,900,null])").has_value());
}

TEST(DeviceCodeTest, FrontEndFormDefaults) {
  struct Case {
    std::string text;
    std::uint64_t expires_in;
    std::uint64_t interval;
  };
  // A missing expires_in becomes 0 and a missing interval 5, while an explicit interval of 0 is
  // kept. In array form the trailing elements may be absent: in the last row the fourth element is
  // the null complete link, 9 is expires_in, and interval takes its default.
  const Case cases[] = {
      {R"({"device_code":"d","user_code":"u","verification_uri":"v"})", 0, 5},
      {R"({"device_code":"d","user_code":"u","verification_uri":"v","interval":0,"expires_in":7})", 7, 0},
      {R"(["d","u","v"])", 0, 5},
      {R"(["d","u","v",null,9])", 9, 5},
  };
  for (const auto& c : cases) {
    auto r = json::decode<DeviceCodeResponse>(c.text);
    ASSERT_TRUE(r.has_value()) << c.text << ": " << platform::error_string(r.error());
    EXPECT_EQ(r->expires_in, c.expires_in);
    EXPECT_EQ(r->interval, c.interval);
    EXPECT_EQ(r->verification_uri_complete, std::nullopt);
  }
  // Two elements leave out the required verification_uri, eight exceed the record's seven fields,
  // and a repeated key is an error rather than last-one-wins.
  for (std::string_view bad : {R"(["d","u"])", R"(["d","u","v",null,1,2,null,3])",
                               R"({"device_code":"d","device_code":"d","user_code":"u","verification_uri":"v"})"})
    EXPECT_FALSE(json::decode<DeviceCodeResponse>(bad).has_value()) << bad;
}

TEST(DeviceCodeTest, LiveTokenAnswer) {
  auto ok = decode_live_token(parse(R"({"token_type":"bearer","expires_in":3600,"access_token":"at"})"));
  ASSERT_TRUE(ok.has_value()) << platform::error_string(ok.error());
  EXPECT_EQ(ok->access_token, "at");
  EXPECT_EQ(ok->refresh_token, std::nullopt);

  // A numeric error member does not count as an error answer, so the value is read as a token and
  // fails on its first missing field.
  auto numeric_error = decode_live_token(parse(R"({"error":5})"));
  ASSERT_FALSE(numeric_error.has_value());
  EXPECT_EQ(platform::error_string(numeric_error.error()), "missing field `access_token`");
}

TEST(MsaTokenTest, RefreshAnswer) {
  struct Case {
    std::string body;
    std::string error;  // empty: decodes
  };
  // expires_in is checked before access_token, so an error body that lacks both reports
  // expires_in. Fractions are refused rather than rounded, and 9223372036854775808 is one above
  // the largest i64. The array form needs its third element, even if null.
  const Case cases[] = {
      {R"({"expires_in":3600,"access_token":"a","refresh_token":null,"scope":"s"})", ""},
      {R"([3600,"a",null])", ""},
      {R"({"error":"invalid_grant"})", "missing field `expires_in`"},
      {R"({"access_token":"a"})", "missing field `expires_in`"},
      {R"({"expires_in":1})", "missing field `access_token`"},
      {R"({"expires_in":3600.5,"access_token":"a"})", "invalid type: floating point `3600.5`, expected i64"},
      {R"({"expires_in":9223372036854775808,"access_token":"a"})",
       "invalid value: integer `9223372036854775808`, expected i64"},
      {R"([3600,"a"])", "invalid length 2, expected struct TokenResponse with 3 elements"},
  };
  for (const auto& c : cases) {
    auto r = decode_token_response(parse(c.body));
    if (c.error.empty()) {
      ASSERT_TRUE(r.has_value()) << c.body << ": " << platform::error_string(r.error());
      // Both decodable rows hold 3600 seconds, so 3'600'000 ms are added to the given clock and
      // the odd 250 ms survive.
      auto token = expirable_new(std::move(*r), 1'000'000'000'250);
      EXPECT_EQ(token.expires_at, 1'000'003'600'250);
      EXPECT_EQ(token.value, (MsaToken{"a", std::nullopt}));
    } else {
      ASSERT_FALSE(r.has_value()) << c.body;
      EXPECT_EQ(platform::error_string(r.error()), c.error) << c.body;
    }
  }
}

TEST(MsaTokenTest, SettingsAndEndpoints) {
  auto settings = default_xbl_settings("https://user.auth.xboxlive.com");
  // The scope wraps the host alone; the https scheme of the given URL is dropped.
  EXPECT_EQ(settings.scope, "service::user.auth.xboxlive.com::MBI_SSL");
  EXPECT_EQ(settings.scope.size(), 40u);
  EXPECT_EQ(settings.client_secret, std::nullopt);
  EXPECT_EQ(settings.token_endpoint, TokenEndpoint::Legacy);

  // Two distinct bases show which one each endpoint takes: Legacy uses the first, while Common and
  // Consumers share the second and differ only in the path segment.
  const SignInBases bases{"https://live.example", "https://identity.example"};
  EXPECT_EQ(token_endpoint_url(TokenEndpoint::Legacy, bases), "https://live.example/oauth20_token.srf");
  EXPECT_EQ(token_endpoint_url(TokenEndpoint::Common, bases), "https://identity.example/common/oauth2/v2.0/token");
  EXPECT_EQ(token_endpoint_url(TokenEndpoint::Consumers, bases),
            "https://identity.example/consumers/oauth2/v2.0/token");
}

}  // namespace
}  // namespace pellam::msa
