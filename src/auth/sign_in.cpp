/*
 * Signs a player in by device code or by a stored refresh token, and turns either into a session.
 * start_device_login obtains the code, which the caller hands to poll_token; that one asks the
 * token service again and again until it gets a token, an error or the deadline. refresh_login
 * skips the code and exchanges the refresh token. Both routes build an AuthManager and end in
 * session_from_manager, so they return the same kind of record.
 */
#include "auth/sign_in.hpp"

#include "app/http_clients.hpp"
#include "pellam/msa/client_id.hpp"
#include "pellam/msa/device_code.hpp"
#include "pellam/msa/time_rules.hpp"
#include "platform/http/body.hpp"
#include "platform/json/json.hpp"
#include "platform/text/utf8.hpp"

namespace tarnavel::auth {
namespace {

namespace json = platform::json;
using platform::runtime::Task;

// A client with no time-out of its own, carrying the endpoints' test hooks.
platform::http::Client new_client(const tarnavel::app::Endpoints& endpoints) {
  // If the configured client cannot be made, a default-constructed one takes its place, so callers
  // have no error to handle here.
  auto client = tarnavel::app::http_client_default(endpoints);
  return client ? std::move(*client) : platform::http::Client{};
}

// A failed request keeps its own error, a refused one carries the response body in its message,
// and an unreadable body wraps the decoder's error as the cause.
platform::Result<DeviceCode> read_device_code_answer(const platform::Result<platform::http::Response>& answer) {
  if (!answer) return std::unexpected(answer.error());
  if (!answer->ok()) return platform::fail("device code request failed: " + answer->body);
  auto live = pellam::msa::decode_live_device_code(answer->body);
  if (!live) return platform::fail(platform::Error("error decoding response body", live.error()));
  return pellam::msa::device_code_from_live(std::move(*live));
}

// One token answer: a token, "wait" (nullopt with `slow_down` set as the
// answer asked), or the error that ends the poll.
struct PollStep {
  std::optional<pellam::msa::LiveTokenResponse> token;
  bool slow_down = false;
};

// The HTTP status is not looked at, because OAuth token services report even
// "authorization_pending" with an error status; the body decides. The text is made valid UTF-8
// before it is parsed.
platform::Result<PollStep> read_token_answer(const platform::Result<platform::http::Response>& answer) {
  if (!answer) return std::unexpected(answer.error());
  auto value = json::parse(platform::text::to_valid_utf8(answer->body));
  if (!value) return std::unexpected(value.error());
  // The error field is checked before the token is decoded, since a pending answer holds no token.
  // Only the two waiting codes keep the poll going; any other code ends it, with the description
  // added when there is one.
  if (const json::Value* error = value->find("error"); error && error->is_string()) {
    const std::string& code = *error->if_string();
    if (code == "authorization_pending") return PollStep{};
    if (code == "slow_down") return PollStep{std::nullopt, true};
    const json::Value* description = value->find("error_description");
    if (description && description->is_string()) return platform::fail(code + ": " + *description->if_string());
    return platform::fail("token error: " + code);
  }
  auto token = pellam::msa::decode_live_token(*value);
  if (!token) return std::unexpected(token.error());
  return PollStep{std::move(*token), false};
}

}  // namespace

// The nested lists are filled by position, so their order has to follow the fields of the types
// they fill. The Microsoft account address serves three places: the sign-in, the Xbox part and the
// login page.
pellam::java::AuthServices auth_services(const tarnavel::app::Endpoints& e) {
  const auto& s = e.sign_in;
  return pellam::java::AuthServices{
      .sign_in = {s.microsoft_account, s.microsoft_identity},
      .xbox_user_auth = s.xbox_user_auth,
      .xbl = {s.xbox_device_auth, s.xbox_sisu, s.microsoft_account, s.xbox_relying_party,
              s.game_services_relying_party},
      .game_services = s.game_services,
      .pages = {s.family_settings_page, s.xbox_live_page, s.microsoft_account + "/login.srf"},
      .game_website = s.game_website,
  };
}

// Both the code request and the token polls take their scope from here, which keeps the two in
// agreement.
std::string device_flow_scope(const tarnavel::app::Endpoints& endpoints) {
  return pellam::msa::xbox_user_scope(endpoints.sign_in.xbox_user_auth);
}

Task<platform::Result<DeviceCode>> start_device_login(tarnavel::app::Endpoints endpoints) {
  platform::http::FormFields form{
      {"client_id", pellam::msa::device_flow_client_id()},
      {"scope", device_flow_scope(endpoints)},
      {"response_type", "device_code"},
  };
  auto client = new_client(endpoints);
  auto answer = co_await client.send(platform::http::Request::post(
      endpoints.sign_in.microsoft_account + "/oauth20_connect.srf", platform::http::Body::form(form)));
  co_return read_device_code_answer(answer);
}

Task<void> wait_poll_interval(platform::runtime::Notify wake, std::uint64_t seconds) {
  // About a century: more than any code lives, less than the clock's range.
  constexpr std::uint64_t kLongest = 100ull * 365 * 24 * 3600;
  // The limit, 3,153,600,000 seconds, is applied before the cast: a huge unsigned interval would
  // otherwise turn negative or overflow once added to the clock.
  const auto wait = std::chrono::seconds(static_cast<std::int64_t>(std::min(seconds, kLongest)));
  co_await platform::runtime::wait_notified_or_timeout(std::move(wake), wait);
}

// Time runs from the start of this call, not from when the code was issued. The first request goes
// out at once, and each later one follows a wait.
Task<platform::Result<app::Session>> poll_token(tarnavel::app::Endpoints endpoints, DeviceCode code,
                                                platform::runtime::Notify wake) {
  auto client = new_client(endpoints);
  const std::uint64_t deadline = pellam::msa::poll_deadline(pellam::unix_seconds_or_zero(), code.expires_in);
  std::uint64_t interval = pellam::msa::first_poll_interval(code.interval);
  const platform::http::FormFields form{
      {"client_id", pellam::msa::device_flow_client_id()},
      {"grant_type", "device_code"},
      {"device_code", code.device_code},
      {"scope", device_flow_scope(endpoints)},
  };
  const std::string url = endpoints.sign_in.microsoft_account + "/oauth20_token.srf";

  std::optional<pellam::msa::LiveTokenResponse> token;
  while (!token) {
    // Checked before each request, so a wait that runs past the deadline ends in this error
    // without asking again.
    if (static_cast<std::uint64_t>(pellam::unix_seconds_or_zero()) >= deadline)
      co_return platform::fail("device code expired");
    auto answer = co_await client.send(platform::http::Request::post(url, platform::http::Body::form(form)));
    auto step = read_token_answer(answer);
    // A failed request or unreadable answer ends the poll just as a refusal does; nothing is
    // retried here.
    if (!step) co_return std::unexpected(step.error());
    if (step->token) {
      token = std::move(step->token);
      break;
    }
    // The longer interval stays in force for the remaining polls, not only for the next wait.
    if (step->slow_down) interval = pellam::msa::slowed_poll_interval(interval);
    // `wake` is passed as a copy because each wait consumes its own. A notification only cuts the
    // wait short; the deadline is still checked before the next request.
    co_await wait_poll_interval(wake, interval);
  }

  // The lifetime arrives in seconds while the expiry is counted from the current time in
  // milliseconds.
  pellam::Expirable<pellam::msa::MsaToken> msa{
      pellam::msa::MsaToken{std::move(token->access_token), std::move(token->refresh_token)},
      pellam::expiry_after_seconds(pellam::unix_millis_or_zero(), token->expires_in)};
  auto manager = pellam::java::auth_builder_build(
      pellam::java::auth_builder_new(new_client(endpoints), auth_services(endpoints)), std::move(msa));
  if (!manager) co_return std::unexpected(manager.error());
  auto session = co_await session_from_manager(std::move(*manager));
  co_return session;
}

Task<platform::Result<app::Session>> refresh_login(tarnavel::app::Endpoints endpoints, std::string refresh_token) {
  // The refresh borrows the builder's client, settings and sign-in addresses, so it has to finish
  // before the builder is moved into auth_builder_build.
  auto builder = pellam::java::auth_builder_new(new_client(endpoints), auth_services(endpoints));
  auto fresh = co_await pellam::msa::refresh_msa_token(builder.client, builder.settings, builder.services.sign_in,
                                                       std::move(refresh_token));
  if (!fresh) co_return platform::fail("refresh login: " + pellam::display_auth_error(fresh.error()));
  auto manager = pellam::java::auth_builder_build(std::move(builder), std::move(*fresh));
  if (!manager) co_return std::unexpected(manager.error());
  auto session = co_await session_from_manager(std::move(*manager));
  co_return session;
}

// Owns the manager, which keeps it alive across both awaits. The access token, name and id come
// from the profile; the refresh token and expiry come from the MSA token. Either lookup failing
// ends the call, with a prefix that tells which one it was.
Task<platform::Result<app::Session>> session_from_manager(pellam::java::AuthManager manager) {
  auto profile = co_await pellam::java::get_profile(manager);
  if (!profile) co_return platform::fail("minecraft login: " + pellam::display_auth_error(profile.error()));
  auto msa = co_await pellam::java::get_msa_token(manager);
  if (!msa) co_return platform::fail("msa token: " + pellam::display_auth_error(msa.error()));
  // A missing refresh token becomes an empty string. The expiry goes from milliseconds to seconds:
  // 1700000000000 becomes 1700000000.
  co_return app::Session{
      .access_token = std::move(profile->access_token),
      .refresh_token = msa->value.refresh_token.value_or(""),
      .username = std::move(profile->name),
      .uuid = profile->id.simple(),
      .expires_at = msa->expires_at / 1000,
  };
}

}  // namespace tarnavel::auth
