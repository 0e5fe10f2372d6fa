// The record of one prepared game version (gameData.json): the version
// document as preparation settled it, the Java runtime and what a mod-loader
// installation added.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "corvane/game/assets.hpp"
#include "corvane/game/java.hpp"
#include "corvane/game/version.hpp"
#include "platform/error/error.hpp"
#include "platform/json/value.hpp"

namespace corvane::launcher {

// The mod loaders, in their fixed order (numbered 0 to 4 elsewhere).
enum class LoaderType { forge, neoforge, fabric, legacyfabric, quilt };

// The JSON name of a loader: "forge", "neoforge", "fabric", "legacyfabric", "quilt".
std::string_view loader_type_name(LoaderType type);

struct GameData {
  game::MinecraftVersionJson minecraft_json;
  std::optional<platform::json::Value> minecraft_loader;
  std::string minecraft_version;
  game::JavaInfo minecraft_java;
  std::vector<game::AssetItem> loader_libraries;
  std::optional<std::string> loader_main_class;
  std::optional<std::string> loader_version_id;
  std::optional<LoaderType> loader_type;
  std::vector<std::string> loader_extra_game_args;
  std::vector<std::string> loader_extra_jvm_args;
  friend bool operator==(const GameData&, const GameData&) = default;
};

platform::Result<GameData> parse_game_data(std::string_view text);
// Appends the pretty form (two-space indent, no final line break) to `out`.
void serialize_game_data(const GameData& data, std::string& out);

}  // namespace corvane::launcher
