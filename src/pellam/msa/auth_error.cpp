#include "pellam/msa/auth_error.hpp"

#include <fmt/format.h>

#include "platform/http/reason_phrase.hpp"

namespace pellam {

AuthError AuthError::http(platform::Error cause) {
  AuthError e;
  e.kind = AuthErrorKind::Http;
  e.cause = std::move(cause);
  return e;
}

AuthError AuthError::json(platform::Error cause) {
  AuthError e;
  e.kind = AuthErrorKind::Json;
  e.cause = std::move(cause);
  return e;
}

AuthError AuthError::microsoft_account(std::uint16_t status, std::string error, std::string description) {
  AuthError e;
  e.kind = AuthErrorKind::MicrosoftAccount;
  e.status = status;
  e.error = std::move(error);
  e.description = std::move(description);
  return e;
}

AuthError AuthError::xbox_live(std::uint16_t status, std::uint64_t code, std::string name, std::string message) {
  AuthError e;
  e.kind = AuthErrorKind::XboxLive;
  e.status = status;
  e.code = code;
  e.error = std::move(name);
  e.description = std::move(message);
  return e;
}

AuthError AuthError::minecraft_services(std::uint16_t status, std::string error, std::string message) {
  AuthError e;
  e.kind = AuthErrorKind::MinecraftServices;
  e.status = status;
  e.error = std::move(error);
  e.description = std::move(message);
  return e;
}

AuthError AuthError::no_profile(std::string website) {
  AuthError e;
  e.kind = AuthErrorKind::NoProfile;
  e.detail = std::move(website);
  return e;
}

AuthError AuthError::unexpected_response(std::string source, std::string detail) {
  AuthError e;
  e.kind = AuthErrorKind::UnexpectedResponse;
  e.source = std::move(source);
  e.detail = std::move(detail);
  return e;
}

AuthError AuthError::message(std::string text) {
  AuthError e;
  e.kind = AuthErrorKind::Message;
  e.detail = std::move(text);
  return e;
}

std::string status_text(std::uint16_t status) {
  auto phrase = platform::http::reason_phrase(status);
  return fmt::format("{} {}", status, phrase ? *phrase : std::string_view("<unknown status code>"));
}

std::string display_auth_error(const AuthError& e) {
  switch (e.kind) {
    case AuthErrorKind::Http:
      return "http request failed: " + platform::error_string(e.cause);
    case AuthErrorKind::Json:
      return "failed to parse response body: " + platform::error_string(e.cause);
    case AuthErrorKind::MicrosoftAccount:
      return fmt::format("microsoft account error ({}): {}: {}", status_text(e.status), e.error, e.description);
    case AuthErrorKind::XboxLive:
      return fmt::format("xbox live error 0x{:08x} ({}): {}", e.code, e.error, e.description);
    case AuthErrorKind::MinecraftServices:
      return fmt::format("minecraft services error ({}): {}: {}", status_text(e.status), e.error, e.description);
    case AuthErrorKind::NoProfile:
      return "this account has no Minecraft profile; the user must complete Minecraft setup at " + e.detail;
    case AuthErrorKind::UnexpectedResponse:
      return fmt::format("received an unexpected response shape from {}: {}", e.source, e.detail);
    case AuthErrorKind::Message:
      return e.detail;
  }
  return e.detail;
}

platform::Error to_error(const AuthError& e) { return platform::Error(display_auth_error(e)).with_detail(e); }

}  // namespace pellam
