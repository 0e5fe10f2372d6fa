/*
 * Builds the JSON bodies and POST requests of the two signed calls and sorts their answers into a
 * parsed body or an error. A body is made first as a finished string, and the request builders
 * then take that string together with its signature. On the way back, read_xbl_answer decides
 * whether the call succeeded, and token_answer or sisu_answer decodes the JSON it yields.
 */
#include "pellam/xbl/request.hpp"

#include <chrono>

#include "platform/json/json.hpp"

namespace pellam::xbl {
namespace {

namespace json = platform::json;

constexpr auto kTimeout = std::chrono::seconds(30);

// Sorting the keys and leaving out whitespace gives one fixed text for a given set of members,
// whatever order they are listed in.
std::string sorted_compact(json::Value v) { return json::write(v, {json::Style::compact, /*sort_keys=*/true}); }

// The body must be the very string the signature was made for; serialising the JSON again here
// could change its bytes. Base and path are joined as they are, so base must not end in a slash.
platform::http::Request signed_post(std::string_view base, std::string_view path, std::string body,
                                    std::string signature) {
  platform::http::Request request;
  request.method = "POST";
  request.url = std::string(base) + std::string(path);
  request.headers.set("Signature", std::move(signature));
  // Sent as application/json; these octets are exactly the signed ones.
  request.body = platform::http::Body::json(std::move(body));
  request.total_timeout = kTimeout;
  return request;
}

}  // namespace

std::string device_authenticate_body(std::string_view device_type, std::string_view device_id,
                                     const json::Value& proof_key, std::string_view relying_party) {
  json::Object properties{
      {"AuthMethod", "ProofOfPossession"},
      {"DeviceType", device_type},
      {"Id", "{" + std::string(device_id) + "}"},
      {"ProofKey", proof_key},
  };
  json::Object body{
      {"Properties", std::move(properties)},
      {"RelyingParty", relying_party},
      {"TokenType", "JWT"},
  };
  return sorted_compact(std::move(body));
}

std::string sisu_authorize_body(std::string_view msa_access_token, std::string_view client_id,
                                std::string_view device_token, const json::Value& proof_key,
                                std::string_view relying_party) {
  json::Object body{
      {"AccessToken", "t=" + std::string(msa_access_token)},
      {"AppId", client_id},
      {"DeviceToken", device_token},
      {"ProofKey", proof_key},
      {"RelyingParty", relying_party},
      {"Sandbox", "RETAIL"},
      {"UseModernGamertag", true},
  };
  return sorted_compact(std::move(body));
}

platform::http::Request device_authenticate_request(std::string_view base, std::string body, std::string signature) {
  auto request = signed_post(base, kDeviceAuthenticatePath, std::move(body), std::move(signature));
  request.headers.set("x-xbl-contract-version", "1");
  return request;
}

platform::http::Request sisu_authorize_request(std::string_view base, std::string body, std::string signature) {
  return signed_post(base, kAuthorizePath, std::move(body), std::move(signature));
}

// The order of the checks decides which error the caller sees. An X-Err header is looked at before
// the body is parsed, so its code is reported even when the body is empty or not JSON, and also on
// a 2xx status.
AuthResult<json::Value> read_xbl_answer(const platform::Result<platform::http::Response>& answer,
                                        const XerrPages& pages) {
  if (!answer) return auth_fail(AuthError::http(answer.error()));
  const auto status = static_cast<std::uint16_t>(answer->status);
  if (auto code = parse_xerr_header(answer->headers)) return auth_fail(xerr_description(status, *code, pages));

  auto body = json::parse(answer->body);
  // This comes before the status test, so a 502 with an HTML page and no X-Err header ends as a
  // JSON error, not as an unexpected status.
  if (!body) return auth_fail(AuthError::json(body.error()));
  // Only a non-negative JSON integer counts; the reader holds those unsigned.
  if (const json::Value* xerr = body->find("XErr"); xerr && xerr->kind() == json::Value::Kind::u64)
    return auth_fail(xerr_description(status, *xerr->as_u64(), pages));
  // An XErr member that is a string or a negative number does not count as a code and falls
  // through to here, where the status alone decides.
  if (answer->status >= 200 && answer->status <= 299) return std::move(*body);
  return auth_fail(AuthError::unexpected_response("xbox live", "status " + status_text(status)));
}

AuthResult<XblTokenResponse> token_answer(const json::Value& body) {
  auto r = decode_token_response(body);
  if (!r) return auth_fail(AuthError::json(r.error()));
  return std::move(*r);
}

AuthResult<SisuResponse> sisu_answer(const json::Value& body) {
  auto r = decode_sisu_response(body);
  if (!r) return auth_fail(AuthError::json(r.error()));
  return std::move(*r);
}

}  // namespace pellam::xbl
