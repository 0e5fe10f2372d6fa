/*
 * Pins the user-visible text of authentication errors and what survives their conversion to a
 * platform error. Each factory fills an AuthError, and display_auth_error turns it into one line,
 * with status_text supplying the HTTP reason. to_error then carries both that line and the
 * original record, so callers can still branch on the kind.
 */
#include "pellam/msa/auth_error.hpp"

#include <gtest/gtest.h>

namespace pellam {
namespace {

TEST(AuthErrorTest, DisplayTexts) {
  struct Case {
    AuthError error;
    std::string text;
  };
  // Xbox codes are printed in lower-case hex, padded to eight digits but never cut: 2148916233
  // gives 0x8015dc09, 5 gives 0x00000005, and 0x123456789 keeps its nine digits. A nested platform
  // error is joined to its cause with a colon.
  const Case cases[] = {
      {AuthError::http(platform::Error("connection refused", platform::Error("inner"))),
       "http request failed: connection refused: inner"},
      {AuthError::json(platform::Error("EOF while parsing a value at line 1 column 0")),
       "failed to parse response body: EOF while parsing a value at line 1 column 0"},
      {AuthError::microsoft_account(400, "invalid_grant", "The refresh token has expired."),
       "microsoft account error (400 Bad Request): invalid_grant: The refresh token has expired."},
      {AuthError::xbox_live(401, 2148916233u, "N", "M"), "xbox live error 0x8015dc09 (N): M"},
      {AuthError::xbox_live(200, 5, "XERR_0x00000005", "An unknown error occurred"),
       "xbox live error 0x00000005 (XERR_0x00000005): An unknown error occurred"},
      {AuthError::xbox_live(200, 0x123456789ull, "X", "Y"), "xbox live error 0x123456789 (X): Y"},
      {AuthError::minecraft_services(401, "UNAUTHORIZED", "Invalid token"),
       "minecraft services error (401 Unauthorized): UNAUTHORIZED: Invalid token"},
      {AuthError::minecraft_services(599, "E", "M"), "minecraft services error (599 <unknown status code>): E: M"},
      {AuthError::no_profile("https://game.example"),
       "this account has no Minecraft profile; the user must complete Minecraft setup at https://game.example"},
      {AuthError::unexpected_response("xbox live", "status 400 Bad Request"),
       "received an unexpected response shape from xbox live: status 400 Bad Request"},
      {AuthError::message("no msa token stored; the user must sign in again"),
       "no msa token stored; the user must sign in again"},
  };
  for (const auto& c : cases) EXPECT_EQ(display_auth_error(c.error), c.text);
}

TEST(AuthErrorTest, StatusText) {
  EXPECT_EQ(status_text(403), "403 Forbidden");
  EXPECT_EQ(status_text(418), "418 I'm a teapot");
  // A status without a known reason still keeps its number, so the text stays useful.
  EXPECT_EQ(status_text(599), "599 <unknown status code>");
}

TEST(AuthErrorTest, ToErrorKeepsTextAndKind) {
  auto e = to_error(AuthError::xbox_live(403, 0x8015DC0B, "XO_E_ACCOUNT_COUNTRY_NOT_AUTHORIZED", "msg"));
  EXPECT_EQ(e.message(), "xbox live error 0x8015dc0b (XO_E_ACCOUNT_COUNTRY_NOT_AUTHORIZED): msg");
  // The typed detail must be found before it is read; ASSERT stops the test here on null, where
  // EXPECT would go on to dereference it.
  const auto* detail = e.detail<AuthError>();
  ASSERT_NE(detail, nullptr);
  EXPECT_EQ(detail->kind, AuthErrorKind::XboxLive);
  EXPECT_EQ(detail->status, 403);
}

}  // namespace
}  // namespace pellam
