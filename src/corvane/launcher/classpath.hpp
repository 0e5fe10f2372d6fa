// A version's file items (libraries, client jar, the version document), the
// directory its native libraries go to, and the launch's class path: one jar
// per artifact, the newest, and one SLF4J binding for Log4j.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "corvane/game/assets.hpp"
#include "corvane/game/library.hpp"
#include "corvane/game/platform.hpp"
#include "corvane/game/version.hpp"
#include "corvane/launcher/game_data.hpp"
#include "corvane/launcher/launcher_config.hpp"
#include "platform/error/error.hpp"
#include "platform/fs/path_text.hpp"

namespace corvane::launcher {

// A path as argument text (ill-formed bytes replaced by U+FFFD).
using platform::fs::path_text;

// root/versions/<id>/natives.
std::filesystem::path natives_dir(const LauncherConfig& config, const game::MinecraftVersionJson& json);

// natives_dir, moved below itself when the version's JVM arguments point
// "-Djava.library.path=${natives_directory}" at a sub-folder. A sub-folder
// that is not a safe relative path is ignored.
std::filesystem::path effective_natives_dir(const LauncherConfig& config, const game::MinecraftVersionJson& json);

// One library download below root/libraries: at the download's own path, or
// at the coordinate's Maven path. None when the coordinate is not valid;
// fails when the download's path is not a safe relative path.
platform::Result<std::optional<game::AssetItem>> library_download_entry(const std::filesystem::path& root,
                                                                        const game::ArtifactInfo& info,
                                                                        std::string_view name, bool native);

// The version's file items in order: its libraries that apply on the
// platform, the client jar (when the document has downloads) and the version
// document itself. Fails when the version id or a library path would leave
// the root.
platform::Result<std::vector<game::AssetItem>> collect_natives(const LauncherConfig& config,
                                                               const game::MinecraftVersionJson& json,
                                                               const game::GamePlatform& platform);

// True when the file name is a Log4j binding for SLF4J 1 (not SLF4J 2).
bool is_log4j_slf4j_binding(std::string_view file_name);

// Compares two library version texts: as semantic versions when both are
// ones, otherwise piece by piece on "." and "-" as numbers. Negative, zero or
// positive like strcmp.
int compare_library_versions(std::string_view a, std::string_view b);

// The jar items of a library list that belong on the class path.
std::vector<std::string> jar_classpath_entries(const std::vector<game::AssetItem>& libraries);

struct ClasspathArgs {
  std::vector<std::string> args;  // "-cp" and the joined class path
  std::string main_class;         // the version's main class, or empty
};

// The class path of the final library list, joined with the platform's
// path-list separator, and the version document's main class.
ClasspathArgs dedupe_classpath(const GameData& data, const std::vector<game::AssetItem>& libraries,
                               const game::GamePlatform& platform);

}  // namespace corvane::launcher
