#include "corvane/launcher/prepare.hpp"

#include <sys/stat.h>

#include <filesystem>
#include <iterator>
#include <optional>
#include <string>
#include <system_error>
#include <unordered_set>
#include <utility>

#include <fmt/format.h>

#include "corvane/launcher/classpath.hpp"
#include "corvane/launcher/game_arguments.hpp"
#include "corvane/launcher/game_data_file.hpp"
#include "corvane/launcher/game_files.hpp"
#include "corvane/launcher/remote_path.hpp"
#include "corvane/net/client.hpp"
#include "corvane/net/file_check.hpp"
#include "platform/fs/atomic_file.hpp"
#include "platform/fs/folder_lock.hpp"
#include "platform/fs/shared_file.hpp"
#include "platform/runtime/blocking.hpp"

namespace corvane::launcher {

namespace {

using error::core_fail;
using error::CoreError;
using error::CoreResult;
using platform::runtime::Task;

// The channel may be closed when the receiver is gone; the preparation
// still counts as done.
Task<void> send_prepared(LaunchSender sender) {
  LaunchEvent prepared{Prepared{}};
  co_await sender.send(std::move(prepared));
}

// Tells the front end which step of the preparation runs now.
Task<void> send_stage(LaunchSender sender, const char* name) {
  LaunchEvent event{Stage{name}};
  auto send = sender.send(std::move(event));
  co_await std::move(send);
}

bool java_present(const game::JavaInfo& java) {
  std::error_code ec;
  return !java.path.empty() &&
         std::filesystem::symlink_status(java.path, ec).type() != std::filesystem::file_type::not_found && !ec;
}

bool online_steps_present(const PrepareSteps& s) {
  return s.build_client && s.fetch_version && s.collect_files && s.ensure_java && s.fetch_files && s.create_loader &&
         s.verify_files && s.unpack_natives && s.copy_legacy_resources;
}

Task<CoreResult<void>> keep(std::reference_wrapper<Launcher> held, GameData data, LaunchSender sender, bool save) {
  Launcher& launcher = held;
  if (save) {
    auto saved = co_await save_game_data(instance_game_dir(launcher.config()), data);
    if (!saved) co_return core_fail(std::move(saved).error());
  }
  launcher.game_data() = std::move(data);
  co_await send_prepared(std::move(sender));
  co_return CoreResult<void>{};
}

// The version's logging configuration on a road that takes the game data as
// it stands: the launch names the file by its argument, so it is checked as
// the normal road checks every game file (digest and size). One that is
// missing or damaged is fetched (the network may answer after all), or the
// preparation fails naming it; no event is sent while it is sound.
Task<CoreResult<void>> check_log_config(LauncherConfig config, game::MinecraftVersionJson json, PrepareSteps steps,
                                        LaunchSender sender) {
  if (!json.logging || !json.logging->client) co_return CoreResult<void>{};
  const game::LoggingFile& file = json.logging->client->file;
  std::optional<std::filesystem::path> path = log_config_path(config.root, json);
  if (!path)
    co_return core_fail(
        CoreError::InvalidData{fmt::format("logging configuration id '{}' is not a file name", file.id)});
  const Files items{game::AssetItem::asset({path_text(*path), file.sha1, file.size, file.url})};
  auto look = check_items(items, 1, std::nullopt);
  auto needed = co_await std::move(look);
  if (needed && needed->empty()) co_return CoreResult<void>{};
  const std::string what = fmt::format("the logging configuration {} is missing or damaged", path_text(*path));
  if (!steps.build_client || !steps.fetch_files) co_return core_fail(CoreError::io(what));
  auto client = steps.build_client(config);
  if (!client) co_return core_fail(CoreError::Io{platform::Error(what, client.error().to_error())});
  auto fetch = steps.fetch_files(config, items, *client, sender);
  auto fetched = co_await std::move(fetch);
  if (!fetched)
    co_return core_fail(CoreError::Io{platform::Error(what + " and cannot be fetched", fetched.error().to_error())});
  co_return CoreResult<void>{};
}

// Blocking: the files a kept preparation launches with that the store may
// share with other game folders, with their digests: the version's
// libraries and client, the loader's libraries and the objects of the asset
// index the preparation left. What the kept data cannot name (an unsafe
// path, an index that is gone) is left out: the launch names its own fault.
Files shared_files(const LauncherConfig& config, const game::MinecraftVersionJson& json, const Files& loader) {
  Files out;
  if (auto items = collect_natives(config, json, game::host_platform())) out = std::move(*items);
  out.insert(out.end(), loader.begin(), loader.end());
  if (!json.asset_index || !is_safe_path_segment(json.asset_index->id)) return out;
  auto text = platform::fs::read_whole_file(config.root / "assets" / "indexes" / (json.asset_index->id + ".json"));
  if (!text) return out;
  auto index = game::parse_asset_index_data(*text);
  if (!index) return out;
  Files objects = asset_object_items(config.root, *index, std::string());
  std::move(objects.begin(), objects.end(), std::back_inserter(out));
  return out;
}

// Blocking: the files of `files` with a digest that are there but not in
// their published mode, or that this user's game may not read, each once.
// One look at each file's metadata; nothing is read.
Files off_mode(const Files& files) {
  Files out;
  std::unordered_set<std::string> seen;
  for (const auto& item : files) {
    const game::DownloadFile* file = item.if_download();
    if (!file || file->sha1.empty()) continue;
    struct stat st {};
    if (::stat(file->path.c_str(), &st) != 0) continue;
    if (net::in_published_mode(st) && platform::fs::may_read(st)) continue;
    if (seen.insert(file->path).second) out.push_back(item);
  }
  return out;
}

// A kept preparation's files in their published modes, as the normal road
// leaves them: a file the store may share with other game folders (a chmod
// through any of them reaches all) that is found in other bits goes through
// the fetch step, which puts the published mode back on the store's file,
// mending every folder that shares it, or puts a fresh copy in place, and
// names it in the Play log; a file that cannot be put right fails the
// preparation, named. With `java`, the Java runtime's files are put right
// the same way; `online` tells whether its step may ask the network.
Task<CoreResult<void>> check_kept_modes(LauncherConfig config, GameData data, PrepareSteps steps, LaunchSender sender,
                                        bool java, bool online) {
  auto looking = platform::runtime::run_blocking([config, json = data.minecraft_json, loader = data.loader_libraries] {
    return off_mode(shared_files(config, json, loader));
  });
  const Files off = co_await std::move(looking);
  const bool mend_java = java && steps.mend_java && java_present(data.minecraft_java);
  if (off.empty() && !mend_java) co_return CoreResult<void>{};
  const std::string what = off.empty()
                               ? std::string()
                               : fmt::format("the game file {} is not in its published mode", off.front().path());
  if (!off.empty() && (!steps.build_client || !steps.fetch_files))
    co_return core_fail(CoreError::io(what + " and cannot be put right"));
  if (!steps.build_client) co_return CoreResult<void>{};
  auto client = steps.build_client(config);
  if (!client) co_return core_fail(std::move(client).error());
  if (!off.empty()) {
    auto fetch = steps.fetch_files(config, off, *client, sender);
    auto fetched = co_await std::move(fetch);
    if (!fetched)
      co_return core_fail(
          CoreError::Io{platform::Error(what + " and cannot be put right", fetched.error().to_error())});
  }
  if (!mend_java) co_return CoreResult<void>{};
  auto mending = steps.mend_java(config, data.minecraft_json, data.minecraft_java, *client, sender, online);
  auto mended = co_await std::move(mending);
  if (!mended) co_return core_fail(std::move(mended).error());
  co_return CoreResult<void>{};
}

// What the steps of the normal road hand one another.
struct Online {
  LauncherConfig config;
  LaunchSender sender;
  PrepareSteps steps;
  platform::http::Client client;
  game::MinecraftVersionJson document = {};
  Files files = {};
  game::JavaInfo java = {};
  LoaderInstallOutcome outcome = {};
  // The loader's libraries that have a download address.
  Files loader_files = {};
};

// Each step reads and fills the preparation's record, which outlives it
// (the road awaits every step at once).
using OnlineStep = Task<CoreResult<void>> (*)(Online*);

Task<CoreResult<void>> version_step(Online* o) {
  auto fetch = o->steps.fetch_version(o->config, o->client);
  auto version = co_await std::move(fetch);
  if (!version) co_return core_fail(std::move(version).error());
  o->document = std::move(*version);
  co_return CoreResult<void>{};
}

Task<CoreResult<void>> files_step(Online* o) {
  auto collect = o->steps.collect_files(o->config, o->document, o->client, o->sender);
  auto files = co_await std::move(collect);
  if (!files) co_return core_fail(std::move(files).error());
  o->files = std::move(*files);
  co_return CoreResult<void>{};
}

Task<CoreResult<void>> java_step(Online* o) {
  auto ensure = o->steps.ensure_java(o->config, o->document, o->client, o->sender);
  auto java = co_await std::move(ensure);
  if (!java) co_return core_fail(std::move(java).error());
  o->java = std::move(*java);
  co_return CoreResult<void>{};
}

Task<CoreResult<void>> download_step(Online* o) {
  auto fetch = o->steps.fetch_files(o->config, o->files, o->client, o->sender);
  auto fetched = co_await std::move(fetch);
  if (!fetched) co_return core_fail(std::move(fetched).error());
  co_return CoreResult<void>{};
}

Task<CoreResult<void>> loader_step(Online* o) {
  auto request = loader_install_request(o->config, o->document.id, o->java.path);
  auto loader = o->steps.create_loader(*o->config.loader_kind);
  auto install = loader->install(o->config, std::move(request), o->client, o->sender);
  LoaderResult installed = co_await std::move(install);
  loader.reset();
  if (!installed) co_return core_fail(std::move(installed).error());
  o->outcome = std::move(*installed);
  // A file without a download address is one the loader's install makes
  // itself (the installer checks it is there): no download can bring it,
  // so it is never handed to one, and one that is missing is named.
  Files unaddressed;
  for (const auto& item : o->outcome.libraries) {
    const game::DownloadFile* file = item.if_download();
    (file && file->url.empty() ? unaddressed : o->loader_files).push_back(item);
  }
  auto look = platform::runtime::run_blocking([unaddressed] {
    for (const auto& item : unaddressed) {
      std::error_code ec;
      if (!std::filesystem::exists(item.if_download()->path, ec)) return item.if_download()->path;
    }
    return std::string();
  });
  const std::string missing = co_await std::move(look);
  if (!missing.empty())
    co_return core_fail(error::LoaderError{error::LoaderError::ApiError::library_unaddressed(missing)});
  co_return CoreResult<void>{};
}

Task<CoreResult<void>> libraries_step(Online* o) {
  auto fetch = o->steps.fetch_files(o->config, o->loader_files, o->client, o->sender);
  auto fetched = co_await std::move(fetch);
  if (!fetched) co_return core_fail(std::move(fetched).error());
  co_return CoreResult<void>{};
}

Task<CoreResult<void>> verify_step(Online* o) {
  auto verify = o->steps.verify_files(o->config, o->files, o->sender);
  auto verified = co_await std::move(verify);
  if (!verified) co_return core_fail(std::move(verified).error());
  co_return CoreResult<void>{};
}

// The step only unpacks the native archives: it gets those, not a copy of
// the thousands of other items.
Task<CoreResult<void>> natives_step(Online* o) {
  Files archives = native_archives(o->files);
  const bool has_natives = !archives.empty();
  auto unpack = o->steps.unpack_natives(o->config, o->document, std::move(archives));
  auto natives = co_await std::move(unpack);
  if (!natives) co_return core_fail(std::move(natives).error());
  o->document.natives_list = has_natives;
  co_return CoreResult<void>{};
}

// The last step: the file list is not needed after it.
Task<CoreResult<void>> legacy_resources_step(Online* o) {
  auto copy = o->steps.copy_legacy_resources(o->config, o->document, std::move(o->files));
  auto copied = co_await std::move(copy);
  if (!copied) co_return core_fail(std::move(copied).error());
  co_return CoreResult<void>{};
}

bool always(const Online&) { return true; }
bool with_loader(const Online& o) { return o.config.has_loader && o.config.loader_kind.has_value(); }
bool with_loader_downloads(const Online& o) { return with_loader(o) && !o.loader_files.empty(); }
bool with_verification(const Online& o) { return o.config.verify_files; }

struct StagedStep {
  // Sent to the front end before the step runs; none for a silent step.
  const char* stage;
  // Whether the step runs for this preparation, asked when its turn comes.
  bool (*applies)(const Online&);
  OnlineStep run;
};

// The normal road, in order, each step awaited before the next starts.
constexpr StagedStep kOnlineSteps[] = {
    {"version", always, version_step},
    {"files", always, files_step},
    {"java", always, java_step},
    {"download", always, download_step},
    {"loader", with_loader, loader_step},
    {"libraries", with_loader_downloads, libraries_step},
    {"verify", with_verification, verify_step},
    {"natives", always, natives_step},
    {nullptr, always, legacy_resources_step},
};

Task<CoreResult<GameData>> prepare_online(LauncherConfig config, LaunchSender sender, PrepareSteps steps) {
  auto client = steps.build_client(config);
  if (!client) co_return core_fail(std::move(client).error());
  Online o{std::move(config), std::move(sender), std::move(steps), std::move(*client)};
  for (const StagedStep& step : kOnlineSteps) {
    if (!step.applies(o)) continue;
    if (step.stage != nullptr) {
      auto stage = send_stage(o.sender, step.stage);
      co_await std::move(stage);
    }
    auto run = step.run(&o);
    auto done = co_await std::move(run);
    if (!done) co_return std::unexpected(std::move(done).error());
  }

  GameData data;
  data.minecraft_version = o.document.id;
  data.minecraft_json = std::move(o.document);
  data.minecraft_java = std::move(o.java);
  data.loader_libraries = std::move(o.outcome.libraries);
  data.loader_main_class = std::move(o.outcome.main_class);
  data.loader_version_id = std::move(o.outcome.version_id);
  data.loader_type = o.outcome.loader_kind;
  data.loader_extra_game_args = std::move(o.outcome.extra_game_args);
  data.loader_extra_jvm_args = std::move(o.outcome.extra_jvm_args);
  co_return data;
}

}  // namespace

Files native_archives(const Files& files) {
  Files out;
  for (const auto& item : files)
    if (item.kind() == game::AssetItem::Kind::native_asset) out.push_back(item);
  return out;
}

CoreResult<platform::http::Client> engine_client(const LauncherConfig& config, platform::http::TestNetwork test) {
  std::optional<platform::url::IpAddress> doh;
  if (config.doh_server) {
    doh = platform::url::parse_ip_address(*config.doh_server);
    if (!doh)
      return core_fail(
          CoreError::Http{platform::Error("invalid DNS-over-HTTPS server address: " + *config.doh_server)});
  }
  auto client = net::build_client(config.timeout_secs, config.ipv4_only, doh, net::TimeoutMode::total,
                                  net::ClientHooks{.test = std::move(test)});
  if (!client) return core_fail(CoreError::Http{std::move(client).error()});
  return std::move(*client);
}

Task<CoreResult<void>> download_game(std::reference_wrapper<Launcher> held, LaunchSender sender, PrepareSteps steps) {
  Launcher& launcher = held;
  const LauncherConfig& config = launcher.config();
  const auto game_dir = instance_game_dir(config);
  // Everything the preparation writes lies below the root: preparations of
  // one root (and syncs and installs of it) run one after the other, and a
  // later one finds the files an earlier one put in place.
  auto locking = platform::fs::lock_folder(config.root);
  platform::fs::FolderLock writing = co_await std::move(locking);

  Connectivity check;
  if (steps.network_reachable) check = co_await steps.network_reachable();
  const bool online = check.reachable;
  if (!online) {
    // Offline: the game directory's last preparation as it stands, no event
    // sent but what names a file put right: the logging configuration,
    // which the launch line names, is checked, and the modes of the files
    // it shares with other folders through the store.
    auto cached = co_await load_game_data(game_dir);
    if (!cached) co_return core_fail(CoreError::NoInternetNoCache{std::move(check.tls_failure)});
    auto logging = check_log_config(config, cached->minecraft_json, steps, sender);
    auto logged = co_await std::move(logging);
    if (!logged) co_return core_fail(std::move(logged).error());
    auto checking = check_kept_modes(config, *cached, steps, sender, true, false);
    auto checked = co_await std::move(checking);
    if (!checked) co_return core_fail(std::move(checked).error());
    launcher.game_data() = std::move(*cached);
    co_return CoreResult<void>{};
  }

  if (config.cache_first || !online_steps_present(steps)) {
    auto cached = co_await load_game_data(game_dir);
    if (cached && (java_present(cached->minecraft_java) || !steps.build_client || !steps.ensure_java)) {
      // Reused as it is, but for the modes of its shared files.
      auto checking = check_kept_modes(config, *cached, steps, sender, true, true);
      auto checked = co_await std::move(checking);
      if (!checked) co_return core_fail(std::move(checked).error());
      auto kept = co_await keep(launcher, std::move(*cached), sender, false);
      co_return kept;
    }
    if (cached) {
      // Only the Java runtime has gone: provision it again and keep the rest.
      auto client = steps.build_client(config);
      if (!client) co_return core_fail(std::move(client).error());
      auto java = co_await steps.ensure_java(config, cached->minecraft_json, *client, sender);
      if (!java) co_return core_fail(std::move(java).error());
      cached->minecraft_java = std::move(*java);
      // The runtime is fresh; the rest is checked as above.
      auto checking = check_kept_modes(config, *cached, steps, sender, false, true);
      auto checked = co_await std::move(checking);
      if (!checked) co_return core_fail(std::move(checked).error());
      auto kept = co_await keep(launcher, std::move(*cached), sender, true);
      co_return kept;
    }
    if (!online_steps_present(steps))
      co_return core_fail(CoreError::InvalidData{
          "game version download is not available in this build and the game directory holds no prepared game "
          "data"});
  }

  auto prepared = co_await prepare_online(config, sender, steps);
  if (!prepared) co_return core_fail(std::move(prepared).error());
  auto kept = co_await keep(launcher, std::move(*prepared), sender, true);
  co_return kept;
}

}  // namespace corvane::launcher
