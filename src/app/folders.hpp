// The program's per-user folders, the game directory of a directory server
// and the slug rule that turns names and ids into folder names.
#pragma once

#include "platform/error/error.hpp"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace tarnavel::app {

struct ProjectDirs {
  std::filesystem::path config;  // $XDG_CONFIG_HOME/tarnavel, else ~/.config/tarnavel
  std::filesystem::path data;    // $XDG_DATA_HOME/tarnavel, else ~/.local/share/tarnavel
};

// Both folders, or nothing when either cannot be resolved (no absolute XDG
// variable and no absolute HOME). Read from the environment on every call.
std::optional<ProjectDirs> project_dirs();

// The data folder, or "cannot locate app data dir". Creates nothing.
platform::Result<std::filesystem::path> app_data_dir();

// base/instances/server-<slugify(server_id)>; touches no file.
std::filesystem::path server_instance_dir(const std::filesystem::path& base, std::string_view server_id);

// base/store: the verified files every game folder shares.
std::filesystem::path shared_store_dir(const std::filesystem::path& base);

// Lower-case ASCII letters and digits kept, every run of other characters
// (non-ASCII included) one hyphen, hyphens at both ends dropped; "pack" when
// nothing is left.
std::string slugify(std::string_view text);

}  // namespace tarnavel::app
