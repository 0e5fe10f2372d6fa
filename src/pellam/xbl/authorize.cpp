/*
 * Gets the Xbox Live tokens for a Microsoft access token in two signed requests. get_xbl_token
 * first takes a device token from the cache shared through the context, requesting a new one if it
 * has expired, and then sends it with the access token in the SISU authorization. Both requests
 * follow the same order: fetch the clock offset, build the body, sign it, send it, judge the
 * answer. A failure at one step ends the chain and is returned as an AuthError.
 */
#include "pellam/xbl/authorize.hpp"

#include "pellam/msa/client_id.hpp"
#include "pellam/msa/time_rules.hpp"
#include "pellam/xbl/request.hpp"
#include "pellam/xbl/sign.hpp"

namespace pellam::xbl {
namespace {

AuthResult<XblToken> read_device_answer(const platform::Result<platform::http::Response>& answer,
                                        const XerrPages& pages) {
  auto body = read_xbl_answer(answer, pages);
  if (!body) return std::unexpected(std::move(body).error());
  auto record = token_answer(*body);
  if (!record) return std::unexpected(std::move(record).error());
  return device_token_from_response(std::move(*record));
}

// All three tokens must convert, otherwise the first failure is returned and none of them is
// handed out. The authorization token goes through the same conversion as the user token.
AuthResult<SisuTokens> read_sisu_answer(const platform::Result<platform::http::Response>& answer,
                                        const XerrPages& pages) {
  auto body = read_xbl_answer(answer, pages);
  if (!body) return std::unexpected(std::move(body).error());
  auto record = sisu_answer(*body);
  if (!record) return std::unexpected(std::move(record).error());
  auto user = user_token_from_response(std::move(record->user_token));
  if (!user) return std::unexpected(std::move(user).error());
  auto title = title_token_from_response(std::move(record->title_token));
  if (!title) return std::unexpected(std::move(title).error());
  auto authorization = user_token_from_response(std::move(record->authorization_token));
  if (!authorization) return std::unexpected(std::move(authorization).error());
  return SisuTokens{std::move(*user), std::move(*title), std::move(*authorization)};
}

AuthResult<platform::http::Request> sisu_request(const XblContext& ctx, const XblToken& device,
                                                 const std::string& msa_access_token, std::int64_t offset) {
  // Checked before anything is signed or sent, so a GUID-form id fails here with a text that names
  // the cause.
  if (msa::is_guid_client_id(ctx.client_id))
    return auth_fail(AuthError::message("XBL SISU authorization requires a title client id"));
  // The proof key in the body comes from the same signing key that signs the request below, so the
  // two must not be taken from different contexts.
  std::string body = sisu_authorize_body(msa_access_token, ctx.client_id, device.token, proof_key_jwk(ctx.signing_key),
                                         ctx.services.game_relying_party);
  // The signature is made over this exact body, so the text must not change between signing and
  // the move into the request.
  auto signature = sign_xbl_request(ctx.signing_key, offset, "POST", kAuthorizePath, std::nullopt, body);
  if (!signature) return auth_fail(AuthError::message(platform::error_string(signature.error())));
  return sisu_authorize_request(ctx.services.sisu, std::move(body), std::move(*signature));
}

AuthResult<platform::http::Request> device_request(const XblContext& ctx, std::int64_t offset) {
  std::string body = device_authenticate_body(ctx.device_type, ctx.device_id, proof_key_jwk(ctx.signing_key),
                                              ctx.services.xbox_relying_party);
  auto signature = sign_xbl_request(ctx.signing_key, offset, "POST", kDeviceAuthenticatePath, std::nullopt, body);
  // A signing failure keeps only its text, as a Message error, because no kind exists for it.
  if (!signature) return auth_fail(AuthError::message(platform::error_string(signature.error())));
  return device_authenticate_request(ctx.services.device_auth, std::move(body), std::move(*signature));
}

platform::runtime::Task<AuthResult<XblToken>> request_device_token(XblContext ctx) {
  // The offset goes into the signature, so it must be known before the request can be built.
  const std::int64_t offset = co_await ctx.clock.get(ctx.client, ctx.services.sign_in);
  auto request = device_request(ctx, offset);
  if (!request) co_return auth_fail(request.error());
  auto answer = co_await ctx.client.send(std::move(*request));
  co_return read_device_answer(answer, ctx.pages);
}

platform::runtime::Task<AuthResult<SisuTokens>> authorize(XblContext ctx, XblToken device,
                                                          std::string msa_access_token) {
  // Asked for again here because a cached device token means request_device_token did not run and
  // no offset was obtained on the way.
  const std::int64_t offset = co_await ctx.clock.get(ctx.client, ctx.services.sign_in);
  auto request = sisu_request(ctx, device, msa_access_token, offset);
  if (!request) co_return auth_fail(request.error());
  auto answer = co_await ctx.client.send(std::move(*request));
  co_return read_sisu_answer(answer, ctx.pages);
}

}  // namespace

platform::runtime::Task<AuthResult<SisuTokens>> get_xbl_token(XblContext ctx, std::string msa_access_token) {
  // Made before the co_await: GCC 12 does not reliably destroy temporaries
  // inside an awaited expression.
  Cache<XblToken>::Valid valid = [](const XblToken& t) { return unix_millis_or_zero() < t.expires_at; };
  // The expired token is ignored, since a device token is requested afresh and not renewed from
  // the old one. The capture is a copy of ctx, which leaves the original usable for the
  // authorization below.
  Cache<XblToken>::Refresh refresh = [ctx](std::optional<XblToken>) { return request_device_token(ctx); };
  auto device = co_await ctx.device_token.get_or_refresh(std::move(valid), std::move(refresh));
  // Without a device token the access token is not sent at all.
  if (!device) co_return auth_fail(device.error());
  // The cache returned a copy, so moving the device token out leaves the cached one intact for the
  // next call. ctx is moved only here, after its last use.
  auto authorized = co_await authorize(std::move(ctx), std::move(*device), std::move(msa_access_token));
  co_return authorized;
}

}  // namespace pellam::xbl
