/*
 * Works out the paths loader installers are given, from the configuration alone and without
 * looking at the disk.
 */
#include "corvane/launcher/loader.hpp"

#include <utility>

#include "corvane/launcher/classpath.hpp"

namespace corvane::launcher {

std::filesystem::path loader_dir(const LauncherConfig& config, std::string_view name) {
  if (config.loader_dir_override) return *config.loader_dir_override;
  return config.root / "loader" / std::string(name);
}

LoaderInstallRequest loader_install_request(const LauncherConfig& config, const std::string& version_id,
                                            const std::string& java_path) {
  // The id names both folder and files: "1.20.1" gives versions/1.20.1/1.20.1.jar, the layout
  // launch_library_list also assumes for the client jar.
  const auto dir = config.root / "versions" / version_id;
  return LoaderInstallRequest{version_id, java_path, path_text(dir / (version_id + ".jar")),
                              path_text(dir / (version_id + ".json"))};
}

}  // namespace corvane::launcher
