// The signed-in account as the front end stores and reads it back.
#pragma once

#include "platform/error/error.hpp"
#include "platform/json/codec_fwd.hpp"

#include <cstdint>
#include <string>
#include <string_view>

namespace tarnavel::app {

struct Session {
  std::string access_token;     // the game-services token the game is launched with
  std::string refresh_token;    // the account's refresh token, or empty
  std::string username;         // the player's name
  std::string uuid;             // the player's UUID, 32 lower-case hex digits
  std::int64_t expires_at = 0;  // expiry of the account token, Unix seconds

  friend bool operator==(const Session&, const Session&) = default;
};

// Compact JSON object, keys in declaration order.
std::string serialize_session(const Session& s);
platform::Result<Session> deserialize_session(std::string_view text);

}  // namespace tarnavel::app

TARNAVEL_JSON_DECLARE_CODEC(tarnavel::app::Session);
