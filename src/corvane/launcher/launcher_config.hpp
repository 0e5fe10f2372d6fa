// The launch configuration of the game-core engine: what to prepare, where,
// for which player and with which settings; the launcher object that owns it
// for one launch; and the small readers every preparation step shares.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "corvane/launcher/game_data.hpp"

namespace corvane::launcher {

// The player's credentials as the game arguments use them.
struct LaunchAuth {
  std::string access_token;
  std::string player_name;
  std::string uuid;
  std::optional<std::string> xuid;
  std::optional<std::string> user_properties;
  std::optional<std::string> client_id;
  std::optional<std::string> client_id_alt;
};

// JVM heap sizes as JVM size texts ("1024M").
struct MemorySettings {
  std::string min;
  std::string max;
};

struct JavaSettings {
  std::string image_type;                          // asked of the Adoptium API ("jre")
  std::optional<std::filesystem::path> java_path;  // replaces the provisioned runtime
  std::optional<std::string> component;            // replaces the version's Java major
};

// The mod loader's share of one launch, taken from the game data.
struct LoaderLaunchInfo {
  std::string version_id;
  std::vector<std::string> extra_game_args;
  std::vector<std::string> extra_jvm_args;
  std::optional<LoaderType> loader_kind;
};

struct LauncherConfig {
  std::filesystem::path root;
  std::string version;
  LaunchAuth launch_auth;
  MemorySettings memory;
  JavaSettings java;
  std::string loader_version;
  std::optional<std::filesystem::path> loader_dir_override;
  bool has_loader = false;
  std::optional<LoaderType> loader_kind;
  std::vector<std::string> extra_game_args;
  std::vector<std::string> extra_jvm_args;
  std::optional<std::string> instance_name;
  std::optional<std::string> custom_assets_url;
  std::uint64_t timeout_secs = 30;
  std::optional<std::uint32_t> width;
  std::optional<std::uint32_t> height;
  bool fullscreen = false;
  std::uint32_t download_concurrency = 10;
  std::uint32_t bundle_concurrency = 4;
  bool verify_files = true;
  bool block_service_hosts = false;
  bool cache_first = false;
  bool ipv4_only = false;
  // A DNS-over-HTTPS resolver's IP address in its literal text form.
  std::optional<std::string> doh_server;
};

// `root` made absolute against `cwd`; unchanged when it already is, or when
// the current directory could not be read (`cwd` empty).
std::filesystem::path absolute_root(const std::filesystem::path& root, const std::optional<std::filesystem::path>& cwd);

// One launch's configuration and the game data its preparation produced.
class Launcher {
 public:
  // Takes the configuration with its root made absolute against the
  // process's current directory; never fails.
  explicit Launcher(LauncherConfig config);

  const LauncherConfig& config() const { return config_; }
  std::optional<GameData>& game_data() { return game_data_; }
  const std::optional<GameData>& game_data() const { return game_data_; }

 private:
  LauncherConfig config_;
  std::optional<GameData> game_data_;
};

// The launch's game directory: root/instances/<name> with an instance name,
// otherwise root. Touches no file.
std::filesystem::path instance_game_dir(const LauncherConfig& config);

// Download parallelism, from 1 to 64.
std::uint32_t max_concurrent_downloads(const LauncherConfig& config);
// Check-job parallelism, from 1 to 16.
std::uint32_t max_concurrent_bundle_jobs(const LauncherConfig& config);

}  // namespace corvane::launcher
