// The game services: the login with the Xbox Live authorization, the
// profile read, and how their error answers are read.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "pellam/msa/auth_error.hpp"
#include "pellam/msa/time_rules.hpp"
#include "pellam/xbl/authorize.hpp"
#include "platform/error/error.hpp"
#include "platform/http/client.hpp"
#include "platform/runtime/runtime.hpp"

namespace pellam::java {

struct LauncherLoginResponse {
  std::int64_t expires_in = 0;  // seconds
  std::string token_type;
  std::string access_token;
};

struct ProfileResponse {
  std::string id;
  std::string name;
};

struct ServicesToken {
  std::string token_type;
  std::string access_token;

  friend bool operator==(const ServicesToken&, const ServicesToken&) = default;
};

// Decoding from the body text; errors carry the reader's position.
platform::Result<LauncherLoginResponse> decode_launcher_login(std::string_view body);
platform::Result<ProfileResponse> decode_profile(std::string_view body);

// {"platform":"PC_LAUNCHER","xtoken":"XBL3.0 x=<uhs>;<token>"}, compact.
std::string launcher_login_body(const xbl::SisuTokens& tokens);

// The error of a non-2xx game-services answer: MinecraftServices when the
// body has string "error" and "errorMessage" members; errorMessage alone as
// the unexpected-shape detail; else "status NNN Reason".
AuthError read_services_error(std::uint16_t status, std::string_view body);

// Judging the two answers (pure); `now_ms` dates the token's expiry.
AuthResult<LauncherLoginResponse> read_login_answer(const platform::Result<platform::http::Response>& answer);
AuthResult<ProfileResponse> read_profile_answer(const platform::Result<platform::http::Response>& answer,
                                                std::string_view game_website);
Expirable<ServicesToken> services_token_from(LauncherLoginResponse login, std::int64_t now_ms);

// POST `base` + "/launcher/login" and GET `base` + "/minecraft/profile",
// 30-second time-outs.
platform::runtime::Task<AuthResult<LauncherLoginResponse>> launcher_login(platform::http::Client client,
                                                                          std::string base, xbl::SisuTokens tokens);
platform::runtime::Task<AuthResult<ProfileResponse>> fetch_profile(platform::http::Client client, std::string base,
                                                                   ServicesToken token, std::string game_website);

}  // namespace pellam::java
