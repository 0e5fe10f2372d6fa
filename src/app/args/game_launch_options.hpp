// What to launch and how: the options record of the game launch command.
// Only ever read from JSON. Its game options (folder, memory, window, Java)
// are the record the settings keep them in.
#pragma once

#include "app/game_options.hpp"
#include "platform/json/codec_fwd.hpp"

#include <cstdint>
#include <optional>
#include <string>

namespace tarnavel::app::args {

struct GameLaunchOptions : GameOptions {
  std::string version;
  std::string loader_type;
  std::string loader_version;
  std::string username;
  std::string uuid;
  std::string access_token;
  std::optional<std::string> server_address;
  std::optional<std::uint16_t> server_port;

  friend bool operator==(const GameLaunchOptions&, const GameLaunchOptions&) = default;
};

}  // namespace tarnavel::app::args

TARNAVEL_JSON_DECLARE_CODEC(tarnavel::app::args::GameLaunchOptions);
