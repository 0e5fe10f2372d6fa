/*
 * Builds the AuthError values of the sign-in chain and turns them into text. Each factory sets the
 * kind together with the members that kind uses, and display_auth_error later reads the same
 * members back by kind, so the two sides must be changed together. The arguments are taken by
 * value and moved in, which leaves the error owning its strings. to_error builds on the display
 * text for callers that pass platform errors on.
 */
#include "pellam/msa/auth_error.hpp"

#include <fmt/format.h>

#include "platform/http/reason_phrase.hpp"

namespace pellam {

// Each kind fills only the members it shows; the rest keep their defaults.
AuthError AuthError::http(platform::Error cause) { return {.kind = AuthErrorKind::Http, .cause = std::move(cause)}; }

AuthError AuthError::json(platform::Error cause) { return {.kind = AuthErrorKind::Json, .cause = std::move(cause)}; }

AuthError AuthError::microsoft_account(std::uint16_t status, std::string error, std::string description) {
  return {.kind = AuthErrorKind::MicrosoftAccount,
          .status = status,
          .error = std::move(error),
          .description = std::move(description)};
}

// The parameters run status, code, name, message, but the name is stored in error and the message
// in description. The initialisers follow the member order of the struct, as C++ requires, so code
// comes last.
AuthError AuthError::xbox_live(std::uint16_t status, std::uint64_t code, std::string name, std::string message) {
  return {.kind = AuthErrorKind::XboxLive,
          .status = status,
          .error = std::move(name),
          .description = std::move(message),
          .code = code};
}

AuthError AuthError::minecraft_services(std::uint16_t status, std::string error, std::string message) {
  return {.kind = AuthErrorKind::MinecraftServices,
          .status = status,
          .error = std::move(error),
          .description = std::move(message)};
}

AuthError AuthError::no_profile(std::string website) {
  return {.kind = AuthErrorKind::NoProfile, .detail = std::move(website)};
}

AuthError AuthError::unexpected_response(std::string source, std::string detail) {
  return {.kind = AuthErrorKind::UnexpectedResponse, .source = std::move(source), .detail = std::move(detail)};
}

AuthError AuthError::message(std::string text) { return {.kind = AuthErrorKind::Message, .detail = std::move(text)}; }

std::string status_text(std::uint16_t status) { return platform::http::status_text(status); }

std::string display_auth_error(const AuthError& e) {
  switch (e.kind) {
    case AuthErrorKind::Http: return "http request failed: " + platform::error_string(e.cause);
    case AuthErrorKind::Json: return "failed to parse response body: " + platform::error_string(e.cause);
    case AuthErrorKind::MicrosoftAccount:
      return fmt::format("microsoft account error ({}): {}: {}", status_text(e.status), e.error, e.description);
    case AuthErrorKind::XboxLive:
      // The code is padded to at least eight hexadecimal digits: 2148916233 shows as 0x8015dc09.
      // Only the name stands in the parentheses, where the other two service errors put the HTTP
      // status.
      return fmt::format("xbox live error 0x{:08x} ({}): {}", e.code, e.error, e.description);
    case AuthErrorKind::MinecraftServices:
      return fmt::format("minecraft services error ({}): {}: {}", status_text(e.status), e.error, e.description);
    case AuthErrorKind::NoProfile:
      return "this account has no Minecraft profile; the user must complete Minecraft setup at " + e.detail;
    case AuthErrorKind::UnexpectedResponse:
      return fmt::format("received an unexpected response shape from {}: {}", e.source, e.detail);
    case AuthErrorKind::Message: return e.detail;
  }
  // Reached only when kind holds a value outside the enumerators, since each case above returns.
  return e.detail;
}

// The text is flattened once here, while the attached copy keeps kind, status and code for callers
// that must tell errors apart.
platform::Error to_error(const AuthError& e) { return platform::Error(display_auth_error(e)).with_detail(e); }

}  // namespace pellam
