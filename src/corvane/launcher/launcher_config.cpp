/*
 * Fixes the launch's root when a Launcher is built and derives the game directory and the
 * parallelism limits from the configuration.
 */
#include "corvane/launcher/launcher_config.hpp"

#include <algorithm>
#include <system_error>

namespace corvane::launcher {

std::filesystem::path absolute_root(const std::filesystem::path& root,
                                    const std::optional<std::filesystem::path>& cwd) {
  if (root.is_absolute() || !cwd) return root;
  return *cwd / root;
}

Launcher::Launcher(LauncherConfig config) : config_(std::move(config)) {
  std::error_code ec;
  std::filesystem::path cwd = std::filesystem::current_path(ec);
  // An unreadable current directory is passed on as nullopt, which leaves a relative root
  // relative.
  config_.root = absolute_root(config_.root, ec ? std::nullopt : std::optional(cwd));
}

std::filesystem::path instance_game_dir(const LauncherConfig& config) {
  if (config.instance_name) return config.root / "instances" / *config.instance_name;
  return config.root;
}

std::uint32_t max_concurrent_downloads(const LauncherConfig& config) {
  // A setting of 0 becomes 1, so downloads can still proceed; 200 becomes 64.
  return std::clamp<std::uint32_t>(config.download_concurrency, 1, 64);
}

std::uint32_t max_concurrent_bundle_jobs(const LauncherConfig& config) {
  return std::clamp<std::uint32_t>(config.bundle_concurrency, 1, 16);
}

}  // namespace corvane::launcher
