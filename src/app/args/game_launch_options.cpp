#include "app/args/game_launch_options.hpp"

#include "platform/json/json.hpp"

using tarnavel::app::args::GameLaunchOptions;

template <>
struct platform::json::Record<GameLaunchOptions> {
  static constexpr std::string_view name = "GameLaunchOptions";
  static constexpr auto fields = std::tuple{
      field("game_dir", &GameLaunchOptions::game_dir),
      field("version", &GameLaunchOptions::version),
      field("loader_type", &GameLaunchOptions::loader_type),
      field("loader_version", &GameLaunchOptions::loader_version),
      field("username", &GameLaunchOptions::username),
      field("uuid", &GameLaunchOptions::uuid),
      field("access_token", &GameLaunchOptions::access_token),
      field("server_address", &GameLaunchOptions::server_address).optional(),
      field("server_port", &GameLaunchOptions::server_port).optional(),
      field("memory_min_mb", &GameLaunchOptions::memory_min_mb),
      field("memory_max_mb", &GameLaunchOptions::memory_max_mb),
      field("width", &GameLaunchOptions::width),
      field("height", &GameLaunchOptions::height),
      field("fullscreen", &GameLaunchOptions::fullscreen),
      field("java_path", &GameLaunchOptions::java_path).optional(),
      field("jvm_args", &GameLaunchOptions::jvm_args),
  };
};
TARNAVEL_JSON_RECORD_CODEC(GameLaunchOptions)
TARNAVEL_JSON_RECORD_SHAPE(GameLaunchOptions)
