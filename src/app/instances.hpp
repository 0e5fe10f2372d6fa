// Installed pack instances: one folder per instance under the data folder's
// "instances", described by its instance.json.
#pragma once

#include "app/pack_source.hpp"
#include "platform/error/error.hpp"
#include "platform/fs/walk.hpp"
#include "platform/json/codec_fwd.hpp"

#include <chrono>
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
// A place a deletion kept: a mount point below the instance's folder, never
// entered, kept with what it holds and the folders on the way to it.
struct KeptPlace {
  std::string place;  // relative to the instance's folder ("minecraft/saves/nas")
  std::string path;   // where it is ("<data>/instances/<slug>/minecraft/saves/nas")

  friend bool operator==(const KeptPlace&, const KeptPlace&) = default;
};

// The answer of a deletion: every place it kept.
struct InstanceDeletion {
  std::vector<KeptPlace> kept;

  friend bool operator==(const InstanceDeletion&, const InstanceDeletion&) = default;
};

// A removal that failed after its deletion had answered (or when a start
// tried again to finish one): the instance, its name, where its files are
// now, and why. They stay there, and the next start tries again.
struct DeletionFailure {
  std::string slug;
  std::string name;
  std::string path;
  std::string error;

  friend bool operator==(const DeletionFailure&, const DeletionFailure&) = default;
};
using DeletionFailureHeard = std::function<void(const DeletionFailure&)>;

// How long a deletion's answer waits for the removal of the moved folder:
// within the file-system commands' deadline, so a removal that fails soon
// answers its error.
inline constexpr std::chrono::milliseconds kDeletionWait{2500};

// Deletes <data>/instances/<slug>: nothing there is success. Its folder is
// moved, by one rename, into <data>/instances-being-deleted/ (which no list
// shows), so the instance leaves the list, and removed from there in the
// background (`wait_for_deletions`); until it is gone its folder stays
// claimed (app/game_folders), so Play, sync and install refuse it. The
// answer waits for the removal up to `wait`: one that fails by then answers
// its error, the folder moved back with its record (removed last), so the
// instance stays listed; one still running answers as done, and should it
// fail later, `heard` is told (`deletion_failures` keeps it too) and its
// remains stay for the next start (`finish_deletions_in_background`). A
// folder holding mount points is not moved: the mounts are the player's
// places and stay where they were. It is removed in place and while
// claimed, a note in instances-being-deleted/ written first so the next
// start finishes what this one does not, and its record last: a removal
// that fails answers its error and leaves the instance listed and noted.
// Every removal goes through the one walk (never following a link, never
// entering a mount), with `step` told of each entry removed in place (and
// of the moved folder while the answer waits); the answer names each mount
// point kept. Refused, with nothing removed, while a game is prepared or
// runs in the instance's folder (in this process or another), when the
// instance's folder is itself a mount point, and when the place of
// removals is a link or a mount.
platform::Result<InstanceDeletion> pack_delete_instance(std::string_view slug,
                                                        const platform::fs::RemovalStep& step = {},
                                                        const DeletionFailureHeard& heard = {},
                                                        std::chrono::milliseconds wait = kDeletionWait);
// "kept saves/nas: a mount point", the note for one kept mount point.
std::string kept_mount_note(const std::filesystem::path& place);

// Finishes, in the background, every removal an earlier run of the program
// left in <data>/instances-being-deleted/ (closed or killed as it removed),
// telling `heard` of each that fails again. A removal another process is
// still doing is left to it. A link or a mount point where a folder of the
// program's own belongs (instances-being-deleted, removed-files, the store,
// the claims' game-folders) is said on the standard error and left alone.
void finish_deletions_in_background(DeletionFailureHeard heard = {});
// Waits until every removal this process runs in the background has ended.
void wait_for_deletions();
// Every removal this process saw fail after its answer, oldest first.
std::vector<DeletionFailure> deletion_failures();
// For the test tools alone (the launcher never sets it): called before each
// entry a deletion removes (a pause standing in for a slow disk, a gate).
void set_removal_pace(std::function<void()> before_each);

}  // namespace tarnavel::app

TARNAVEL_JSON_DECLARE_CODEC(tarnavel::app::InstanceInfo);
TARNAVEL_JSON_DECLARE_CODEC(tarnavel::app::KeptPlace);
TARNAVEL_JSON_DECLARE_CODEC(tarnavel::app::InstanceDeletion);
TARNAVEL_JSON_DECLARE_CODEC(tarnavel::app::DeletionFailure);
