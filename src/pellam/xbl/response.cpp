/*
 * Maps the token answers from JSON to records and turns a record into an XblToken. Decoding and
 * reading are separate steps: the decode functions check the JSON shape through the Record tables,
 * and the claim readers then pick the one claim their kind of token needs. The three readers meet
 * in finish, which rejects a missing claim, converts the expiry and assembles the token.
 */
#include "pellam/xbl/response.hpp"

#include "pellam/xbl/rfc3339.hpp"
#include "platform/json/codec.hpp"

using pellam::xbl::DeviceClaim;
using pellam::xbl::DisplayClaims;
using pellam::xbl::SisuResponse;
using pellam::xbl::TitleClaim;
using pellam::xbl::UserClaim;
using pellam::xbl::XblTokenResponse;
using platform::json::field;

template <>
struct platform::json::Record<UserClaim> {
  static constexpr std::string_view name = "UserClaim";
  static constexpr auto fields = std::tuple{field("uhs", &UserClaim::uhs)};
};

template <>
struct platform::json::Record<TitleClaim> {
  static constexpr std::string_view name = "TitleClaim";
  static constexpr auto fields = std::tuple{field("tid", &TitleClaim::tid)};
};

template <>
struct platform::json::Record<DeviceClaim> {
  static constexpr std::string_view name = "DeviceClaim";
  static constexpr auto fields = std::tuple{field("did", &DeviceClaim::did)};
};

// The groups are optional because one record serves user, title and device answers. A group that
// is absent does not fail the decoding; the reader that needs it reports the gap.
template <>
struct platform::json::Record<DisplayClaims> {
  static constexpr std::string_view name = "DisplayClaims";
  static constexpr auto fields = std::tuple{
      field("xdi", &DisplayClaims::xdi).optional(),
      field("xti", &DisplayClaims::xti).optional(),
      field("xui", &DisplayClaims::xui).optional(),
  };
};

template <>
struct platform::json::Record<XblTokenResponse> {
  static constexpr std::string_view name = "XblTokenResponse";
  static constexpr auto fields = std::tuple{
      field("NotAfter", &XblTokenResponse::not_after),
      field("Token", &XblTokenResponse::token),
      field("DisplayClaims", &XblTokenResponse::display_claims),
  };
};

template <>
struct platform::json::Record<SisuResponse> {
  static constexpr std::string_view name = "SisuResponse";
  static constexpr auto fields = std::tuple{
      field("UserToken", &SisuResponse::user_token),
      field("TitleToken", &SisuResponse::title_token),
      field("AuthorizationToken", &SisuResponse::authorization_token),
  };
};

namespace pellam::xbl {
namespace {

constexpr std::string_view kXboxLive = "xbox live";

// Shared end of the three readers. It moves the token text out of response, which is spent
// afterwards. The claim is tested first, so an answer lacking both a claim and a valid expiry is
// reported for the claim.
AuthResult<XblToken> finish(XblTokenResponse& response, std::optional<std::string> claim, std::string_view missing) {
  if (!claim) return auth_fail(AuthError::unexpected_response(std::string(kXboxLive), std::string(missing)));
  auto expires_at = parse_not_after(response.not_after);
  if (!expires_at) return std::unexpected(std::move(expires_at).error());
  return XblToken{std::move(response.token), std::move(*claim), *expires_at};
}

}  // namespace

platform::Result<XblTokenResponse> decode_token_response(const platform::json::Value& body) {
  return platform::json::decode_value<XblTokenResponse>(body);
}

platform::Result<SisuResponse> decode_sisu_response(const platform::json::Value& body) {
  return platform::json::decode_value<SisuResponse>(body);
}

AuthResult<XblToken> user_token_from_response(XblTokenResponse response) {
  std::optional<std::string> claim;
  auto& xui = response.display_claims.xui;
  // An empty xui array is treated like a missing one, since front() on an empty vector is
  // undefined. Entries after the first are ignored. A uhs that is present but empty still counts
  // as a claim.
  if (xui && !xui->empty()) claim = std::move(xui->front().uhs);
  return finish(response, std::move(claim), "missing xui[0].uhs claim");
}

AuthResult<XblToken> title_token_from_response(XblTokenResponse response) {
  std::optional<std::string> claim;
  // Only the presence of the group is tested here, so an empty tid is passed on as the claim.
  if (auto& xti = response.display_claims.xti) claim = std::move(xti->tid);
  return finish(response, std::move(claim), "missing xti.tid claim");
}

AuthResult<XblToken> device_token_from_response(XblTokenResponse response) {
  std::optional<std::string> claim;
  if (auto& xdi = response.display_claims.xdi) claim = std::move(xdi->did);
  return finish(response, std::move(claim), "missing xdi.did claim");
}

AuthResult<std::int64_t> parse_not_after(std::string_view text) {
  auto millis = parse_rfc3339_millis(text);
  if (millis) return *millis;
  // The detail carries both the offending text and the parser's reason: for the text 2024 the
  // reason is "premature end of input", because the dash after the year is missing.
  std::string detail = "invalid timestamp ";
  platform::json::append_quoted(detail, text);
  detail += ": ";
  detail += millis.error();
  return auth_fail(AuthError::unexpected_response(std::string(kXboxLive), std::move(detail)));
}

// Claim "123" and token "abc" give "XBL3.0 x=123;abc"; both parts go in unescaped.
std::string xbl_authorization_value(const XblToken& token) { return "XBL3.0 x=" + token.claim + ";" + token.token; }

}  // namespace pellam::xbl
