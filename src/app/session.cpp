/*
 * Turns a session into JSON text and back through one field table. Unlike the camelCase keys of a
 * server listing, these are spelled like the members; renaming one would keep sessions already
 * stored under the old key from decoding.
 */
#include "app/session.hpp"

#include "platform/json/json.hpp"

using tarnavel::app::Session;

template <>
struct platform::json::Record<Session> {
  static constexpr std::string_view name = "Session";
  static constexpr auto fields = std::tuple{
      field("access_token", &Session::access_token), field("refresh_token", &Session::refresh_token),
      field("username", &Session::username),         field("uuid", &Session::uuid),
      field("expires_at", &Session::expires_at),
  };
};
TARNAVEL_JSON_RECORD_CODEC(Session)
TARNAVEL_JSON_RECORD_SHAPE(Session)

namespace tarnavel::app {

std::string serialize_session(const Session& s) { return platform::json::encode(s); }

platform::Result<Session> deserialize_session(std::string_view text) { return platform::json::decode<Session>(text); }

}  // namespace tarnavel::app
