/*
 * Checks how answers from Minecraft services are read and which UUID forms are accepted. An error
 * answer goes from status and body through read_services_error to its display text. A login answer
 * is decoded, then combined with a clock value into an expiring token, and decode failures are
 * compared down to the column. The tests share no state and need no order.
 */
#include "pellam/java/services.hpp"

#include <gtest/gtest.h>

#include "pellam/msa/uuid.hpp"

namespace pellam::java {
namespace {

TEST(ServicesTest, ErrorAnswers) {
  struct Case {
    std::uint16_t status;
    std::string body;
    std::string text;
  };
  const std::string shape = "received an unexpected response shape from minecraft services: ";
  // Both error and errorMessage must be strings to give the services error. With errorMessage
  // alone its text follows the shape prefix; otherwise the status does, as for the numeric
  // errorMessage at 403.
  const Case cases[] = {
      {401, R"({"error":"E","errorMessage":"M"})", "minecraft services error (401 Unauthorized): E: M"},
      {400, R"({"errorMessage":"M"})", shape + "M"},
      {500, "<html>", shape + "status 500 Internal Server Error"},
      {500, R"({"error":"E"})", shape + "status 500 Internal Server Error"},
      {403, R"({"error":"E","errorMessage":5})", shape + "status 403 Forbidden"},
      {599, R"([1])", shape + "status 599 <unknown status code>"},
  };
  for (const auto& c : cases) EXPECT_EQ(display_auth_error(read_services_error(c.status, c.body)), c.text) << c.body;
}

TEST(ServicesTest, LoginAnswerRecord) {
  auto ok = decode_launcher_login(R"( {"username":"u","expires_in":86400,"token_type":"Bearer","access_token":"T"} )");
  ASSERT_TRUE(ok.has_value()) << platform::error_string(ok.error());
  auto token = services_token_from(std::move(*ok), 1'000);
  EXPECT_EQ(token.value, (ServicesToken{"Bearer", "T"}));
  // The lifetime is in seconds and the clock in milliseconds: 1'000 + 86'400 * 1'000 = 86'401'000.
  EXPECT_EQ(token.expires_at, 86'401'000);

  struct Case {
    std::string body;
    std::string error;
  };
  // The column is where decoding stopped: 3600.0 ends at column 20, but a missing field is known
  // only at the closing brace, column 37.
  const Case cases[] = {
      {R"({"expires_in":3600.0,"token_type":"B","access_token":"T"})",
       "invalid type: floating point `3600.0`, expected i64 at line 1 column 20"},
      {R"({"token_type":"B","access_token":"T"})", "missing field `expires_in` at line 1 column 37"},
      {R"([1,"B"])", "invalid length 2, expected struct LauncherLoginResponse with 3 elements at line 1 column 7"},
      {R"({"expires_in":1,"expires_in":2,"token_type":"B","access_token":"T"})",
       "duplicate field `expires_in` at line 1 column 28"},
  };
  for (const auto& c : cases) {
    auto r = decode_launcher_login(c.body);
    ASSERT_FALSE(r.has_value()) << c.body;
    EXPECT_EQ(platform::error_string(r.error()), c.error);
  }
  auto profile = decode_profile(R"({"id":"x"})");
  ASSERT_FALSE(profile.has_value());
  EXPECT_EQ(platform::error_string(profile.error()), "missing field `name` at line 1 column 10");
}

TEST(ServicesTest, LoginBody) {
  // Only the authorization token and its claim reach the body; the user and title tokens must not.
  xbl::SisuTokens tokens{{"ut", "U", 0}, {"tt", "T", 0}, {"auth-token", "hash", 0}};
  EXPECT_EQ(launcher_login_body(tokens), R"({"platform":"PC_LAUNCHER","xtoken":"XBL3.0 x=hash;auth-token"})");
}

TEST(UuidTest, Forms) {
  const std::string simple = "0f8fad5bd9cb469fa16570867728950e";
  for (std::string text : {simple, std::string("0F8FAD5B-D9CB-469F-A165-70867728950E"),
                           std::string("{0f8fad5b-d9cb-469f-a165-70867728950e}"),
                           std::string("urn:uuid:0f8fad5b-d9cb-469f-a165-70867728950e")}) {
    auto u = parse_uuid(text);
    ASSERT_TRUE(u.has_value()) << text;
    EXPECT_EQ(u->simple(), simple);
    EXPECT_EQ(u->hyphenated(), "0f8fad5b-d9cb-469f-a165-70867728950e");
  }
  // Rejected in turn: too short, a non-hex digit, an underscore for a hyphen, braces without
  // hyphens, and empty text.
  for (std::string bad : {"abc", "0f8fad5bd9cb469fa16570867728950g", "0f8fad5b-d9cb-469f-a165_70867728950e",
                          "{0f8fad5bd9cb469fa16570867728950e}", ""})
    EXPECT_FALSE(parse_uuid(bad).has_value()) << bad;

  auto a = random_uuid_v4();
  auto b = random_uuid_v4();
  ASSERT_TRUE(a && b);
  EXPECT_NE(*a, *b);
  // Index 14 opens the third group and holds the version digit. Index 19 opens the fourth, where
  // the variant bits 10 allow just 8, 9, a or b.
  EXPECT_EQ(a->hyphenated()[14], '4');
  EXPECT_NE(std::string("89ab").find(a->hyphenated()[19]), std::string::npos);
}

}  // namespace
}  // namespace pellam::java
