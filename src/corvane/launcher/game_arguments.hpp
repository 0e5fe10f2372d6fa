// The JVM and game argument lists of a launch: fixed JVM flags, the version's
// own arguments with their "${key}" placeholders filled in, the loader's and
// the user's extra arguments; and the small text helpers of the command line.
#pragma once

#include <filesystem>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "corvane/game/platform.hpp"
#include "corvane/game/version.hpp"
#include "corvane/launcher/game_data.hpp"
#include "corvane/launcher/launcher_config.hpp"
#include "platform/json/value.hpp"

namespace corvane::launcher {

// Placeholder key (without "${" and "}") to its value; of a key listed twice
// the first counts.
using VariableMap = std::vector<std::pair<std::string, std::string>>;

// The variables of the version's JVM arguments.
VariableMap jvm_variables(const LauncherConfig& config, const GameData& data, const game::GamePlatform& platform);
// The variables of the game arguments. A session with an access token (the
// Microsoft sign-in's) plays as "msa" on every version, a name without one
// as "legacy". The Xbox user id and the client ids are the configuration's
// own or empty: the access token goes in its own argument only.
VariableMap game_variables(const LauncherConfig& config, const GameData& data, const LoaderLaunchInfo* loader);

// The version's logging configuration file: root/assets/log_configs/<id>.
// None when the document names no such file, or its id is no plain file
// name.
std::optional<std::filesystem::path> log_config_path(const std::filesystem::path& root,
                                                     const game::MinecraftVersionJson& json);

// Memory, fixed flags, loader flags, natives properties, the version's JVM
// arguments (class-path entries left out), its logging argument (its
// "${path}" the file's path), the service-host block, then the
// configuration's and the loader's extra JVM arguments.
std::vector<std::string> build_jvm_arguments(const LauncherConfig& config, const GameData& data,
                                             std::string_view natives_dir, const LoaderLaunchInfo* loader,
                                             const game::GamePlatform& platform);

// The version's game arguments (legacy text or the plain entries of the
// list form), the loader's extra ones not already present, then the
// configuration's extra game arguments. No window arguments.
std::vector<std::string> build_game_arguments(const LauncherConfig& config, const GameData& data,
                                              const LoaderLaunchInfo* loader);

// Every "${key}" of the map replaced by its value, in one pass: a value that
// holds "${...}" is never filled in turn. Unknown keys stay.
std::string substitute_placeholders(std::string_view text, const VariableMap& variables);

// The pieces of `text` between runs of Unicode white space; quotes are plain
// characters.
std::vector<std::string> split_jvm_args(std::string_view text);

// The string elements of a JSON array, in order.
std::vector<std::string> jvm_args_of_kind(std::span<const platform::json::Value> values);

// Every argument that is a path list (holds the separator or ends in ".jar")
// loses the pieces whose file name is in `file_names`. Count and order of
// the arguments never change.
std::vector<std::string> filter_path_list_args(const std::vector<std::string>& args,
                                               const std::set<std::string>& file_names, std::string_view separator);

}  // namespace corvane::launcher
