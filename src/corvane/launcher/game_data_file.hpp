// gameData.json in a game directory: reading and writing the record of the
// directory's last successful preparation. The file work runs on the blocking
// pool, so a runtime worker is never held by the disk.
#pragma once

#include <filesystem>

#include "corvane/error/core_error.hpp"
#include "corvane/launcher/game_data.hpp"
#include "platform/runtime/runtime.hpp"

namespace corvane::launcher {

inline constexpr const char* kGameDataFileName = "gameData.json";

// Reads dir/gameData.json. Io when the file cannot be read or is not UTF-8;
// Json when its text is not a valid game-data record.
platform::runtime::Task<error::CoreResult<GameData>> load_game_data(std::filesystem::path dir);

// Writes `data` to dir/gameData.json, creating `dir` and its parents. The
// file is replaced as a whole (temporary file renamed over it), so a failed
// write leaves the previous file intact. Io on any file-system failure.
platform::runtime::Task<error::CoreResult<void>> save_game_data(std::filesystem::path dir, GameData data);

}  // namespace corvane::launcher
