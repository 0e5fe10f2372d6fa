// The account manager: one Microsoft token turned, step by step, into the
// game-services token and the player's profile, every step cached until it
// expires. Copies of a manager share its caches.
#pragma once

#include <optional>
#include <string>

#include "pellam/java/services.hpp"
#include "pellam/msa/cache.hpp"
#include "pellam/msa/refresh.hpp"
#include "pellam/msa/uuid.hpp"
#include "pellam/xbl/authorize.hpp"
#include "platform/crypto/ecdsa.hpp"
#include "platform/http/client.hpp"
#include "platform/runtime/runtime.hpp"

namespace pellam::java {

// Where the chain's services are (base URLs without trailing slash) and the
// addresses its error texts name.
struct AuthServices {
  msa::SignInBases sign_in;
  std::string xbox_user_auth;  // named in the refresh scope
  xbl::XblServices xbl;
  std::string game_services;
  xbl::XerrPages pages;
  std::string game_website;  // end of the no-profile text
};

struct PlayerProfile {
  std::string name;
  Uuid id;
};

struct SignedInProfile {
  std::string name;
  std::string access_token;  // the game-services token the profile was read with
  Uuid id;
};

struct AuthManagerBuilder {
  msa::AuthSettings settings;
  std::string device_type = "Win32";
  platform::http::Client client;
  AuthServices services;
  std::optional<platform::crypto::P256Key> signing_key;
  std::optional<Uuid> device_id;
};

struct AuthManager {
  msa::AuthSettings settings;
  std::string device_type;
  platform::http::Client client;
  AuthServices services;
  platform::crypto::P256Key signing_key;
  Uuid device_id;

  msa::MsaCache msa_token;
  Cache<xbl::XblToken> device_token;
  Cache<xbl::SisuTokens> sisu_tokens;
  Cache<Expirable<ServicesToken>> services_token;
  Cache<PlayerProfile> profile;
};

// Default settings (built-in client id, Xbox Live user scope, Legacy
// endpoint), device type "Win32", no key, no device id.
AuthManagerBuilder auth_builder_new(platform::http::Client client, AuthServices services);

// The manager seeded with `token`; a fresh P-256 key and a random device id
// unless the builder holds them. Fails only when the random source does.
platform::Result<AuthManager> auth_builder_build(AuthManagerBuilder builder,
                                                 std::optional<Expirable<msa::MsaToken>> token);

platform::runtime::Task<AuthResult<Expirable<msa::MsaToken>>> get_msa_token(AuthManager manager);
platform::runtime::Task<AuthResult<xbl::SisuTokens>> get_xbl_token(AuthManager manager);
platform::runtime::Task<AuthResult<Expirable<ServicesToken>>> get_minecraft_token(AuthManager manager);
platform::runtime::Task<AuthResult<SignedInProfile>> get_profile(AuthManager manager);

}  // namespace pellam::java
