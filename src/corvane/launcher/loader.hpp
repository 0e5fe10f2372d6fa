// The interface between a version's preparation and the mod-loader
// installers: the request the preparation hands over, the outcome an
// installer answers with, the interface every installer implements (the
// installers themselves and their factory live in corvane/loader), and the
// directory in which installers keep their own files.
#pragma once

#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "corvane/error/core_error.hpp"
#include "corvane/game/assets.hpp"
#include "corvane/launcher/game_data.hpp"
#include "corvane/launcher/launch_event.hpp"
#include "corvane/launcher/launcher_config.hpp"
#include "platform/http/client.hpp"
#include "platform/runtime/runtime.hpp"

namespace corvane::launcher {

// What an installer needs to know of the prepared game version. Paths are
// text, invalid UTF-8 replaced by U+FFFD.
struct LoaderInstallRequest {
  std::string game_version;
  std::string java_path;
  std::string client_jar_path;
  std::string version_json_path;
  friend bool operator==(const LoaderInstallRequest&, const LoaderInstallRequest&) = default;
};

// What a successful installation gives the launch. The empty value stands
// for "no loader".
struct LoaderInstallOutcome {
  std::vector<game::AssetItem> libraries;
  std::optional<std::string> version_id;
  std::optional<std::string> main_class;
  std::vector<std::string> extra_game_args;
  std::vector<std::string> extra_jvm_args;
  std::optional<LoaderType> loader_kind;
  friend bool operator==(const LoaderInstallOutcome&, const LoaderInstallOutcome&) = default;
};

using LoaderResult = std::expected<LoaderInstallOutcome, error::LoaderError>;

// One mod loader's installer. An object lives for one installation.
class Loader {
 public:
  virtual ~Loader() = default;
  // The loader kind this object installs.
  virtual LoaderType kind() const = 0;
  // Installs the loader version `config.loader_version` for the request's
  // game version below `config.root`. Starts nothing until awaited.
  virtual platform::runtime::Task<LoaderResult> install(LauncherConfig config, LoaderInstallRequest request,
                                                        platform::http::Client client, LaunchSender sender) const = 0;
};

// The directory of one loader's files: the configuration's override when it
// has one (the name is then unused), else root/loader/<name>. Touches no file.
std::filesystem::path loader_dir(const LauncherConfig& config, std::string_view name);

// The request for installing a loader over the prepared version `version_id`
// with the Java executable `java_path`: the client jar and the version
// document at root/versions/<id>/<id>.jar and <id>.json.
LoaderInstallRequest loader_install_request(const LauncherConfig& config, const std::string& version_id,
                                            const std::string& java_path);

}  // namespace corvane::launcher
