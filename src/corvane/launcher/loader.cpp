#include "corvane/launcher/loader.hpp"

#include <utility>

#include "platform/text/utf8.hpp"

namespace corvane::launcher {

namespace {

using platform::runtime::Task;

std::string path_text(const std::filesystem::path& p) { return platform::text::to_valid_utf8(p.string()); }

// The answer of a loader whose installer is not part of this build: a loader
// API error naming the loader, so the launch fails with a readable reason
// instead of starting the game without the loader the user chose.
Task<LoaderResult> installer_unavailable(std::string name) {
  co_return std::unexpected(
      error::LoaderError{error::LoaderError::ApiError{"the " + name + " installer is not available in this build"}});
}

}  // namespace

Task<LoaderResult> ForgeLoader::install(LauncherConfig, LoaderInstallRequest, platform::http::Client,
                                        LaunchSender) const {
  return installer_unavailable("forge");
}

Task<LoaderResult> NeoForgeLoader::install(LauncherConfig, LoaderInstallRequest, platform::http::Client,
                                           LaunchSender) const {
  return installer_unavailable("neoforge");
}

Task<LoaderResult> FabricLoader::install(LauncherConfig, LoaderInstallRequest, platform::http::Client,
                                         LaunchSender) const {
  return installer_unavailable(legacy_fabric_ ? "legacyfabric" : "fabric");
}

Task<LoaderResult> QuiltLoader::install(LauncherConfig, LoaderInstallRequest, platform::http::Client,
                                        LaunchSender) const {
  return installer_unavailable("quilt");
}

std::unique_ptr<Loader> create_loader(LoaderType type) {
  switch (type) {
    case LoaderType::forge:
      return std::make_unique<ForgeLoader>();
    case LoaderType::neoforge:
      return std::make_unique<NeoForgeLoader>();
    case LoaderType::fabric:
      return std::make_unique<FabricLoader>(false);
    case LoaderType::legacyfabric:
      return std::make_unique<FabricLoader>(true);
    case LoaderType::quilt:
      break;
  }
  return std::make_unique<QuiltLoader>();
}

std::filesystem::path loader_dir(const LauncherConfig& config, std::string_view name) {
  if (config.loader_dir_override) return *config.loader_dir_override;
  return config.root / "loader" / std::string(name);
}

LoaderInstallRequest loader_install_request(const LauncherConfig& config, const std::string& version_id,
                                            const std::string& java_path) {
  const auto dir = config.root / "versions" / version_id;
  return LoaderInstallRequest{version_id, java_path, path_text(dir / (version_id + ".jar")),
                              path_text(dir / (version_id + ".json"))};
}

}  // namespace corvane::launcher
