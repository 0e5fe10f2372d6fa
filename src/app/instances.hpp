// Installed pack instances: one folder per instance under the data folder's
// "instances", described by its instance.json.
#pragma once

#include "app/pack_source.hpp"
#include "platform/error/error.hpp"
#include "platform/json/codec_fwd.hpp"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarnavel::app {

struct InstanceInfo {
  std::string slug;
  std::string name;
  std::string version;
  PackSource source = PackSource::modrinth;
  std::string source_id;
  std::string mc_version;
  std::string loader;
  std::string loader_version;
  std::optional<std::string> icon_url;
  std::string game_dir;
  std::uint64_t mods = 0;

  friend bool operator==(const InstanceInfo&, const InstanceInfo&) = default;
};

platform::Result<InstanceInfo> deserialize_instance_info(std::string_view text);
// Compact (command answers) and pretty (instance.json); fail only on a
// game_dir that is not valid UTF-8.
platform::Result<std::string> serialize_instance_info(const InstanceInfo& info);
platform::Result<std::string> serialize_instance_info_pretty(const InstanceInfo& info);
// The answer of an install: the record's compact form, or the install's
// error unchanged.
platform::Result<std::string> instance_info_result_to_json(const platform::Result<InstanceInfo>& result);

// Every base/instances/*/instance.json that decodes, sorted by name (bytes,
// stable). Unreadable folders and files are skipped; never fails.
std::vector<InstanceInfo> read_instances(const std::filesystem::path& base);

// 1 to 128 of A-Z, a-z, 0-9, '-' and '_'.
bool is_valid_instance_slug(std::string_view slug);

// The instances of the data folder, or "cannot locate app data dir".
platform::Result<std::vector<InstanceInfo>> pack_instances();
// How many worlds the instance's game folder holds: the folders in its
// "saves" (a link or a mount point there, or at "saves" itself, is not
// counted: deletion keeps it). Never opens into a mount point.
std::uint64_t instance_world_count(const InstanceInfo& info);
// The answer of pack_instances: each record's compact form with "worlds",
// its world count, added. `before_each` is told of each record before its
// game folder is looked at.
platform::Result<std::string> write_instance_listing(const std::vector<InstanceInfo>& list,
                                                     const std::function<void(const InstanceInfo&)>& before_each = {});
// Its shape: a list of the record's shape with "worlds", an integer.
platform::json::Value instance_listing_shape();
// Removes <data>/instances/<slug> and everything below it through the one
// walk (never following a link); nothing there is success. A mount point
// below it is kept with what it holds, and the folders on the way to it:
// the answer names each one kept, relative to the instance's folder.
// Refused, with nothing removed, while a game of this process is being
// prepared or runs in the instance's folder.
platform::Result<std::vector<std::filesystem::path>> pack_delete_instance(std::string_view slug);
// "kept saves/nas: a mount point", the note for one kept mount point.
std::string kept_mount_note(const std::filesystem::path& place);

}  // namespace tarnavel::app

TARNAVEL_JSON_DECLARE_CODEC(tarnavel::app::InstanceInfo);
