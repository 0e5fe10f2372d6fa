/*
 * Turns one set of launch options into a complete LauncherConfig in a single pass, parsing the
 * loader kind before the values that depend on it.
 */
#include "corvane/launcher/options_config.hpp"

#include <fmt/format.h>

#include "corvane/launcher/game_arguments.hpp"
#include "corvane/launcher/launch_command.hpp"

namespace corvane::launcher {

LauncherConfig launcher_config_for(const tarnavel::app::args::GameLaunchOptions& options) {
  LauncherConfig c;
  c.root = options.game_dir;
  c.version = options.version;
  c.launch_auth.access_token = options.access_token;
  c.launch_auth.player_name = options.username;
  c.launch_auth.uuid = options.uuid;
  // Whole megabytes with the unit appended: a minimum of 512 and a maximum of 2048 give "512M" and
  // "2048M".
  c.memory = {fmt::format("{}M", options.memory_min_mb), fmt::format("{}M", options.memory_max_mb)};
  c.java.image_type = "jre";
  if (options.java_path) c.java.java_path = *options.java_path;
  c.loader_kind = parse_loader_type(options.loader_type);
  // A type that does not parse leaves this false and raises no error here, so the preparation
  // skips its loader and libraries steps.
  c.has_loader = !options.loader_type.empty() && c.loader_kind.has_value();
  c.loader_version = normalize_loader_version(c.loader_kind, options.version, options.loader_version);
  c.extra_game_args = server_join_args(options.version, options.server_address, options.server_port);
  c.extra_jvm_args = split_jvm_args(options.jvm_args);
  c.timeout_secs = 30;
  c.width = options.width;
  c.height = options.height;
  c.fullscreen = options.fullscreen;
  c.download_concurrency = 10;
  c.bundle_concurrency = 4;
  c.verify_files = true;
  c.block_service_hosts = false;
  c.cache_first = false;
  c.ipv4_only = false;
  return c;
}

}  // namespace corvane::launcher
