/*
 * Decodes the answer of the refresh grant into an expiring token and supplies the settings and the
 * endpoint address that the grant is sent with.
 */
#include "pellam/msa/msa_token.hpp"

#include "pellam/msa/client_id.hpp"
#include "platform/json/codec.hpp"

using pellam::msa::TokenResponse;
using platform::json::field;

template <>
struct platform::json::Record<TokenResponse> {
  static constexpr std::string_view name = "TokenResponse";
  static constexpr auto fields = std::tuple{
      field("expires_in", &TokenResponse::expires_in),
      field("access_token", &TokenResponse::access_token),
      field("refresh_token", &TokenResponse::refresh_token).optional(),
  };
};

namespace pellam::msa {

platform::Result<TokenResponse> decode_token_response(const platform::json::Value& body) {
  return platform::json::decode_value<TokenResponse>(body);
}

Expirable<MsaToken> expirable_new(TokenResponse response, std::int64_t now_ms) {
  // The lifetime is in seconds and the clock in milliseconds: 3600 seconds from 1000000 give
  // 4600000. A zero or negative lifetime yields a token that is already expired at now_ms.
  return {MsaToken{std::move(response.access_token), std::move(response.refresh_token)},
          expiry_after_seconds(now_ms, response.expires_in)};
}

// The paths bring their own leading slash, so a base ending in one would produce a double slash.
std::string token_endpoint_url(TokenEndpoint endpoint, const SignInBases& bases) {
  switch (endpoint) {
    case TokenEndpoint::Legacy: return bases.microsoft_account + "/" + "oauth20_token.srf";
    case TokenEndpoint::Common: return bases.microsoft_identity + "/common/oauth2/" + "v2.0/token";
    case TokenEndpoint::Consumers: return bases.microsoft_identity + "/consumers/oauth2/" + "v2.0/token";
  }
  return bases.microsoft_account + "/oauth20_token.srf";
}

std::string xbox_user_scope(std::string_view user_auth_base) {
  std::string_view host = user_auth_base;
  if (auto at = host.find("://"); at != std::string_view::npos) host.remove_prefix(at + 3);
  if (auto slash = host.find('/'); slash != std::string_view::npos) host = host.substr(0, slash);
  return "service::" + std::string(host) + "::MBI_SSL";
}

AuthSettings default_xbl_settings(std::string_view user_auth_base) {
  return AuthSettings{std::string(kBuiltInClientId), xbox_user_scope(user_auth_base), std::nullopt,
                      TokenEndpoint::Legacy};
}

}  // namespace pellam::msa
