/*
 * Reads the launch options as one flat JSON record, joined from the game folder field, the
 * launch's own fields and the run fields that come with the game options.
 */
#include "app/args/game_launch_options.hpp"

#include "app/game_option_fields.hpp"
#include "platform/json/json.hpp"

using tarnavel::app::args::GameLaunchOptions;

template <>
struct platform::json::Record<GameLaunchOptions> {
  static constexpr std::string_view name = "GameLaunchOptions";
  // Concatenating the tuples puts the inherited GameOptions members beside the launch's own keys
  // instead of in a nested object. Of the rows written here, only the server address and port may
  // be absent.
  static constexpr auto fields = std::tuple_cat(
      std::tuple{tarnavel::app::kGameDirField, field("version", &GameLaunchOptions::version),
                 field("loader_type", &GameLaunchOptions::loader_type),
                 field("loader_version", &GameLaunchOptions::loader_version),
                 field("username", &GameLaunchOptions::username), field("uuid", &GameLaunchOptions::uuid),
                 field("access_token", &GameLaunchOptions::access_token),
                 field("server_address", &GameLaunchOptions::server_address).optional(),
                 field("server_port", &GameLaunchOptions::server_port).optional()},
      tarnavel::app::kGameRunFields);
};
TARNAVEL_JSON_RECORD_CODEC(GameLaunchOptions)
TARNAVEL_JSON_RECORD_SHAPE(GameLaunchOptions)
