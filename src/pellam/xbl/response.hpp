// Xbox Live token answers: the records their JSON bodies decode into, and
// the readers that turn one answer into a token with its holder's claim and
// its expiry.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "pellam/msa/auth_error.hpp"
#include "platform/error/error.hpp"
#include "platform/json/value.hpp"

namespace pellam::xbl {

struct UserClaim {
  std::string uhs;  // user hash
};

struct TitleClaim {
  std::string tid;  // title id
};

struct DeviceClaim {
  std::string did;  // device id
};

struct DisplayClaims {
  std::optional<DeviceClaim> xdi;
  std::optional<TitleClaim> xti;
  std::optional<std::vector<UserClaim>> xui;
};

struct XblTokenResponse {
  std::string not_after;  // "NotAfter", RFC 3339
  std::string token;      // "Token"
  DisplayClaims display_claims;
};

struct SisuResponse {
  XblTokenResponse user_token;
  XblTokenResponse title_token;
  XblTokenResponse authorization_token;
};

// A token, the claim that names its holder (user hash, title id or device
// id) and its expiry in milliseconds since the Unix epoch.
struct XblToken {
  std::string token;
  std::string claim;
  std::int64_t expires_at = 0;

  friend bool operator==(const XblToken&, const XblToken&) = default;
};

// Decoding from a parsed body; errors are the JSON decoder's messages.
platform::Result<XblTokenResponse> decode_token_response(const platform::json::Value& body);
platform::Result<SisuResponse> decode_sisu_response(const platform::json::Value& body);

// The claim readers: the first xui entry's uhs, xti's tid, xdi's did. The
// claim is looked for before NotAfter is read.
AuthResult<XblToken> user_token_from_response(XblTokenResponse response);
AuthResult<XblToken> title_token_from_response(XblTokenResponse response);
AuthResult<XblToken> device_token_from_response(XblTokenResponse response);

// NotAfter in milliseconds, or the unexpected-shape error naming the text
// and the reason it does not parse.
AuthResult<std::int64_t> parse_not_after(std::string_view text);

// The Authorization value of the game-services login: "XBL3.0 x=" + claim +
// ";" + token.
std::string xbl_authorization_value(const XblToken& token);

}  // namespace pellam::xbl
