/*
 * Talks to the game services: one call trades the Xbox authorization for a game token, the other
 * reads the player's profile with that token. Each coroutine only builds a request, sends it and
 * hands the outcome to a read_ function, so the judging of answers needs no network. Those
 * functions sort failures into transport errors, error statuses and bodies that do not decode.
 * services_token_from then gives the login answer an absolute expiry that a cache can test.
 */
#include "pellam/java/services.hpp"

#include <chrono>

#include "platform/json/json.hpp"

using pellam::java::LauncherLoginResponse;
using pellam::java::ProfileResponse;

// None of these fields is marked defaulted, and the same holds for the profile below.
template <>
struct platform::json::Record<LauncherLoginResponse> {
  static constexpr std::string_view name = "LauncherLoginResponse";
  static constexpr auto fields = std::tuple{
      platform::json::field("expires_in", &LauncherLoginResponse::expires_in),
      platform::json::field("token_type", &LauncherLoginResponse::token_type),
      platform::json::field("access_token", &LauncherLoginResponse::access_token),
  };
};

template <>
struct platform::json::Record<ProfileResponse> {
  static constexpr std::string_view name = "ProfileResponse";
  static constexpr auto fields = std::tuple{
      platform::json::field("id", &ProfileResponse::id),
      platform::json::field("name", &ProfileResponse::name),
  };
};

namespace pellam::java {
namespace {

namespace json = platform::json;

constexpr auto kTimeout = std::chrono::seconds(30);
constexpr std::string_view kSource = "minecraft services";

// Null both when the key is missing and when its value is not a string. The pointer refers into v,
// so v must outlive its use.
const std::string* string_member(const json::Value& v, std::string_view key) {
  const json::Value* m = v.find(key);
  return m ? m->if_string() : nullptr;
}

bool is_2xx(int status) { return status >= 200 && status <= 299; }

}  // namespace

platform::Result<LauncherLoginResponse> decode_launcher_login(std::string_view body) {
  return json::decode<LauncherLoginResponse>(body);
}

platform::Result<ProfileResponse> decode_profile(std::string_view body) { return json::decode<ProfileResponse>(body); }

// The platform text is fixed; only xtoken varies, and it is built from the authorization part of
// the tokens alone.
std::string launcher_login_body(const xbl::SisuTokens& tokens) {
  json::Object body{
      {"platform", "PC_LAUNCHER"},
      {"xtoken", xbl::xbl_authorization_value(tokens.authorization)},
  };
  return json::write(json::Value(std::move(body)));
}

AuthError read_services_error(std::uint16_t status, std::string_view body) {
  auto parsed = json::parse(body);
  // A body that is not JSON becomes a default value instead of an error, so the lookups below find
  // no text and the status decides the message. The value is kept in a local because error and
  // message point into it.
  json::Value value = parsed ? std::move(*parsed) : json::Value();
  const std::string* error = string_member(value, "error");
  const std::string* message = string_member(value, "errorMessage");
  // The fullest description wins. A body with both members gives a services error, one with
  // errorMessage alone gives that text, and one with error alone falls through to the status, as
  // an HTML page sent with a 503 does.
  if (error && message) return AuthError::minecraft_services(status, *error, *message);
  if (message) return AuthError::unexpected_response(std::string(kSource), *message);
  return AuthError::unexpected_response(std::string(kSource), "status " + status_text(status));
}

// The checks run from the outside in: no answer at all, then a status outside 200 to 299, then a
// body that does not decode. Only a 2xx body reaches the decoder, so an error page is not reported
// as a JSON fault.
AuthResult<LauncherLoginResponse> read_login_answer(const platform::Result<platform::http::Response>& answer) {
  if (!answer) return auth_fail(AuthError::http(answer.error()));
  if (!is_2xx(answer->status))
    return auth_fail(read_services_error(static_cast<std::uint16_t>(answer->status), answer->body));
  auto decoded = decode_launcher_login(answer->body);
  if (!decoded) return auth_fail(AuthError::json(decoded.error()));
  return std::move(*decoded);
}

AuthResult<ProfileResponse> read_profile_answer(const platform::Result<platform::http::Response>& answer,
                                                std::string_view game_website) {
  if (!answer) return auth_fail(AuthError::http(answer.error()));
  // Has to precede the general status check, which would also catch 404 and report it as an
  // ordinary services error instead of an account without a profile.
  if (answer->status == 404) return auth_fail(AuthError::no_profile(std::string(game_website)));
  if (!is_2xx(answer->status))
    return auth_fail(read_services_error(static_cast<std::uint16_t>(answer->status), answer->body));
  auto decoded = decode_profile(answer->body);
  if (!decoded) return auth_fail(AuthError::json(decoded.error()));
  return std::move(*decoded);
}

// The two times differ in unit: now_ms is in milliseconds, expires_in in seconds. The result holds
// a point in time, not a duration, so now_ms should be read close to the answer's arrival.
Expirable<ServicesToken> services_token_from(LauncherLoginResponse login, std::int64_t now_ms) {
  return {ServicesToken{std::move(login.token_type), std::move(login.access_token)},
          expiry_after_seconds(now_ms, login.expires_in)};
}

// Client, base and tokens are taken by value, so the coroutine's frame owns them while the request
// is under way.
platform::runtime::Task<AuthResult<LauncherLoginResponse>> launcher_login(platform::http::Client client,
                                                                          std::string base, xbl::SisuTokens tokens) {
  auto request = platform::http::Request::post(base + "/launcher/login",
                                               platform::http::Body::json(launcher_login_body(tokens)));
  request.total_timeout = kTimeout;
  auto answer = co_await client.send(std::move(request));
  co_return read_login_answer(answer);
}

platform::runtime::Task<AuthResult<ProfileResponse>> fetch_profile(platform::http::Client client, std::string base,
                                                                   ServicesToken token, std::string game_website) {
  auto request = platform::http::Request::get(base + "/minecraft/profile");
  // The scheme comes from the login answer and is not fixed here: a token_type of Bearer gives
  // "Bearer", a space and the token.
  request.headers.set("Authorization", token.token_type + " " + token.access_token);
  request.total_timeout = kTimeout;
  auto answer = co_await client.send(std::move(request));
  co_return read_profile_answer(answer, game_website);
}

}  // namespace pellam::java
