// The Microsoft-account token, the refresh answer and the settings of the
// refresh grant.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "pellam/msa/time_rules.hpp"
#include "platform/error/error.hpp"
#include "platform/json/value.hpp"

namespace pellam::msa {

struct MsaToken {
  std::string access_token;
  std::optional<std::string> refresh_token;

  friend bool operator==(const MsaToken&, const MsaToken&) = default;
};

// A successful answer of the refresh grant.
struct TokenResponse {
  std::int64_t expires_in = 0;  // seconds
  std::string access_token;
  std::optional<std::string> refresh_token;
};

platform::Result<TokenResponse> decode_token_response(const platform::json::Value& body);

// The token of `response`, expiring `expires_in` seconds after `now_ms`
// (clamped to the 64-bit range rather than wrapping).
Expirable<MsaToken> expirable_new(TokenResponse response, std::int64_t now_ms);

enum class TokenEndpoint { Legacy = 0, Common = 1, Consumers = 2 };

// Base URLs (scheme and host, no trailing slash) of the two sign-in hosts.
struct SignInBases {
  std::string microsoft_account;   // legacy device-code and token endpoints
  std::string microsoft_identity;  // identity platform
};

std::string token_endpoint_url(TokenEndpoint endpoint, const SignInBases& bases);

struct AuthSettings {
  std::string client_id;
  std::string scope;
  std::optional<std::string> client_secret;
  TokenEndpoint token_endpoint = TokenEndpoint::Legacy;
};

// "service::" + the user-authentication host + "::MBI_SSL"; `user_auth_base`
// is that service's base URL.
std::string xbox_user_scope(std::string_view user_auth_base);

// The built-in client id, the Xbox Live user scope, no secret, Legacy.
AuthSettings default_xbl_settings(std::string_view user_auth_base);

}  // namespace pellam::msa
