// The game options' JSON fields, for each record that holds GameOptions (the
// settings and the game launch command's options): declared once, so both
// forms name and read them alike.
#pragma once

#include <tuple>

#include "app/game_options.hpp"
#include "platform/json/json.hpp"

namespace tarnavel::app {

// The game's folder.
inline constexpr auto kGameDirField = platform::json::field("game_dir", &GameOptions::game_dir);

// Memory, window and Java, in this order in each record's array form.
inline constexpr auto kGameRunFields = std::tuple{
    platform::json::field("memory_min_mb", &GameOptions::memory_min_mb),
    platform::json::field("memory_max_mb", &GameOptions::memory_max_mb),
    platform::json::field("width", &GameOptions::width),
    platform::json::field("height", &GameOptions::height),
    platform::json::field("fullscreen", &GameOptions::fullscreen),
    platform::json::field("java_path", &GameOptions::java_path).optional(),
    platform::json::field("jvm_args", &GameOptions::jvm_args),
};

}  // namespace tarnavel::app
