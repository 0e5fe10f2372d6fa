// The pure steps of starting the game: server-join arguments, loader name and
// version normalisation, the library list, the module-path filter, the final
// argument list and the command line as it is reported (token masked).
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "corvane/game/assets.hpp"
#include "corvane/game/platform.hpp"
#include "corvane/launcher/game_data.hpp"
#include "corvane/launcher/launcher_config.hpp"
#include "platform/error/error.hpp"

namespace corvane::launcher {

// Whether the game version joins a server by quick play (1.20.2 and later).
bool supports_quick_play(std::string_view version);

// "--quickPlayMultiplayer" "<address>:<port>" for quick-play versions,
// otherwise "--server" <address> "--port" <port>; nothing unless both the
// address and the port are given.
std::vector<std::string> server_join_args(std::string_view version, const std::optional<std::string>& address,
                                          std::optional<std::uint16_t> port);

// The loader named by a text (full Unicode lower-casing, exact names); none
// for every other text.
std::optional<LoaderType> parse_loader_type(std::string_view name);

// An empty loader version becomes "recommended" (Forge) or "latest"; a Forge
// build not starting with the game version is prefixed with it
// ("1.20.1-47.2.0"), except the words "latest" and "recommended". NeoForge
// and every other loader's versions stay as they are.
std::string normalize_loader_version(std::optional<LoaderType> kind, std::string_view game_version,
                                     std::string_view loader_version);

// The loader's share of the launch; none without a loader version id.
std::optional<LoaderLaunchInfo> loader_launch_info(const GameData& data);

// The loader's libraries, then the version's own file items; the client jar
// is left out when the loader puts the game on the module path (NeoForge, or
// Forge with "--module-path" / "-p" among its JVM arguments).
platform::Result<std::vector<game::AssetItem>> launch_library_list(const LauncherConfig& config, const GameData& data,
                                                                   const game::GamePlatform& platform);

// The file names of every jar named by a "-p" option.
std::set<std::string> module_path_file_names(const std::vector<std::string>& jvm_args, std::string_view separator);

// "--width" W "--height" H, then "--fullscreen" when set.
std::vector<std::string> window_args(const LauncherConfig& config);

struct LaunchArguments {
  std::vector<std::string> jvm;
  std::vector<std::string> classpath;  // "-cp" and the joined class path
  std::string main_class;
  std::vector<std::string> game;

  // JVM arguments, class path, main class, game arguments.
  std::vector<std::string> final_list() const;
};

// Every argument of the launch, built from the prepared game data.
platform::Result<LaunchArguments> build_launch_arguments(const LauncherConfig& config, const GameData& data,
                                                         const game::GamePlatform& platform);

// The Java executable as command-line text: its canonical path when the file
// system can resolve it, otherwise the stored path unchanged.
std::string java_executable_text(const std::filesystem::path& java);

// The executable and the arguments joined by single spaces, every occurrence
// of a non-empty access token replaced by "<access_token>".
std::string masked_command_line(std::string_view java, const std::vector<std::string>& args,
                                std::string_view access_token);

}  // namespace corvane::launcher
