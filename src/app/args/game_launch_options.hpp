// What to launch and how: the options record of the game launch command.
// Only ever read from JSON.
#pragma once

#include "platform/json/codec_fwd.hpp"

#include <cstdint>
#include <optional>
#include <string>

namespace tarnavel::app::args {

struct GameLaunchOptions {
  std::string game_dir;
  std::string version;
  std::string loader_type;
  std::string loader_version;
  std::string username;
  std::string uuid;
  std::string access_token;
  std::optional<std::string> server_address;
  std::optional<std::uint16_t> server_port;
  std::uint32_t memory_min_mb = 0;
  std::uint32_t memory_max_mb = 0;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  bool fullscreen = false;
  std::optional<std::string> java_path;
  std::string jvm_args;

  friend bool operator==(const GameLaunchOptions&, const GameLaunchOptions&) = default;
};

}  // namespace tarnavel::app::args

TARNAVEL_JSON_DECLARE_CODEC(tarnavel::app::args::GameLaunchOptions);
