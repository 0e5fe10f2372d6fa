#include "corvane/launcher/game_steps.hpp"

#include <exception>
#include <functional>
#include <optional>
#include <utility>
#include <variant>

#include "corvane/game/platform.hpp"
#include "corvane/launcher/classpath.hpp"
#include "corvane/launcher/game_files.hpp"
#include "corvane/launcher/prepare_steps.hpp"
#include "corvane/launcher/version_files.hpp"
#include "corvane/net/check_ahead.hpp"
#include "corvane/net/known_good_record.hpp"
#include "corvane/net/store_hooks.hpp"
#include "platform/store/file_store.hpp"
#include "platform/runtime/blocking.hpp"
#include "platform/runtime/channel.hpp"

namespace corvane::launcher {

namespace {

using error::CoreResult;
using platform::runtime::Task;

FetchSettings settings_for(const LauncherConfig& config, const tarnavel::app::Endpoints& endpoints,
                           const GameStepHooks& hooks, std::shared_ptr<net::KnownGood> known_good,
                           std::shared_ptr<platform::store::FileStore> store) {
  auto s = fetch_settings(config);
  s.downloader.known_good = std::move(known_good);
  s.downloader.store = std::move(store);
  s.downloader.hooks.test = endpoints.test;
  s.downloader.sleep = hooks.download_sleep;
  s.downloader.bytes_tick = kBytesTick;
  return s;
}

// The program version a record of good files is written by: a record of
// any other version is not read.
constexpr std::string_view kProgram = TARNAVEL_PROGRAM_VERSION;

// What the steps of one preparation share: the files found good so far, the
// check of the libraries started while the asset index is fetched, until
// the first check of the file list takes it over, and where the record of
// good files is kept for the next preparation (none when empty), and the
// store of verified files shared with every other game folder.
struct Preparation {
  std::shared_ptr<net::KnownGood> known_good = std::make_shared<net::KnownGood>();
  std::filesystem::path store_dir;
  std::shared_ptr<platform::store::FileStore> store;
  // The store was first opened by this preparation: the files left by
  // folders removed since are collected once it is done.
  bool store_fresh = false;
  std::shared_ptr<net::CheckAhead> ahead;
  std::filesystem::path records;
  std::filesystem::path record;
  // Told once the record of the last preparation of `record_root` is read
  // (begin_record).
  std::optional<platform::runtime::Channel<bool>> record_read;
  std::filesystem::path record_root;
  // The record of `record_root` is read and the store opened.
  bool record_ready = false;
};

// The record of the last preparation of this root, read off the runtime's
// workers; a fresh one without it.
Task<void> start_record(std::filesystem::path root, std::shared_ptr<Preparation> preparation) {
  preparation->record.clear();
  // A link to the store's file, unchanged since the store checked it, is
  // as good as a file of this folder's own record.
  auto opening = net::open_store(preparation->store_dir, &preparation->store_fresh);
  preparation->store = co_await std::move(opening);
  if (preparation->store)
    preparation->known_good->vouch_with(
        [store = preparation->store](const std::string& sha1, const platform::fs::FileIdentity& identity) {
          return store->vouches(sha1, identity);
        });
  else
    preparation->known_good->vouch_with({});
  if (preparation->records.empty()) {
    preparation->known_good->clear();
    co_return;
  }
  preparation->record = net::known_good_record(preparation->records, root);
  auto read = [path = preparation->record] { return net::read_known_good(path, kProgram); };
  auto job = platform::runtime::run_blocking(std::move(read));
  std::vector<net::KnownFile> files = co_await std::move(job);
  preparation->known_good->adopt(std::move(files));
}

Task<void> read_record_and_tell(std::filesystem::path root, std::shared_ptr<Preparation> preparation,
                                platform::runtime::Channel<bool> told) {
  auto started = start_record(std::move(root), preparation);
  co_await std::move(started);
  told.try_send(true);
}

// Starts reading the last preparation's record and opening the store, once
// per preparation, beside whatever the preparation does before it needs
// them (the version's fetch).
void begin_record(const std::filesystem::path& root, const std::shared_ptr<Preparation>& preparation) {
  if (preparation->record_read) return;
  preparation->record_read.emplace(1);
  preparation->record_root = root;
  platform::runtime::spawn_detached(read_record_and_tell(root, preparation, *preparation->record_read));
}

// Hands what this preparation found good on to the next one. The record
// only spares work, so a failure to write it fails nothing.
Task<void> keep_record(std::shared_ptr<Preparation> preparation) {
  if (preparation->record.empty() && !preparation->store) co_return;
  auto write = [path = preparation->record, known_good = preparation->known_good, store = preparation->store] {
    // A record that would be written as it was read stays as it is.
    if (!path.empty() && !known_good->as_adopted()) {
      std::error_code ec;
      std::filesystem::create_directories(path.parent_path(), ec);
      (void)net::write_known_good(path, kProgram, known_good->lasting());
    }
    if (store) store->save();
  };
  auto job = platform::runtime::run_blocking(std::move(write));
  co_await std::move(job);
  if (std::exchange(preparation->store_fresh, false)) net::collect_in_background(preparation->store);
}

// This preparation's record, from what the last one of this root left: its
// checks and downloads note what they found good, its verification hashes
// only the rest; and the store opened.
// A read begun for another root (a preparation whose version fetch failed,
// then these steps used for another folder) is let finish and read again
// for this one.
Task<void> await_record(std::filesystem::path root, std::shared_ptr<Preparation> preparation) {
  for (int reads = 0; reads < 2; ++reads) {
    begin_record(root, preparation);
    const bool ours = preparation->record_root == root;
    platform::runtime::Channel<bool> read = *std::exchange(preparation->record_read, std::nullopt);
    auto told = read.receive();
    (void)co_await std::move(told);
    if (ours) break;
  }
  preparation->record_ready = true;
}

Task<CoreResult<std::vector<game::AssetItem>>> collect_step(LauncherConfig config, game::MinecraftVersionJson json,
                                                            platform::http::Client client, GameFileSources sources,
                                                            std::shared_ptr<Preparation> preparation) {
  auto reading = await_record(config.root, preparation);
  co_await std::move(reading);
  preparation->ahead = std::make_shared<net::CheckAhead>(preparation->known_good, max_concurrent_bundle_jobs(config));
  sources.on_libraries = [ahead = preparation->ahead](const std::vector<game::AssetItem>& items) {
    // The check only saves work later: should it not even start, the
    // placement survey hashes these files itself.
    try {
      ahead->start(items);
    } catch (const std::exception&) {
    }
  };
  auto collected = collect_game_files(std::move(config), std::move(json), game::host_platform(), std::move(client),
                                      std::move(sources));
  auto files = co_await std::move(collected);
  co_return files;
}

// Whether some file of the list may need its digest looked up.
bool lacks_digests(const Files& files) {
  for (const auto& item : files)
    if (const game::DownloadFile* file = item.if_download(); file && file->sha1.empty() && !file->url.empty())
      return true;
  return false;
}

// `files` is the preparation's list, which outlives this task: it is read
// where it is, and copied only when digests are to be filled in.
Task<CoreResult<void>> fetch_step(LauncherConfig config, const Files* files, platform::http::Client client,
                                  LaunchSender sender, FetchSettings settings, std::shared_ptr<net::CheckAhead> ahead) {
  std::shared_ptr<const Files> list(std::shared_ptr<void>(), files);
  if (lacks_digests(*files)) {
    auto checked = co_await complete_library_digests(client, *files, config.root / "libraries");
    if (!checked) co_return std::unexpected(std::move(checked).error());
    list = std::make_shared<const Files>(std::move(*checked));
  }
  Forwarding forwarding(std::move(sender), co_await platform::runtime::current_strand());
  auto fetch = fetch_items(std::move(list), std::move(settings), forwarding.sender(), std::move(ahead));
  auto fetched = co_await std::move(fetch);
  co_await forwarding.finish();
  if (!fetched) co_return std::unexpected(std::move(fetched).error());
  co_return CoreResult<void>{};
}

// The fetch step with this root's record and the store, read first where
// no step before it read them (a road that fetches without collecting, as
// the offline one does for its logging configuration).
Task<CoreResult<void>> fetch_with_record(LauncherConfig config, const Files* files, platform::http::Client client,
                                         LaunchSender sender, tarnavel::app::Endpoints endpoints, GameStepHooks hooks,
                                         std::shared_ptr<Preparation> preparation) {
  if (!preparation->record_ready || preparation->record_root != config.root) {
    auto reading = await_record(config.root, preparation);
    co_await std::move(reading);
  }
  auto settings = settings_for(config, endpoints, hooks, preparation->known_good, preparation->store);
  auto fetch = fetch_step(std::move(config), files, std::move(client), std::move(sender), std::move(settings),
                          std::exchange(preparation->ahead, {}));
  auto fetched = co_await std::move(fetch);
  co_return fetched;
}

// `files` is the preparation's list, which outlives this task.
Task<CoreResult<void>> verify_step(const Files* files, LaunchSender sender, FetchSettings settings) {
  Forwarding forwarding(std::move(sender), co_await platform::runtime::current_strand());
  // A view of the list, owning nothing.
  std::shared_ptr<const Files> list(std::shared_ptr<void>(), files);
  auto verified = co_await verify_and_repair(std::move(list), std::move(settings), forwarding.sender());
  co_await forwarding.finish();
  co_return verified;
}

Task<CoreResult<void>> natives_step(LauncherConfig config, game::MinecraftVersionJson json,
                                    std::vector<game::AssetItem> files) {
  auto done = co_await extract_natives(std::move(files), effective_natives_dir(config, json));
  if (!done) co_return std::unexpected(std::move(done).error());
  co_return CoreResult<void>{};
}

// The last step of a preparation: the legacy resources of the versions that
// have them.
Task<CoreResult<void>> legacy_step(LauncherConfig config, game::MinecraftVersionJson json) {
  auto copy = copy_legacy_resources(config.root, instance_game_dir(config), json.assets);
  auto copied = co_await std::move(copy);
  co_return copied;
}

}  // namespace

void add_game_file_steps(PrepareSteps& steps, const tarnavel::app::Endpoints& endpoints, GameStepHooks hooks) {
  auto preparation = std::make_shared<Preparation>();
  preparation->records = hooks.known_good_dir;
  preparation->store_dir = hooks.store_dir;
  steps.fetch_version = [manifest = endpoints.game.version_manifest, hooks, preparation](
                            LauncherConfig config, platform::http::Client client) {
    // The record and the store are read while the version is fetched.
    begin_record(config.root, preparation);
    return fetch_version_document(std::move(client), config.version, VersionSource{manifest, hooks.sleep});
  };
  steps.collect_files = [assets = endpoints.game.resources, hooks, preparation](
                            LauncherConfig config, game::MinecraftVersionJson json, platform::http::Client client,
                            LaunchSender) {
    return collect_step(std::move(config), std::move(json), std::move(client), GameFileSources{assets, hooks.sleep},
                        preparation);
  };
  steps.fetch_files = [endpoints, hooks, preparation](LauncherConfig config, const Files& files,
                                                      platform::http::Client client, LaunchSender sender) {
    return fetch_with_record(std::move(config), &files, std::move(client), std::move(sender), endpoints, hooks,
                             preparation);
  };
  steps.verify_files = [endpoints, hooks, preparation](LauncherConfig config, const Files& files, LaunchSender sender) {
    // The fetch step of this preparation confirmed its files a moment ago
    // (checked, downloaded or placed from the store): only what it did not
    // confirm is looked at again.
    auto settings = settings_for(config, endpoints, hooks, preparation->known_good, preparation->store);
    settings.verify_trust = net::VerifyTrust::confirmed;
    return verify_step(&files, std::move(sender), std::move(settings));
  };
  steps.unpack_natives = [](LauncherConfig config, game::MinecraftVersionJson json, Files files) {
    return natives_step(std::move(config), std::move(json), std::move(files));
  };
  steps.copy_legacy_resources = [](LauncherConfig config, game::MinecraftVersionJson json, Files) {
    return legacy_step(std::move(config), std::move(json));
  };
  // The records of good files for the next preparation, once the game runs.
  steps.after_launch = [preparation] { return keep_record(preparation); };
}

}  // namespace corvane::launcher
