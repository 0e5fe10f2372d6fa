// The one error of the account package: every step of the sign-in chain
// (Microsoft account, Xbox Live, game services) fails with an AuthError. The
// sign-in commands only show its text, after their own prefix.
#pragma once

#include <cstdint>
#include <expected>
#include <string>

#include "platform/error/error.hpp"

namespace pellam {

enum class AuthErrorKind {
  Http,                // the request could not be sent or its answer read
  Json,                // the body is not JSON or not the expected record
  MicrosoftAccount,    // the Microsoft account service answered an error
  XboxLive,            // Xbox Live answered an XErr code
  MinecraftServices,   // the game services answered an error status
  NoProfile,           // the account owns no game profile
  UnexpectedResponse,  // an answer of a shape the program cannot use
  Message,             // a fixed text of the package's own
};

struct AuthError {
  AuthErrorKind kind = AuthErrorKind::Message;
  // Http, Json: the client's or the reader's error.
  platform::Error cause{};
  // MicrosoftAccount, XboxLive, MinecraftServices: the answer's HTTP status
  // (carried but not shown for XboxLive).
  std::uint16_t status = 0;
  // MicrosoftAccount, MinecraftServices: the "error" member; XboxLive: the
  // code's name.
  std::string error{};
  // MicrosoftAccount: "error_description"; MinecraftServices:
  // "errorMessage"; XboxLive: the code's user message.
  std::string description{};
  // XboxLive: the XErr code.
  std::uint64_t code = 0;
  // UnexpectedResponse: which answer ("xbox live", "minecraft services", ...).
  std::string source{};
  // UnexpectedResponse: what was wrong with it; Message: the whole text;
  // NoProfile: the address where the user completes the game's setup.
  std::string detail{};

  static AuthError http(platform::Error cause);
  static AuthError json(platform::Error cause);
  static AuthError microsoft_account(std::uint16_t status, std::string error, std::string description);
  static AuthError xbox_live(std::uint16_t status, std::uint64_t code, std::string name, std::string message);
  static AuthError minecraft_services(std::uint16_t status, std::string error, std::string message);
  static AuthError no_profile(std::string website);
  static AuthError unexpected_response(std::string source, std::string detail);
  static AuthError message(std::string text);
};

template <class T>
using AuthResult = std::expected<T, AuthError>;

inline std::unexpected<AuthError> auth_fail(AuthError e) { return std::unexpected<AuthError>(std::move(e)); }

// The error's text, as the commands show it.
std::string display_auth_error(const AuthError& e);

// A status as shown in error texts: "400 Bad Request", "599 <unknown status
// code>".
std::string status_text(std::uint16_t status);

// For callers that work with chained platform errors: the display text as
// the message, the AuthError itself attached as the detail.
platform::Error to_error(const AuthError& e);

}  // namespace pellam
