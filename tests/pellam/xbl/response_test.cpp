/*
 * Follows an Xbox Live token response from JSON text to a finished token. A body is parsed to a
 * JSON value, decode_token_response checks its shape, and a claim reader then consumes the decoded
 * struct and returns either a token or an AuthError. The timestamp parser is tested by itself
 * first, because its reason text ends up inside the readers' error messages. kInstant ties the
 * stages together: it is the millisecond value of the default NotAfter text, so each token that is
 * read successfully must expire at it.
 */
#include "pellam/xbl/response.hpp"

#include <gtest/gtest.h>

#include "pellam/xbl/rfc3339.hpp"
#include "platform/json/json.hpp"

namespace pellam::xbl {
namespace {

namespace json = platform::json;

// Uses EXPECT because gtest's ASSERT macros only work in functions returning void. On bad JSON the
// test is marked failed and goes on with a default Value instead of dereferencing an empty result.
json::Value parse(std::string_view text) {
  auto v = json::parse(text);
  EXPECT_TRUE(v.has_value()) << text;
  return v ? *v : json::Value();
}

// 2025-01-02T03:04:05Z
constexpr std::int64_t kInstant = 1735787045000;

TEST(Rfc3339Test, Instants) {
  struct Case {
    std::string text;
    std::int64_t millis;
  };
  // The offset is subtracted to reach UTC: 05:04:05+02:00 and 01:04:05-02:00 both mean 03:04:05Z.
  // The non-ASCII row is a Unicode minus sign, split from "02:00" because the hex escape would
  // otherwise swallow the digits. Fractions are cut to milliseconds, not rounded, so .9999999
  // gives 999. Second 60 is accepted and counts as the next minute: 55 seconds after :05, hence
  // 55000.
  const Case cases[] = {
      {"2025-01-02T03:04:05Z", kInstant},
      {"2025-01-02t03:04:05z", kInstant},
      {"2025-01-02 03:04:05Z", kInstant},
      {"2025-01-02T05:04:05+02:00", kInstant},
      {"2025-01-02T01:04:05-02:00", kInstant},
      {"2025-01-02T01:04:05\xE2\x88\x92"
       "02:00",
       kInstant},
      {"2025-01-02T03:04:05.5Z", kInstant + 500},
      {"2025-01-02T03:04:05.123Z", kInstant + 123},
      {"2025-01-02T03:04:05.9999999Z", kInstant + 999},
      {"2025-01-02T03:04:60Z", kInstant + 55000},
      {"1970-01-01T00:00:00Z", 0},
      {"1969-12-31T23:59:59Z", -1000},
      {"2024-02-29T00:00:00Z", 1709164800000},
  };
  for (const auto& c : cases) {
    auto r = parse_rfc3339_millis(c.text);
    // Must stop here on failure, since the next line dereferences the result.
    ASSERT_TRUE(r.has_value()) << c.text << ": " << r.error();
    EXPECT_EQ(*r, c.millis) << c.text;
  }
}

TEST(Rfc3339Test, FailureReasons) {
  struct Case {
    std::string text;
    std::string reason;
  };
  // A field with the right digit count but an impossible value is a range error, including a day
  // the month lacks: 2025-02-29 fails here while 2024-02-29 passes above. Text that stops early is
  // premature, and that covers a missing offset, which is not taken as UTC. A wrong character
  // where a digit or separator is due is invalid, so a two-digit year fails at its dash. Anything
  // after a complete timestamp, even one space, is trailing input.
  const Case cases[] = {
      {"2025-13-02T03:04:05Z", "input is out of range"},
      {"2025-01-32T03:04:05Z", "input is out of range"},
      {"2025-02-29T03:04:05Z", "input is out of range"},
      {"2025-01-02T24:04:05Z", "input is out of range"},
      {"2025-01-02T03:60:05Z", "input is out of range"},
      {"2025-01-02T03:04:61Z", "input is out of range"},
      {"2025-01-02T03:04:05+24:00", "input is out of range"},
      {"2025-01-02T03:04:05", "premature end of input"},
      {"2025-01-02T03:04", "premature end of input"},
      {"2025-01-02T03:04:05.", "premature end of input"},
      {"2025-01-02T03:04:05+02", "premature end of input"},
      {"", "premature end of input"},
      {"2025-01-02X03:04:05Z", "input contains invalid characters"},
      {"25-01-02T03:04:05Z", "input contains invalid characters"},
      {"2025-01-02T03:04:05.Z", "input contains invalid characters"},
      {"2025-01-02T03:04:05UTC", "input contains invalid characters"},
      {"2025-01-02T03:04:05Zjunk", "trailing input"},
      {"2025-01-02T03:04:05+02:00 ", "trailing input"},
  };
  for (const auto& c : cases) {
    auto r = parse_rfc3339_millis(c.text);
    ASSERT_FALSE(r.has_value()) << c.text;
    EXPECT_EQ(r.error(), c.reason) << c.text;
  }
}

// The quote stands where the offset should begin, which makes the reason invalid characters rather
// than premature end. In the message the quote, backslash and newline of the input appear escaped,
// so the text stays on one line.
TEST(ResponseTest, NotAfterFailureQuotesTheText) {
  auto r = parse_not_after("2025-01-02T03:04:05\"\\\n");
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(display_auth_error(r.error()),
            "received an unexpected response shape from xbox live: invalid timestamp "
            "\"2025-01-02T03:04:05\\\"\\\\\\n\": input contains invalid characters");
}

// Claims are spliced in as raw JSON and not_after goes between quotes unescaped, so callers must
// pass text that is valid in those places. IssueInstant is an extra member that decoding has to
// tolerate.
std::string token_body(std::string_view claims, std::string_view not_after = "2025-01-02T03:04:05Z") {
  return R"({"IssueInstant":"x","NotAfter":")" + std::string(not_after) + R"(","Token":"tok","DisplayClaims":)" +
         std::string(claims) + "}";
}

TEST(ResponseTest, ClaimReaders) {
  using Reader = AuthResult<XblToken> (*)(XblTokenResponse);
  struct Case {
    const char* name;
    Reader reader;
    std::string claims;
    std::string not_after;
    std::string expect;  // the claim, or the error text
  };
  const std::string shape = "received an unexpected response shape from xbox live: ";
  // With two xui entries the first supplies the claim. An empty list, a null and an absent member
  // all give the same missing-claim error. The row with both faults shows the order of checks: the
  // claim is looked up before the timestamp is parsed, so "never" goes unreported there.
  const Case cases[] = {
      {"user", user_token_from_response, R"({"xui":[{"uhs":"h1"},{"uhs":"h2"}]})", "2025-01-02T03:04:05Z", "h1"},
      {"user empty", user_token_from_response, R"({"xui":[]})", "2025-01-02T03:04:05Z",
       shape + "missing xui[0].uhs claim"},
      {"user null", user_token_from_response, R"({"xui":null})", "2025-01-02T03:04:05Z",
       shape + "missing xui[0].uhs claim"},
      {"user absent", user_token_from_response, R"({"xti":{"tid":"t"}})", "2025-01-02T03:04:05Z",
       shape + "missing xui[0].uhs claim"},
      {"user absent, bad time", user_token_from_response, R"({})", "never", shape + "missing xui[0].uhs claim"},
      {"title", title_token_from_response, R"({"xti":{"tid":"1234"},"xui":[{"uhs":"h"}]})", "2025-01-02T03:04:05Z",
       "1234"},
      {"title absent", title_token_from_response, R"({"xui":[{"uhs":"h"}]})", "2025-01-02T03:04:05Z",
       shape + "missing xti.tid claim"},
      {"device", device_token_from_response, R"({"xdi":{"did":"D1","dcs":"0"}})", "2025-01-02T03:04:05Z", "D1"},
      {"device null", device_token_from_response, R"({"xdi":null})", "2025-01-02T03:04:05Z",
       shape + "missing xdi.did claim"},
      {"device bad time", device_token_from_response, R"({"xdi":{"did":"D1"}})", "2025-01-02T03:04:05",
       shape + "invalid timestamp \"2025-01-02T03:04:05\": premature end of input"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Decoding must succeed even for the rows that expect an error: NotAfter is still plain text
    // at this stage, and only the reader parses it.
    auto decoded = decode_token_response(parse(token_body(c.claims, c.not_after)));
    ASSERT_TRUE(decoded.has_value()) << platform::error_string(decoded.error());
    auto token = c.reader(std::move(*decoded));
    // One expect column serves both outcomes. A row that gets a token where an error was due still
    // fails, because the claim cannot equal the error text.
    if (token) {
      EXPECT_EQ(token->claim, c.expect);
      EXPECT_EQ(token->token, "tok");
      EXPECT_EQ(token->expires_at, kInstant);
    } else {
      EXPECT_EQ(display_auth_error(token.error()), c.expect);
    }
  }
}

TEST(ResponseTest, DecodingErrors) {
  struct Case {
    std::string body;
    std::string error;
  };
  // Member names are case-sensitive, so "token" is passed over as unknown and Token is reported
  // missing. NotAfter holds "n" throughout, which is no timestamp, yet the errors are about shape
  // alone.
  const Case cases[] = {
      {R"({"NotAfter":"n","Token":"t"})", "missing field `DisplayClaims`"},
      {R"({"NotAfter":"n","token":"t","DisplayClaims":{}})", "missing field `Token`"},
      {R"({"NotAfter":"n","Token":"t","DisplayClaims":{"xui":[{"uh":"x"}]}})", "missing field `uhs`"},
      {R"({"NotAfter":"n","Token":7,"DisplayClaims":{}})", "invalid type: integer `7`, expected a string"},
      {R"({"NotAfter":"n","Token":"t","DisplayClaims":{"xui":{"uhs":"h"}}})", "invalid type: map, expected a sequence"},
      {R"(["n","t"])", "invalid length 2, expected struct XblTokenResponse with 3 elements"},
      {R"("text")", "invalid type: string \"text\", expected struct XblTokenResponse"},
  };
  for (const auto& c : cases) {
    auto r = decode_token_response(parse(c.body));
    ASSERT_FALSE(r.has_value()) << c.body;
    EXPECT_EQ(platform::error_string(r.error()), c.error) << c.body;
  }
}

TEST(ResponseTest, ArrayFormsAndLaterDuplicateWins) {
  // Structs may also arrive as arrays, with fields matched by position. Here NotAfter and Token
  // come first, then the claims in the order xdi, xti, xui: null leaves xdi empty, ["1"] fills
  // tid, and [["h"]] is a list of one entry whose uhs is "h".
  auto r = decode_token_response(parse(R"(["2025-01-02T03:04:05Z","t",[null,["1"],[["h"]]]])"));
  ASSERT_TRUE(r.has_value()) << platform::error_string(r.error());
  EXPECT_FALSE(r->display_claims.xdi.has_value());
  EXPECT_EQ(r->display_claims.xti->tid, "1");
  EXPECT_EQ(r->display_claims.xui->at(0).uhs, "h");

  auto dup = json::parse(R"({"NotAfter":"a","Token":"first","Token":"second","DisplayClaims":{}})",
                         json::ReadOptions{});
  ASSERT_TRUE(dup.has_value());
  auto d = decode_token_response(*dup);
  ASSERT_TRUE(d.has_value()) << platform::error_string(d.error());
  EXPECT_EQ(d->token, "second");
}

// Each nested token is a full token body, so the same claim readers work on the members of the
// decoded struct. The user body doubles as the authorization token, which is why
// user_token_from_response reads "uh" from it.
TEST(ResponseTest, SisuResponse) {
  const std::string user = token_body(R"({"xui":[{"uhs":"uh"}]})");
  const std::string title = token_body(R"({"xti":{"tid":"99"}})");
  auto full = decode_sisu_response(parse(R"({"DeviceToken":"d","UserToken":)" + user + R"(,"TitleToken":)" + title +
                                         R"(,"AuthorizationToken":)" + user + "}"));
  ASSERT_TRUE(full.has_value()) << platform::error_string(full.error());
  EXPECT_EQ(title_token_from_response(full->title_token)->claim, "99");
  EXPECT_EQ(user_token_from_response(full->authorization_token)->claim, "uh");

  auto missing = decode_sisu_response(parse(R"({"UserToken":)" + user + R"(,"AuthorizationToken":)" + user + "}"));
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(platform::error_string(missing.error()), "missing field `TitleToken`");
}

// The second initializer comes out before the first: {"T", "C"} gives x=C;T. Reordering the
// struct's string fields would show up here.
TEST(ResponseTest, AuthorizationValue) { EXPECT_EQ(xbl_authorization_value({"T", "C", 0}), "XBL3.0 x=C;T"); }

}  // namespace
}  // namespace pellam::xbl
