/*
 * Works out which files a game version needs, checks them on disk, fetches those that need it, and
 * unpacks natives and old-style resources. collect_game_files joins libraries, logging
 * configuration, custom files and assets into one item list, over which the check, fetch and
 * verify functions run. fetch_items checks first and downloads only what that check returns;
 * verify_and_repair adds one round of repair on top. extract_natives and copy_legacy_resources
 * read files from disk, so they belong after the fetch.
 */
#include "corvane/launcher/game_files.hpp"

#include "platform/fs/atomic_file.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <cctype>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>
#include <system_error>
#include <unordered_set>

#include "corvane/launcher/classpath.hpp"
#include "corvane/launcher/game_arguments.hpp"
#include "corvane/launcher/remote_path.hpp"
#include "corvane/net/bundle.hpp"
#include "corvane/net/http.hpp"
#include "corvane/net/object_path.hpp"
#include "platform/archive/archive.hpp"
#include "platform/crypto/hex.hpp"
#include "platform/error/system_error.hpp"
#include "platform/http/digest_rule.hpp"
#include "platform/runtime/blocking.hpp"
#include "platform/text/case.hpp"

namespace corvane::launcher {

namespace fs = std::filesystem;
using error::CoreError;
using error::CoreResult;
using game::AssetItem;
using platform::runtime::Task;

namespace {

// Looks at the entry itself and does not follow links, so a dangling symbolic link counts as
// existing. When the status cannot be read, the answer is false.
bool exists_entry(const fs::path& p) {
  std::error_code ec;
  return fs::symlink_status(p, ec).type() != fs::file_type::not_found && !ec;
}

// Relative, and never climbing out of the folder it is joined to.
bool stays_below(std::string_view rel) {
  if (rel.empty()) return false;
  fs::path p(rel);
  // is_absolute alone is not enough on Windows: "C:x" and "\x" are not absolute there, yet joining
  // either to a folder can leave it.
  if (p.is_absolute() || p.has_root_name() || p.has_root_directory()) return false;
  // Each ".." is refused wherever it stands, so "a/../b" fails although it would end up inside the
  // folder. "mods/a.jar" passes.
  for (const auto& part : p)
    if (part == "..") return false;
  return true;
}

Task<platform::Result<void>> unpack_flat(fs::path archive, fs::path dir) {
  return platform::runtime::run_blocking([archive = std::move(archive), dir = std::move(dir)] {
    return platform::archive::extract_zip_flat(archive, dir);
  });
}

// Ends only when receive yields no message, which is why ProgressSink has to close the channel it
// made.
Task<void> drain(net::ProgressChannel channel) {
  for (;;) {
    auto message = co_await channel.receive();
    if (!message) break;
  }
}

// The caller's progress sender, or one whose messages are drained and
// dropped when the caller listens to none.
class ProgressSink {
 public:
  explicit ProgressSink(const std::optional<net::ProgressSender>& given) {
    if (given) {
      sender_ = *given;
      return;
    }
    channel_.emplace(64);
    sender_ = channel_->sender();
    // The detached task gets a channel handle of its own, because it may still be running when
    // this object is gone.
    net::ProgressChannel copy = *channel_;
    platform::runtime::spawn_detached(drain(std::move(copy)));
  }
  ~ProgressSink() {
    // Closes only a channel made here. A sender given by the caller leaves channel_ empty, and the
    // caller's channel stays open for its next use.
    if (channel_) channel_->close();
  }
  ProgressSink(const ProgressSink&) = delete;
  ProgressSink& operator=(const ProgressSink&) = delete;
  // Both ways through the constructor set sender_, so the dereference always finds a value.
  net::ProgressSender sender() const { return *sender_; }

 private:
  std::optional<net::ProgressChannel> channel_;
  std::optional<net::ProgressSender> sender_;
};

}  // namespace

Task<CoreResult<std::vector<AssetItem>>> custom_asset_items(platform::http::Client client, std::string url,
                                                            fs::path game_dir, platform::runtime::SleepFn sleep) {
  auto list = co_await net::get_json_with_retry<std::vector<game::CustomAssetItem>>(
      std::move(client), url, [](std::string_view t) { return game::parse_custom_asset_item_list(t); },
      std::move(sleep));
  if (!list) co_return error::core_fail(net::invalid_document(std::move(list).error()));
  std::vector<AssetItem> out;
  for (auto& item : *list) {
    // An entry whose path would leave the game folder is passed over and the rest of the list
    // still counts; only a list that cannot be fetched or parsed fails the call.
    if (!stays_below(item.path)) continue;
    out.push_back(AssetItem::asset(
        {path_text(game_dir / fs::path(item.path)), std::move(item.hash), item.size, std::move(item.url)}));
  }
  co_return out;
}

std::vector<AssetItem> asset_object_items(const fs::path& root, const game::AssetIndexData& data,
                                          const std::string& asset_base) {
  std::vector<AssetItem> out;
  out.reserve(data.objects.size());
  // Every object lies at "<two hex digits>/<hash>" below one folder and one
  // address: both are put together by plain concatenation (the hash is
  // ASCII), thousands of times cheaper than path arithmetic per object.
  const std::string objects_dir = path_text(root / "assets" / "objects") + "/";
  // Without a base address the items carry an empty address rather than a relative one.
  const std::string url_base = asset_base.empty() ? std::string() : asset_base + "/";
  // Names sharing one hash share one file: it is listed (and fetched) once.
  std::unordered_set<std::string_view> seen;
  // The set holds views into the hashes of `data`, which the caller keeps alive during the call;
  // no hash is copied for the comparison.
  seen.reserve(data.objects.size());
  // Each path and address is made in one piece: "<base><xx>/<hash>".
  const auto joined = [](const std::string& base, const std::string& hash) {
    std::string out;
    // The 3 is the two leading digits and the slash between them and the hash. A hash starting
    // "ab12" under ".../objects/" becomes ".../objects/ab/ab12...", which is the base, 3
    // characters and the hash.
    out.reserve(base.size() + 3 + hash.size());
    out.append(base).append(hash, 0, 2).append(1, '/').append(hash);
    return out;
  };
  for (const auto& [name, object] : data.objects) {
    // The hash test comes first, so that only well-formed hashes enter the set and become paths. A
    // malformed one is skipped here without an error; asset_index_items refuses such an index
    // before it calls this function.
    if (!platform::crypto::is_sha1_hex(object.hash) || !seen.insert(object.hash).second) continue;
    out.push_back(AssetItem::asset({joined(objects_dir, object.hash), object.hash, object.size,
                                    url_base.empty() ? std::string() : joined(url_base, object.hash)}));
  }
  return out;
}

Task<CoreResult<std::vector<AssetItem>>> asset_index_items(platform::http::Client client, fs::path root,
                                                           game::AssetIndexRef index, std::string asset_base,
                                                           platform::runtime::SleepFn sleep) {
  // The id becomes the file name "<id>.json" below assets/indexes, so it is tested before anything
  // is requested.
  if (!is_safe_path_segment(index.id))
    co_return error::core_fail(CoreError::InvalidData{fmt::format("asset index id '{}' is not a file name", index.id)});
  auto text = co_await net::get_with_retry(std::move(client), index.url, std::move(sleep));
  if (!text) co_return error::core_fail(CoreError::InvalidData{std::move(text).error()});
  auto data = game::parse_asset_index_data(*text);
  if (!data)
    co_return error::core_fail(CoreError::InvalidData{
        fmt::format("GET {}: failed to parse asset index: {}", index.url, platform::error_string(data.error()))});

  // All hashes are tested before the first item is made. Otherwise asset_object_items would skip
  // the bad ones and the game would start with assets missing and no word about it.
  for (const auto& [name, object] : data->objects)
    if (!platform::crypto::is_sha1_hex(object.hash))
      co_return error::core_fail(CoreError::InvalidData{
          fmt::format("GET {}: asset '{}' has an invalid hash '{}'", index.url, name, object.hash)});

  std::vector<AssetItem> out;
  out.reserve(data->objects.size() + 1);
  // The index is listed with the text just received, so the file on disk matches the document from
  // which the objects are taken. It accounts for the extra place reserved above.
  out.push_back(AssetItem::c_file({path_text(root / "assets" / "indexes" / (index.id + ".json")), *text}));
  std::vector<AssetItem> objects = asset_object_items(root, *data, asset_base);
  std::move(objects.begin(), objects.end(), std::back_inserter(out));
  co_return out;
}

Task<CoreResult<std::vector<AssetItem>>> complete_library_digests(platform::http::Client client,
                                                                  std::vector<AssetItem> items,
                                                                  fs::path libraries_dir) {
  // The closing slash keeps neighbours out: "/r/libraries/" is no prefix of
  // "/r/libraries-old/a.jar". Both sides are normalised, so "." and ".." parts cannot spoil the
  // comparison.
  const auto prefix = path_text(libraries_dir.lexically_normal()) + "/";
  for (auto& item : items) {
    // Stays null for item kinds other than Asset and Native, which are left as they are. Of those
    // two, only files with an address but no digest go on.
    game::DownloadFile* file = nullptr;
    if (auto* a = std::get_if<AssetItem::Asset>(&item.v)) file = &a->file;
    if (auto* n = std::get_if<AssetItem::Native>(&item.v)) file = &n->file;
    if (file == nullptr || !file->sha1.empty() || file->url.empty()) continue;
    // rfind with position 0 looks at the start of the text only, so this is a prefix test: files
    // outside the libraries folder are not completed.
    if (path_text(fs::path(file->path).lexically_normal()).rfind(prefix, 0) != 0) continue;
    // A present file without a digest is trusted and not fetched again.
    if (exists_entry(fs::path(file->path))) continue;
    // The one rule every road asks: https, this machine or a local network.
    if (auto refused = platform::http::undigested_refusal(file->path, file->url, false))
      co_return error::core_fail(CoreError::InvalidData{std::move(*refused)});
    // The repository's digest file, when it has one; a missing one leaves
    // the library unverified as before.
    auto digest = co_await published_sha1(client, file->url);
    if (!digest) co_return error::core_fail(CoreError::InvalidData{platform::error_string(digest.error())});
    if (*digest) file->sha1 = std::move(**digest);
  }
  co_return items;
}

Task<platform::Result<std::optional<std::string>>> published_sha1(platform::http::Client client, std::string url,
                                                                  platform::runtime::SleepFn sleep) {
  // The digest file vouches only as far as its transport does: a redirect of
  // it meets the rule the library's own address met. A refused hop (that
  // rule's, https to plain http, a Location that cannot be read, a loop) is
  // the library's failure, not a missing digest: it keeps its sentence.
  std::string digest_url = url + ".sha1";
  // The redirect rule is made from the library's own address, not from digest_url, since it is the
  // library that the digest has to vouch for.
  auto fetch = net::fetch_text(std::move(client), digest_url, std::move(sleep), net::kFetchAttempts,
                               platform::http::undigested_redirects(url));
  auto digest = co_await std::move(fetch);
  if (!digest) {
    if (auto refusal = digest.error().refusal()) co_return platform::fail(std::move(*refusal));
  }
  // Any other failure counts as "no digest published". The caller then leaves the digest empty and
  // goes on to the next library.
  if (!digest) co_return std::optional<std::string>();
  // Digest files may hold upper-case digits or a file name after the digest. Lower-casing and
  // cutting at the first white space turns "AB12...  lib.jar" into "ab12...". Text that starts
  // with white space is cut to nothing and counts as no digest.
  auto text = platform::text::ascii_lower(*digest);
  auto end = text.find_first_of(" \t\r\n");
  if (end != std::string::npos) text.resize(end);
  if (!platform::crypto::is_sha1_hex(text)) co_return std::optional<std::string>();
  co_return std::optional<std::string>(std::move(text));
}

Task<CoreResult<std::vector<AssetItem>>> collect_game_files(LauncherConfig config, game::MinecraftVersionJson json,
                                                            game::GamePlatform platform, platform::http::Client client,
                                                            GameFileSources sources) {
  auto items = collect_natives(config, json, platform);
  if (!items) co_return error::core_fail(CoreError::InvalidData{platform::error_string(items.error())});
  // The callback sees the list before logging, custom and asset items join it, and before the
  // first network request of this function.
  if (sources.on_libraries) sources.on_libraries(*items);
  // The version's logging configuration is a game file like the others:
  // fetched with its digest and size, kept in the records and the store.
  if (json.logging && json.logging->client) {
    const game::LoggingFile& file = json.logging->client->file;
    std::optional<fs::path> path = log_config_path(config.root, json);
    if (!path)
      co_return error::core_fail(
          CoreError::InvalidData{fmt::format("logging configuration id '{}' is not a file name", file.id)});
    items->push_back(AssetItem::asset({path_text(*path), file.sha1, file.size, file.url}));
  }
  if (config.custom_assets_url && !config.custom_assets_url->empty()) {
    // The requests run one after another, and the first failure ends the collection, so the caller
    // never receives a partial list.
    auto custom = co_await custom_asset_items(client, *config.custom_assets_url, instance_game_dir(config),
                                              sources.sleep);
    if (!custom) co_return std::unexpected(std::move(custom).error());
    std::move(custom->begin(), custom->end(), std::back_inserter(*items));
  }
  if (json.asset_index) {
    auto assets = co_await asset_index_items(client, config.root, *json.asset_index, sources.asset_base, sources.sleep);
    if (!assets) co_return std::unexpected(std::move(assets).error());
    items->reserve(items->size() + assets->size());
    std::move(assets->begin(), assets->end(), std::back_inserter(*items));
  }
  co_return std::move(*items);
}

FetchSettings fetch_settings(const LauncherConfig& config) {
  FetchSettings s;
  s.timeout_secs = config.timeout_secs;
  s.max_downloads = max_concurrent_downloads(config);
  s.bundle_jobs = max_concurrent_bundle_jobs(config);
  s.ipv4_only = config.ipv4_only;
  if (config.doh_server) s.doh_server = platform::url::parse_ip_address(*config.doh_server);
  return s;
}

Task<CoreResult<std::vector<net::DownloadEntry>>> check_items(std::vector<AssetItem> items, std::uint32_t jobs,
                                                              std::optional<net::ProgressSender> progress,
                                                              std::shared_ptr<net::KnownGood> known_good,
                                                              std::shared_ptr<net::CheckAhead> ahead,
                                                              std::shared_ptr<platform::store::FileStore> store) {
  // The sink lives in the coroutine's frame until the pass has finished. A shorter life would
  // close the drained channel while the pass is still sending to it.
  ProgressSink sink(progress);
  auto run = net::run_bundle(std::move(items), sink.sender(), jobs, std::move(known_good), std::move(ahead),
                             std::move(store));
  auto entries = co_await std::move(run);
  co_return entries;
}

Task<CoreResult<std::size_t>> fetch_items(std::vector<AssetItem> items, FetchSettings settings,
                                          std::optional<net::ProgressSender> progress,
                                          std::shared_ptr<net::CheckAhead> ahead) {
  auto list = std::make_shared<const std::vector<AssetItem>>(std::move(items));
  // `list` is a shared pointer, so this calls the overload below and not itself.
  auto run = fetch_items(std::move(list), std::move(settings), std::move(progress), std::move(ahead));
  auto count = co_await std::move(run);
  co_return count;
}

Task<CoreResult<std::size_t>> fetch_items(std::shared_ptr<const std::vector<AssetItem>> items, FetchSettings settings,
                                          std::optional<net::ProgressSender> progress,
                                          std::shared_ptr<net::CheckAhead> ahead) {
  ProgressSink sink(progress);
  auto check = net::run_shared_bundle(std::move(items), sink.sender(), settings.bundle_jobs,
                                      settings.downloader.known_good, std::move(ahead), settings.downloader.store);
  auto entries = co_await std::move(check);
  if (!entries) co_return std::unexpected(std::move(entries).error());
  // Nothing to download, so no downloader is set up. The result counts the files fetched, not the
  // items checked.
  if (entries->empty()) co_return 0;
  auto downloader = net::Downloader::create(settings.timeout_secs, settings.max_downloads, settings.ipv4_only,
                                            settings.doh_server, settings.downloader);
  if (!downloader) co_return std::unexpected(std::move(downloader).error());
  // Taken before the entries are moved into download_all; afterwards their size would no longer be
  // reliable.
  auto count = entries->size();
  auto done = co_await downloader->download_all(std::move(*entries), sink.sender());
  if (!done) co_return std::unexpected(std::move(done).error());
  co_return count;
}

namespace {

Task<CoreResult<std::vector<std::string>>> verify_shared(std::shared_ptr<const std::vector<AssetItem>> items,
                                                         std::uint32_t jobs,
                                                         std::optional<net::ProgressSender> progress,
                                                         std::shared_ptr<net::KnownGood> known_good,
                                                         net::VerifyTrust trust = net::VerifyTrust::unchanged) {
  // As in check_items, the sink must outlast the awaited pass.
  ProgressSink sink(progress);
  auto run = net::verify_shared_bundle(std::move(items), sink.sender(), jobs, std::move(known_good), trust);
  auto differing = co_await std::move(run);
  co_return differing;
}

}  // namespace

Task<CoreResult<std::vector<std::string>>> verify_items(std::vector<AssetItem> items, std::uint32_t jobs,
                                                        std::optional<net::ProgressSender> progress,
                                                        std::shared_ptr<net::KnownGood> known_good) {
  auto list = std::make_shared<const std::vector<AssetItem>>(std::move(items));
  // Leaves out the trust argument, so this pass runs with VerifyTrust::unchanged;
  // verify_and_repair takes the value from its settings for its first pass.
  auto run = verify_shared(std::move(list), jobs, std::move(progress), std::move(known_good));
  auto differing = co_await std::move(run);
  co_return differing;
}

Task<CoreResult<void>> verify_and_repair(std::vector<AssetItem> items, FetchSettings settings,
                                         std::optional<net::ProgressSender> progress) {
  auto list = std::make_shared<const std::vector<AssetItem>>(std::move(items));
  auto run = verify_and_repair(std::move(list), std::move(settings), std::move(progress));
  auto done = co_await std::move(run);
  co_return done;
}

Task<CoreResult<void>> verify_and_repair(std::shared_ptr<const std::vector<AssetItem>> list, FetchSettings settings,
                                         std::optional<net::ProgressSender> progress) {
  // The pass shares the list instead of taking a copy: it is needed again
  // only when some file differs.
  auto verify = verify_shared(list, settings.bundle_jobs, progress, settings.downloader.known_good,
                              settings.verify_trust);
  auto differing = co_await std::move(verify);
  if (!differing) co_return std::unexpected(std::move(differing).error());
  if (differing->empty()) co_return CoreResult<void>{};
  // The pass reports paths, not items. The set finds the items that belong to them without
  // searching the whole report for each one.
  std::set<std::string> bad(differing->begin(), differing->end());
  std::vector<AssetItem> again;
  for (const auto& item : *list)
    if (item.if_download() != nullptr && bad.contains(item.path())) again.push_back(item);
  // The check of fetch_items sees the differing digest and downloads anew.
  auto fetched = co_await fetch_items(again, settings, progress);
  if (!fetched) co_return std::unexpected(std::move(fetched).error());
  // Only the files fetched again are verified a second time. There is no third attempt: a file
  // that still differs is named in the error, which keeps a wrong digest in a document from
  // causing endless downloads.
  auto still = co_await verify_items(std::move(again), settings.bundle_jobs, progress, settings.downloader.known_good);
  if (!still) co_return std::unexpected(std::move(still).error());
  if (!still->empty())
    co_return error::core_fail(CoreError::InvalidData{
        fmt::format("files still differ from their digest after a second download: {}", fmt::join(*still, ", "))});
  co_return CoreResult<void>{};
}

std::vector<fs::path> paths_of_kind(const std::vector<AssetItem>& items) {
  std::vector<fs::path> out;
  for (const auto& item : items)
    if (item.kind() == AssetItem::Kind::native_asset) out.emplace_back(item.path());
  return out;
}

Task<CoreResult<bool>> extract_natives(std::vector<AssetItem> items, fs::path dir) {
  auto archives = paths_of_kind(items);
  // False means there was nothing to unpack, and the folder is then not even created. True is
  // returned only after each archive has been unpacked.
  if (archives.empty()) co_return false;
  std::error_code ec;
  fs::create_directories(dir, ec);
  if (ec) co_return error::core_fail(CoreError::io(platform::error_code_message("create " + dir.string(), ec)));
  for (const auto& archive : archives) {
    // Declared outside the try block because it is read after it. When unpack_flat throws, the
    // handler returns, so below this point `r` holds a result. Exceptions and returned errors both
    // reach the caller as a CoreError.
    std::optional<platform::Result<void>> r;
    try {
      r = co_await unpack_flat(archive, dir);
    } catch (const std::exception& e) {
      co_return error::core_fail(CoreError::Archive{e.what()});
    }
    if (!*r) co_return error::core_fail(error::from_archive_error(r->error()));
  }
  co_return true;
}

Task<CoreResult<void>> copy_legacy_resources(fs::path root, fs::path game_dir, std::optional<std::string> assets) {
  // Only these two asset sets are laid out by name; for others the call succeeds without touching
  // the disk. The test also limits the index file name below to two fixed texts.
  if (!assets || (*assets != "pre-1.6" && *assets != "legacy")) co_return CoreResult<void>{};
  auto index_path = root / "assets" / "indexes" / (*assets + ".json");
  // A missing index is no error: there is nothing to copy then.
  if (!exists_entry(index_path)) co_return CoreResult<void>{};
  std::ifstream in(index_path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  // A file that cannot be opened leaves the stream failed without having reached its end, which
  // separates it from one read to the end.
  if (!in && !in.eof()) co_return error::core_fail(CoreError::Io{platform::Error{"read " + index_path.string()}});
  auto data = game::parse_asset_index_data(ss.str());
  if (!data) co_return error::core_fail(CoreError::Json{data.error()});
  auto resources = game_dir / "resources";
  for (const auto& [name, object] : data->objects) {
    auto rel = net::asset_object_relative(object.hash);
    // An object with an unusable hash or a name that would climb out of "resources" is passed
    // over, and so is one whose source is not on disk. The others are still copied.
    if (!rel || !stays_below(name)) continue;
    auto source = root / "assets" / "objects" / fs::path(*rel);
    if (!exists_entry(source)) continue;
    // The object store files by hash, this tree by name: "sound/a.ogg" with a hash starting "ab12"
    // is copied from objects/ab/ab12... to resources/sound/a.ogg.
    auto target = resources / fs::path(name);
    std::error_code ec;
    fs::create_directories(target.parent_path(), ec);
    if (ec)
      co_return error::core_fail(
          CoreError::io(platform::error_code_message("create " + target.parent_path().string(), ec)));
    // A file already there is kept whatever it holds, so repeated launches copy only what is
    // missing and changes made in the folder survive.
    if (exists_entry(target)) continue;
    if (auto copied = platform::fs::copy_file_atomic(source, target); !copied)
      co_return error::core_fail(CoreError::Io{copied.error().context("copy to " + target.string())});
  }
  co_return CoreResult<void>{};
}

}  // namespace corvane::launcher
