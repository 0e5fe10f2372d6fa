#include "app/instances.hpp"

#include "platform/error/failure.hpp"
#include "platform/fs/atomic_file.hpp"
#include "app/folders.hpp"
#include "app/game_folders.hpp"
#include "platform/fs/dir_handle.hpp"
#include "platform/fs/walk.hpp"
#include "platform/json/json.hpp"
#include "platform/store/file_store.hpp"
#include "platform/text/utf8.hpp"

#include <algorithm>
#include <cstring>

using tarnavel::app::InstanceInfo;

template <>
struct platform::json::Record<InstanceInfo> {
  static constexpr std::string_view name = "InstanceInfo";
  static constexpr auto fields = std::tuple{
      field("slug", &InstanceInfo::slug),
      field("name", &InstanceInfo::name),
      field("version", &InstanceInfo::version),
      field("source", &InstanceInfo::source),
      field("sourceId", &InstanceInfo::source_id),
      field("mcVersion", &InstanceInfo::mc_version),
      field("loader", &InstanceInfo::loader),
      field("loaderVersion", &InstanceInfo::loader_version),
      field("iconUrl", &InstanceInfo::icon_url).optional(),
      field("gameDir", &InstanceInfo::game_dir),
      field("mods", &InstanceInfo::mods),
  };
};
TARNAVEL_JSON_RECORD_CODEC(InstanceInfo)
TARNAVEL_JSON_RECORD_SHAPE(InstanceInfo)

namespace tarnavel::app {

namespace fs = std::filesystem;
namespace json = platform::json;

namespace {

platform::Result<void> check_writable(const InstanceInfo& info) {
  if (!platform::text::is_valid_utf8(info.game_dir)) return platform::fail("path contains invalid UTF-8 characters");
  return {};
}

}  // namespace

platform::Result<InstanceInfo> deserialize_instance_info(std::string_view text) {
  return json::decode<InstanceInfo>(text);
}

platform::Result<std::string> serialize_instance_info(const InstanceInfo& info) {
  TRY(check_writable(info));
  return json::encode(info);
}

platform::Result<std::string> serialize_instance_info_pretty(const InstanceInfo& info) {
  TRY(check_writable(info));
  return json::encode_pretty(info);
}

platform::Result<std::string> instance_info_result_to_json(const platform::Result<InstanceInfo>& result) {
  if (!result) return std::unexpected(result.error());
  return serialize_instance_info(*result);
}

std::vector<InstanceInfo> read_instances(const fs::path& base) {
  std::vector<InstanceInfo> out;
  auto folder = platform::fs::DirHandle::open(base / "instances");
  if (!folder) return out;
  auto entries = folder->entries();
  if (!entries) return out;
  for (const platform::fs::DirEntry& entry : *entries) {
    if (entry.kind == platform::fs::EntryKind::file || entry.kind == platform::fs::EntryKind::other) continue;
    // An instance folder joined from elsewhere (a link, a mount) is read
    // where it leads, as the player placed it there.
    auto text = platform::fs::read_whole_file(folder->path() / entry.name / "instance.json");
    if (!text || !platform::text::is_valid_utf8(*text)) continue;
    auto info = deserialize_instance_info(*text);
    if (info) out.push_back(std::move(*info));
  }
  std::stable_sort(out.begin(), out.end(),
                   [](const InstanceInfo& a, const InstanceInfo& b) { return a.name < b.name; });
  return out;
}

bool is_valid_instance_slug(std::string_view slug) {
  if (slug.empty() || slug.size() > 128) return false;
  return std::all_of(slug.begin(), slug.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
  });
}

platform::Result<std::vector<InstanceInfo>> pack_instances() {
  fs::path data = TRY(app_data_dir());
  return read_instances(data);
}

std::uint64_t instance_world_count(const InstanceInfo& info) {
  // The game folder is the record's own choice; "saves" is judged before it
  // is opened, so a mount there (which deletion keeps) is never asked.
  auto game = platform::fs::DirHandle::open(fs::path(info.game_dir));
  if (!game) return 0;
  auto saves = game->open_folder("saves");
  if (!saves) return 0;
  auto entries = saves->entries();
  if (!entries) return 0;
  return static_cast<std::uint64_t>(std::ranges::count_if(
      *entries, [](const platform::fs::DirEntry& e) { return e.kind == platform::fs::EntryKind::folder; }));
}

platform::Result<std::string> write_instance_listing(const std::vector<InstanceInfo>& list,
                                                     const std::function<void(const InstanceInfo&)>& before_each) {
  json::Array out;
  for (const InstanceInfo& info : list) {
    TRY(check_writable(info));
    if (before_each) before_each(info);
    json::Value record = json::to_value(info);
    if (auto* object = record.if_object()) object->push_back("worlds", json::Value(instance_world_count(info)));
    out.push_back(std::move(record));
  }
  return json::write(json::Value(std::move(out)));
}

json::Value instance_listing_shape() {
  json::Value entry = json::shape_of<InstanceInfo>();
  entry["record"] = "InstanceListEntry";
  entry["fields"]["worlds"] = json::shape_of<std::uint64_t>();
  return json::list_shape(std::move(entry));
}

platform::Result<std::vector<fs::path>> pack_delete_instance(std::string_view slug) {
  fs::path data = TRY(app_data_dir());
  if (!is_valid_instance_slug(slug)) return platform::fail("invalid instance slug");
  const fs::path instances = data / "instances";
  const std::string name(slug);
  auto folder = platform::fs::DirHandle::open(instances);
  if (!folder) return std::vector<fs::path>{};
  auto kind = folder->kind_of(name);
  if (!kind || *kind == platform::fs::EntryKind::missing) return std::vector<fs::path>{};
  const fs::path target = instances / name;
  // The instance's game folder is inside it (or named by its record).
  bool running = game_running_in(target);
  for (const InstanceInfo& info : read_instances(data))
    if (info.slug == slug && !info.game_dir.empty()) running = running || game_running_in(info.game_dir);
  if (running)
    return platform::fail(platform::with_failure(
        platform::Error("cannot delete instance " + name + " while its game runs"), platform::Failure{"game-running"}));
  // The folder's links to shared files go with it: the store's files no
  // other folder holds go too, and the ones other folders hold stay
  // vouched for, so their next Play needs no hash of them. The removal is
  // the one walk: mount points below the instance keep what they hold.
  platform::fs::TreeRemoval removed;
  const auto remove = [&] { removed = platform::fs::remove_tree_keeping_mounts(*folder, name); };
  if (auto store = platform::store::FileStore::at(shared_store_dir(data)))
    store->remove_links(remove);
  else
    remove();
  if (!removed.outcome) return platform::fail(std::move(removed.outcome).error());
  return removed.kept;
}

std::string kept_mount_note(const fs::path& place) {
  return "kept " + (place.empty() ? std::string(".") : place.generic_string()) + ": a mount point";
}

}  // namespace tarnavel::app
