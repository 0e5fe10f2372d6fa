/*
 * Resolves an account's tokens through a chain of caches. get_profile asks for the game-services
 * token; when that is stale, login asks for the Xbox tokens, and when those are stale,
 * get_xbl_token asks for the Microsoft token. Calls run only downward along this chain, and the
 * first error stops it and is returned. The refresh functions hold copies of the manager, which
 * share its caches, so what one call refreshes a later one can reuse.
 */
#include "pellam/java/manager.hpp"

#include "pellam/msa/time_rules.hpp"

namespace pellam::java {
namespace {

using platform::runtime::Task;

// A failed clock read counts as expired, so the value is refreshed. The comparison is strict: with
// expires_at 1000, a clock of 999 passes and 1000 does not.
bool before_now(std::int64_t expires_at) {
  auto now = now_millis();
  return now && *now < expires_at;
}

xbl::XblContext xbl_context(const AuthManager& m) {
  return xbl::XblContext{
      .client = m.client,
      .signing_key = m.signing_key,
      .device_type = m.device_type,
      .device_id = m.device_id.hyphenated(),
      .client_id = m.settings.client_id,
      .services = m.services.xbl,
      .pages = m.services.pages,
      .device_token = m.device_token,
  };
}

Task<AuthResult<Expirable<ServicesToken>>> login(AuthManager m) {
  // Functions are made before the co_await: GCC 12 does not reliably
  // destroy temporaries inside an awaited expression.
  Cache<xbl::SisuTokens>::Valid valid = [](const xbl::SisuTokens& t) { return before_now(t.authorization.expires_at); };
  // The old value is ignored, because new tokens are derived from the Microsoft token. The copy of
  // m keeps the manager's parts available for as long as the refresh function lives.
  Cache<xbl::SisuTokens>::Refresh refresh = [m](std::optional<xbl::SisuTokens>) { return get_xbl_token(m); };
  auto sisu = co_await m.sisu_tokens.get_or_refresh(std::move(valid), std::move(refresh));
  if (!sisu) co_return auth_fail(sisu.error());
  auto answer = co_await launcher_login(m.client, m.services.game_services, std::move(*sisu));
  if (!answer) co_return auth_fail(answer.error());
  // The token's lifetime is counted from the answer, so the clock is read after the login, not
  // before it. If the clock fails the login fails too, since the expiry could not be dated.
  auto now = now_millis();
  if (!now) co_return auth_fail(now.error());
  co_return services_token_from(std::move(*answer), *now);
}

Task<AuthResult<PlayerProfile>> read_profile(AuthManager m) {
  auto token = co_await get_minecraft_token(m);
  if (!token) co_return auth_fail(token.error());
  auto answer = co_await fetch_profile(m.client, m.services.game_services, token->value, m.services.game_website);
  if (!answer) co_return auth_fail(answer.error());
  // The id arrives as text. One that does not parse is reported as an unexpected response, with
  // the raw id and the parser's reason in the message.
  auto id = parse_uuid(answer->id);
  if (!id)
    co_return auth_fail(
        AuthError::unexpected_response("minecraft profile", "invalid uuid " + answer->id + ": " + id.error()));
  co_return PlayerProfile{std::move(answer->name), *id};
}

}  // namespace

AuthManagerBuilder auth_builder_new(platform::http::Client client, AuthServices services) {
  AuthManagerBuilder b;
  // Must come before services is moved into the builder, which would leave xbox_user_auth
  // unspecified.
  b.settings = msa::default_xbl_settings(services.xbox_user_auth);
  b.client = std::move(client);
  b.services = std::move(services);
  return b;
}

platform::Result<AuthManager> auth_builder_build(AuthManagerBuilder b, std::optional<Expirable<msa::MsaToken>> token) {
  // Key and id are made only where the builder holds none, so both optionals are filled by the
  // time they are dereferenced below.
  if (!b.signing_key) b.signing_key = TRY(platform::crypto::P256Key::generate());
  if (!b.device_id) b.device_id = TRY(random_uuid_v4());
  return AuthManager{
      .settings = std::move(b.settings),
      .device_type = std::move(b.device_type),
      .client = std::move(b.client),
      .services = std::move(b.services),
      .signing_key = std::move(*b.signing_key),
      .device_id = *b.device_id,
      .msa_token = msa::MsaCache(std::move(token)),
      .device_token = {},
      .sisu_tokens = {},
      .services_token = {},
      .profile = {},
  };
}

Task<AuthResult<Expirable<msa::MsaToken>>> get_msa_token(AuthManager m) {
  return msa::get_msa_token(m.msa_token, m.client, m.settings, m.services.sign_in);
}

// Does not consult sisu_tokens; login reads and fills that cache and uses this function as its
// refresh. A direct call therefore starts the Xbox step anew.
Task<AuthResult<xbl::SisuTokens>> get_xbl_token(AuthManager m) {
  auto msa = co_await get_msa_token(m);
  if (!msa) co_return auth_fail(msa.error());
  auto tokens = co_await xbl::get_xbl_token(xbl_context(m), std::move(msa->value.access_token));
  co_return tokens;
}

Task<AuthResult<Expirable<ServicesToken>>> get_minecraft_token(AuthManager m) {
  Cache<Expirable<ServicesToken>>::Valid valid = [](const Expirable<ServicesToken>& t) {
    return before_now(t.expires_at);
  };
  Cache<Expirable<ServicesToken>>::Refresh refresh = [m](std::optional<Expirable<ServicesToken>>) { return login(m); };
  auto token = co_await m.services_token.get_or_refresh(std::move(valid), std::move(refresh));
  co_return token;
}

Task<AuthResult<SignedInProfile>> get_profile(AuthManager m) {
  // Fetched even when the profile is cached, because the result carries the token as well.
  auto t1 = co_await get_minecraft_token(m);
  if (!t1) co_return auth_fail(t1.error());
  // A profile has no expiry, so a cached one is accepted whatever its age. Only when none is
  // cached does read_profile run, asking for the token again through the same cache.
  Cache<PlayerProfile>::Valid valid = [](const PlayerProfile&) { return true; };
  Cache<PlayerProfile>::Refresh refresh = [m](std::optional<PlayerProfile>) { return read_profile(m); };
  auto profile = co_await m.profile.get_or_refresh(std::move(valid), std::move(refresh));
  if (!profile) co_return auth_fail(profile.error());
  co_return SignedInProfile{std::move(profile->name), std::move(t1->value.access_token), profile->id};
}

}  // namespace pellam::java
