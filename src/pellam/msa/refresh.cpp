/*
 * Renews the Microsoft account token and serves it from the cache. get_msa_token gives the cache a
 * validity test and a refresh function; when the test fails, the refresh goes through
 * refresh_current, which needs a stored refresh token, to refresh_msa_token, which sends the form.
 * read_refresh_answer then turns the reply into a token or an error, and the cache stores only a
 * token.
 */
#include "pellam/msa/refresh.hpp"

#include <chrono>

#include "platform/json/json.hpp"

namespace pellam::msa {
namespace {

constexpr auto kTimeout = std::chrono::seconds(30);

bool has_string(const platform::json::Value& v, std::string_view key) {
  const platform::json::Value* m = v.find(key);
  return m && m->is_string();
}

// The parameters are values because a coroutine outlives the call that starts it; references could
// dangle once it suspends.
platform::runtime::Task<AuthResult<Expirable<MsaToken>>> refresh_current(std::optional<Expirable<MsaToken>> current,
                                                                         platform::http::Client client,
                                                                         AuthSettings settings, SignInBases bases) {
  if (!current) co_return auth_fail(AuthError::message("no msa token stored; the user must sign in again"));
  if (!current->value.refresh_token)
    co_return auth_fail(AuthError::message("msa token has no refresh token; the user must sign in again"));
  std::string refresh_token = *current->value.refresh_token;
  auto refreshed = co_await refresh_msa_token(std::move(client), std::move(settings), std::move(bases),
                                              std::move(refresh_token));
  co_return refreshed;
}

}  // namespace

platform::http::FormFields refresh_form(const AuthSettings& settings, const std::string& refresh_token) {
  platform::http::FormFields fields{
      {"client_id", settings.client_id},
      {"scope", settings.scope},
      {"grant_type", "refresh_token"},
      {"refresh_token", refresh_token},
  };
  if (settings.client_secret) fields.emplace_back("client_secret", *settings.client_secret);
  return fields;
}

// The checks run from the outside in: transport, JSON syntax, the service's own error, record
// shape, clock. Text that is not JSON is reported as an Http error, while valid JSON of the wrong
// shape is a Json error.
AuthResult<Expirable<MsaToken>> read_refresh_answer(const platform::Result<platform::http::Response>& answer) {
  if (!answer) return auth_fail(AuthError::http(answer.error()));
  auto body = platform::json::parse(answer->body);
  if (!body) return auth_fail(AuthError::http(body.error().context("error decoding response body")));
  // Both members must be strings before they are dereferenced below. An answer with "error" alone
  // falls through to the decoder.
  if (has_string(*body, "error") && has_string(*body, "error_description"))
    return auth_fail(AuthError::microsoft_account(static_cast<std::uint16_t>(answer->status),
                                                  *body->find("error")->if_string(),
                                                  *body->find("error_description")->if_string()));
  auto decoded = decode_token_response(*body);
  if (!decoded) return auth_fail(AuthError::json(decoded.error()));
  // The clock is read after the answer has arrived, so the lifetime counts from receipt and not
  // from sending.
  auto now = now_millis();
  if (!now) return std::unexpected(std::move(now).error());
  return expirable_new(std::move(*decoded), *now);
}

platform::runtime::Task<AuthResult<Expirable<MsaToken>>> refresh_msa_token(platform::http::Client client,
                                                                           AuthSettings settings, SignInBases bases,
                                                                           std::string refresh_token) {
  // The form copies what it needs from settings and refresh_token, and both live in the coroutine
  // frame until the answer is judged.
  auto request = platform::http::Request::post(token_endpoint_url(settings.token_endpoint, bases),
                                               platform::http::Body::form(refresh_form(settings, refresh_token)));
  request.total_timeout = kTimeout;
  auto answer = co_await client.send(std::move(request));
  co_return read_refresh_answer(answer);
}

platform::runtime::Task<AuthResult<Expirable<MsaToken>>> get_msa_token(MsaCache cache, platform::http::Client client,
                                                                       AuthSettings settings, SignInBases bases) {
  // Both functions are made before the co_await: GCC 12 does not reliably
  // destroy temporaries inside an awaited expression.
  MsaCache::Valid valid = [](const Expirable<MsaToken>& t) {
    // A clock before the epoch gives no time to compare with, so the token counts as expired and a
    // refresh is tried.
    auto now = now_millis();
    return now && t.valid_at(*now);
  };
  // The captures are copies, and refresh_current receives copies of them in turn, so the running
  // refresh does not depend on this function object staying alive.
  MsaCache::Refresh refresh = [client, settings, bases](std::optional<Expirable<MsaToken>> current) {
    return refresh_current(std::move(current), client, settings, bases);
  };
  auto token = co_await cache.get_or_refresh(std::move(valid), std::move(refresh));
  co_return token;
}

}  // namespace pellam::msa
