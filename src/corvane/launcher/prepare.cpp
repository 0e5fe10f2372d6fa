#include "corvane/launcher/prepare.hpp"

#include <filesystem>
#include <system_error>
#include <utility>

#include "corvane/launcher/game_data_file.hpp"
#include "corvane/net/client.hpp"
#include "corvane/net/ip_address.hpp"
#include "platform/fs/folder_lock.hpp"
#include "platform/runtime/blocking.hpp"

namespace corvane::launcher {

namespace {

using error::core_fail;
using error::CoreError;
using error::CoreResult;
using platform::runtime::Task;

// The channel may be closed when the receiver is gone; the preparation
// still counts as done.
Task<void> send_prepared(LaunchSender sender) { co_await sender.send(LaunchEvent{Prepared{}}); }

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

Task<CoreResult<void>> keep(Launcher& launcher, GameData data, LaunchSender sender, bool save) {
  if (save) {
    auto saved = co_await save_game_data(instance_game_dir(launcher.config()), data);
    if (!saved) co_return core_fail(std::move(saved).error());
  }
  launcher.game_data() = std::move(data);
  co_await send_prepared(std::move(sender));
  co_return CoreResult<void>{};
}

// The normal road, each step awaited before the next starts.
Task<CoreResult<GameData>> prepare_online(LauncherConfig config, LaunchSender sender, PrepareSteps steps) {
  auto client = steps.build_client(config);
  if (!client) co_return core_fail(std::move(client).error());

  {
    auto stage = send_stage(sender, "version");
    co_await std::move(stage);
  }
  auto version = co_await steps.fetch_version(config, *client);
  if (!version) co_return core_fail(std::move(version).error());
  game::MinecraftVersionJson document = std::move(*version);

  {
    auto stage = send_stage(sender, "files");
    co_await std::move(stage);
  }
  auto files = co_await steps.collect_files(config, document, *client, sender);
  if (!files) co_return core_fail(std::move(files).error());

  {
    auto stage = send_stage(sender, "java");
    co_await std::move(stage);
  }
  auto java = co_await steps.ensure_java(config, document, *client, sender);
  if (!java) co_return core_fail(std::move(java).error());

  {
    auto stage = send_stage(sender, "download");
    co_await std::move(stage);
  }
  auto fetched = co_await steps.fetch_files(config, *files, *client, sender);
  if (!fetched) co_return core_fail(std::move(fetched).error());

  LoaderInstallOutcome outcome;
  if (config.has_loader && config.loader_kind) {
    auto request = loader_install_request(config, document.id, java->path);
    LoaderResult installed;
    {
      {
        auto stage = send_stage(sender, "loader");
        co_await std::move(stage);
      }
      auto loader = steps.create_loader(*config.loader_kind);
      installed = co_await loader->install(config, std::move(request), *client, sender);
    }
    if (!installed) co_return core_fail(std::move(installed).error());
    outcome = std::move(*installed);
    // A file without a download address is one the loader's install makes
    // itself (the installer checks it is there): no download can bring it,
    // so it is never handed to one, and one that is missing is named.
    Files fetchable, unaddressed;
    for (const auto& item : outcome.libraries) {
      const game::DownloadFile* file = item.if_download();
      (file && file->url.empty() ? unaddressed : fetchable).push_back(item);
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
      co_return core_fail(error::LoaderError{
          error::LoaderError::ApiError{"loader library " + missing + " is missing and has no download address"}});
    if (!fetchable.empty()) {
      {
        auto stage = send_stage(sender, "libraries");
        co_await std::move(stage);
      }
      auto libraries = co_await steps.fetch_files(config, fetchable, *client, sender);
      if (!libraries) co_return core_fail(std::move(libraries).error());
    }
  }

  if (config.verify_files) {
    {
      auto stage = send_stage(sender, "verify");
      co_await std::move(stage);
    }
    auto verified = co_await steps.verify_files(config, *files, sender);
    if (!verified) co_return core_fail(std::move(verified).error());
  }

  // The step only unpacks the native archives: it gets those, not a copy of
  // the thousands of other items.
  Files archives = native_archives(*files);
  const bool has_natives = !archives.empty();
  {
    auto stage = send_stage(sender, "natives");
    co_await std::move(stage);
  }
  auto natives = co_await steps.unpack_natives(config, document, std::move(archives));
  if (!natives) co_return core_fail(std::move(natives).error());
  document.natives_list = has_natives;

  auto resources = co_await steps.copy_legacy_resources(config, document, std::move(*files));
  if (!resources) co_return core_fail(std::move(resources).error());

  GameData data;
  data.minecraft_version = document.id;
  data.minecraft_json = std::move(document);
  data.minecraft_java = std::move(*java);
  data.loader_libraries = std::move(outcome.libraries);
  data.loader_main_class = std::move(outcome.main_class);
  data.loader_version_id = std::move(outcome.version_id);
  data.loader_type = outcome.loader_kind;
  data.loader_extra_game_args = std::move(outcome.extra_game_args);
  data.loader_extra_jvm_args = std::move(outcome.extra_jvm_args);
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
  std::optional<net::IpAddress> doh;
  if (config.doh_server) {
    doh = net::IpAddress::parse(*config.doh_server);
    if (!doh)
      return core_fail(
          CoreError::Http{platform::Error("invalid DNS-over-HTTPS server address: " + *config.doh_server)});
  }
  auto client = net::build_client(config.timeout_secs, config.ipv4_only, doh, net::TimeoutMode::total,
                                  net::ClientHooks{.test = std::move(test)});
  if (!client) return core_fail(CoreError::Http{std::move(client).error()});
  return std::move(*client);
}

Task<CoreResult<void>> download_game(Launcher& launcher, LaunchSender sender, PrepareSteps steps) {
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
    // Offline: the game directory's last preparation as it stands, no file
    // checked and no event sent.
    auto cached = co_await load_game_data(game_dir);
    if (!cached) co_return core_fail(CoreError::NoInternetNoCache{std::move(check.tls_failure)});
    launcher.game_data() = std::move(*cached);
    co_return CoreResult<void>{};
  }

  if (config.cache_first || !online_steps_present(steps)) {
    auto cached = co_await load_game_data(game_dir);
    if (cached && (java_present(cached->minecraft_java) || !steps.build_client || !steps.ensure_java)) {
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
