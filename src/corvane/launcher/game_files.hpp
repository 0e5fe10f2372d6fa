// A version's files on disk: the custom asset list and the asset index turned
// into file items, a list of items checked and fetched, the verification
// pass, native libraries unpacked, and the copy of assets into "resources"
// for old game versions.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "corvane/error/core_error.hpp"
#include "corvane/game/assets.hpp"
#include "corvane/game/platform.hpp"
#include "corvane/game/version.hpp"
#include "corvane/launcher/launcher_config.hpp"
#include "corvane/net/bundle.hpp"
#include "corvane/net/downloader.hpp"
#include "corvane/net/progress.hpp"
#include "platform/http/client.hpp"
#include "platform/runtime/runtime.hpp"
#include "platform/runtime/timer.hpp"

namespace corvane::net {
class CheckAhead;
}

namespace corvane::launcher {

// The custom list at `url` (a JSON array of path, hash, size, url) as Asset
// items below `game_dir`. Items with an empty, absolute or ".."-bearing path
// are left out.
platform::runtime::Task<error::CoreResult<std::vector<game::AssetItem>>> custom_asset_items(
    platform::http::Client client, std::string url, std::filesystem::path game_dir,
    platform::runtime::SleepFn sleep = {});

// One Asset per distinct object hash of an asset index, at
// root/assets/objects/<xx>/<hash>, fetched from "{asset_base}/{xx}/{hash}"
// (no address with an empty base), in index order. An object whose hash is
// not 40 lower-case hex digits is left out.
std::vector<game::AssetItem> asset_object_items(const std::filesystem::path& root, const game::AssetIndexData& data,
                                                const std::string& asset_base);

// The asset index as a CFile at root/assets/indexes/<id>.json holding the
// fetched text, then one Asset per distinct object hash at
// root/assets/objects/<xx>/<hash>, fetched from "{asset_base}/{xx}/{hash}".
// A hash that is not 40 lower-case hex digits is InvalidData.
platform::runtime::Task<error::CoreResult<std::vector<game::AssetItem>>> asset_index_items(
    platform::http::Client client, std::filesystem::path root, game::AssetIndexRef index, std::string asset_base,
    platform::runtime::SleepFn sleep = {});

// For library items (below `libraries_dir`) without a digest, known only by
// URL and Maven path: refuses plain http, and takes the digest from
// "<url>.sha1" where the repository publishes one, so the download is
// checked against it. Present files and other items pass unchanged.
platform::runtime::Task<error::CoreResult<std::vector<game::AssetItem>>> complete_library_digests(
    platform::http::Client client, std::vector<game::AssetItem> items, std::filesystem::path libraries_dir);

// The SHA-1 a Maven repository publishes beside the file at `url`
// ("<url>.sha1", its first word lower-cased); none when the repository has
// none or it is no digest. A redirect of it that the digest rule refuses
// fails with the rule's sentence, asked once.
platform::runtime::Task<platform::Result<std::optional<std::string>>> published_sha1(
    platform::http::Client client, std::string url, platform::runtime::SleepFn sleep = {});

struct GameFileSources {
  // "https://" and the asset host, no trailing slash (the endpoints'
  // resources address).
  std::string asset_base;
  platform::runtime::SleepFn sleep = {};
  // Called with the libraries and the client (collect_natives) as soon as
  // they are known, before the asset lists are fetched (optional).
  std::function<void(const std::vector<game::AssetItem>&)> on_libraries = {};
};

// The version's whole file list: collect_natives, then the custom asset
// items (when the configuration names a list), then the asset index and its
// objects (when the document has an asset index).
platform::runtime::Task<error::CoreResult<std::vector<game::AssetItem>>> collect_game_files(
    LauncherConfig config, game::MinecraftVersionJson json, game::GamePlatform platform, platform::http::Client client,
    GameFileSources sources);

// How file lists are downloaded.
struct FetchSettings {
  std::uint64_t timeout_secs = 30;
  std::uint32_t max_downloads = 10;
  // Concurrent check and verification jobs.
  std::uint32_t bundle_jobs = 4;
  bool ipv4_only = false;
  std::optional<platform::url::IpAddress> doh_server;
  net::DownloaderOptions downloader = {};
  // Which files the verification pass takes without a look of its own
  // (against downloader.known_good).
  net::VerifyTrust verify_trust = net::VerifyTrust::unchanged;
};

// The settings of a launch configuration.
FetchSettings fetch_settings(const LauncherConfig& config);

// Writes missing CFiles (an existing file is left alone) and answers the
// downloads needed: items whose file is missing, or present with a SHA-1
// other than the item's. Present files without a digest are trusted. At
// most `jobs` items are checked at a time. A check started ahead spares
// reading again the files it found good. With a store, such a file whose
// digest the store knows is linked from the store instead of listed.
platform::runtime::Task<error::CoreResult<std::vector<net::DownloadEntry>>> check_items(
    std::vector<game::AssetItem> items, std::uint32_t jobs, std::optional<net::ProgressSender> progress,
    std::shared_ptr<net::KnownGood> known_good = {}, std::shared_ptr<net::CheckAhead> ahead = {},
    std::shared_ptr<platform::store::FileStore> store = {});

// check_items (with the downloader's store), then the downloads. Answers
// the number of files fetched.
platform::runtime::Task<error::CoreResult<std::size_t>> fetch_items(std::vector<game::AssetItem> items,
                                                                    FetchSettings settings,
                                                                    std::optional<net::ProgressSender> progress,
                                                                    std::shared_ptr<net::CheckAhead> ahead = {});
// The same over a list the caller keeps.
platform::runtime::Task<error::CoreResult<std::size_t>> fetch_items(
    std::shared_ptr<const std::vector<game::AssetItem>> items, FetchSettings settings,
    std::optional<net::ProgressSender> progress, std::shared_ptr<net::CheckAhead> ahead = {});

// The paths (as text) of present Asset and NativeAsset files whose SHA-1
// differs from the item's; at most `jobs` files are hashed at a time.
platform::runtime::Task<error::CoreResult<std::vector<std::string>>> verify_items(
    std::vector<game::AssetItem> items, std::uint32_t jobs, std::optional<net::ProgressSender> progress,
    std::shared_ptr<net::KnownGood> known_good = {});

// verify_items (taking on trust what settings.verify_trust says); differing
// files are fetched once more, and the step fails when any still differs.
platform::runtime::Task<error::CoreResult<void>> verify_and_repair(std::vector<game::AssetItem> items,
                                                                   FetchSettings settings,
                                                                   std::optional<net::ProgressSender> progress);
// The same over a list the caller keeps.
platform::runtime::Task<error::CoreResult<void>> verify_and_repair(
    std::shared_ptr<const std::vector<game::AssetItem>> items, FetchSettings settings,
    std::optional<net::ProgressSender> progress);

// The paths of the NativeAsset items, in list order.
std::vector<std::filesystem::path> paths_of_kind(const std::vector<game::AssetItem>& items);

// Unpacks every native archive of the list, in order, flat into `dir`
// (created when there is at least one). Answers whether there was one, which
// is the version document's nativesList flag.
platform::runtime::Task<error::CoreResult<bool>> extract_natives(std::vector<game::AssetItem> items,
                                                                 std::filesystem::path dir);

// For "pre-1.6" and "legacy" asset sets: copies every present object of the
// index into game_dir/resources under its name, leaving existing targets.
// Nothing happens without the index file.
platform::runtime::Task<error::CoreResult<void>> copy_legacy_resources(std::filesystem::path root,
                                                                       std::filesystem::path game_dir,
                                                                       std::optional<std::string> assets);

}  // namespace corvane::launcher
