// The two signed Xbox Live requests (device authentication and SISU
// authorization): their bodies, the requests themselves, and how every Xbox
// Live answer is read.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "pellam/msa/auth_error.hpp"
#include "pellam/xbl/response.hpp"
#include "pellam/xbl/xerr.hpp"
#include "platform/error/error.hpp"
#include "platform/http/message.hpp"
#include "platform/json/value.hpp"

namespace pellam::xbl {

inline constexpr std::string_view kDeviceAuthenticatePath = "/device/authenticate";
inline constexpr std::string_view kAuthorizePath = "/authorize";

// The device authentication body, compact with sorted keys: Properties
// (AuthMethod "ProofOfPossession", DeviceType, Id "{" + device_id + "}",
// ProofKey), RelyingParty, TokenType "JWT". `device_id` is the 36-character
// lower-case UUID.
std::string device_authenticate_body(std::string_view device_type, std::string_view device_id,
                                     const platform::json::Value& proof_key, std::string_view relying_party);

// The SISU authorization body, compact with sorted keys: AccessToken "t=" +
// the Microsoft access token, AppId, DeviceToken, ProofKey, RelyingParty,
// Sandbox "RETAIL", UseModernGamertag true.
std::string sisu_authorize_body(std::string_view msa_access_token, std::string_view client_id,
                                std::string_view device_token, const platform::json::Value& proof_key,
                                std::string_view relying_party);

// POST `body` to `base` + `path` with its "Signature" header and a
// 30-second time-out; the device request also carries
// "x-xbl-contract-version: 1".
platform::http::Request device_authenticate_request(std::string_view base, std::string body, std::string signature);
platform::http::Request sisu_authorize_request(std::string_view base, std::string body, std::string signature);

// Reads an Xbox Live answer: a send failure is Http; an "X-Err" code, then
// a non-negative integer "XErr" member, is XboxLive; a body that is not JSON
// is Json; a status outside 2xx is UnexpectedResponse "status NNN Reason".
// A 2xx answer gives its parsed body.
AuthResult<platform::json::Value> read_xbl_answer(const platform::Result<platform::http::Response>& answer,
                                                  const XerrPages& pages);

// The records of the two answers; a decoding failure is Json.
AuthResult<XblTokenResponse> token_answer(const platform::json::Value& body);
AuthResult<SisuResponse> sisu_answer(const platform::json::Value& body);

}  // namespace pellam::xbl
