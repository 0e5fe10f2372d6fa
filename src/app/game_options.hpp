// The game's folder, memory, window and Java options: what the settings keep
// and what every launch takes (app/args/game_launch_options.hpp).
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace tarnavel::app {

struct GameOptions {
  std::string game_dir;
  std::uint32_t memory_min_mb = 0;
  std::uint32_t memory_max_mb = 0;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  bool fullscreen = false;
  std::optional<std::string> java_path;
  std::string jvm_args;

  friend bool operator==(const GameOptions&, const GameOptions&) = default;
};

}  // namespace tarnavel::app
