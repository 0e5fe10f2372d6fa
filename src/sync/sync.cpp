#include "sync/sync.hpp"

#include <fmt/format.h>

#include <memory>
#include <system_error>
#include <unordered_set>
#include <utility>

#include "platform/crypto/digest.hpp"
#include "platform/http/file_sink.hpp"
#include "platform/http/reason_phrase.hpp"
#include "platform/runtime/blocking.hpp"
#include "platform/text/utf8.hpp"
#include "platform/url/url.hpp"
#include "platform/url/url_safety.hpp"

namespace tarnavel::sync {

namespace fs = std::filesystem;
namespace http = platform::http;
using platform::Result;
using platform::runtime::Task;

namespace {

constexpr const char* kPlaintextRefusal = "manifest is served over plaintext HTTP — refusing to sync";

// Where one entry goes: its category's folder and the file below it.
struct Target {
  fs::path folder;
  fs::path file;
};

Result<Target> entry_target(const fs::path& game_dir, const ManifestEntry& entry) {
  TRY(validate_manifest_path(entry.filename));
  TRY(validate_manifest_path(entry.category));
  auto folder = category_folder(entry.category);
  if (!folder) return platform::fail("unknown manifest category: " + entry.category);
  Target t;
  t.folder = folder->empty() ? game_dir : game_dir / *folder;
  t.file = t.folder / fs::path(to_forward_slashes(entry.filename));
  return t;
}

// The entry's place below the game directory as the prune spells the files
// it finds: folder, '/', then the filename's components joined by '/'. A
// root entry's place is its filename alone, so a root entry that leads into
// a managed folder is found there and kept.
std::string entry_place(const ManifestEntry& entry) {
  std::string place(*category_folder(entry.category));
  const std::string slashed = to_forward_slashes(entry.filename);
  for (std::size_t start = 0; start <= slashed.size();) {
    std::size_t end = slashed.find('/', start);
    if (end == std::string::npos) end = slashed.size();
    std::string_view component = std::string_view(slashed).substr(start, end - start);
    start = end + 1;
    if (component.empty() || component == ".") continue;
    if (!place.empty()) place += '/';
    place += component;
  }
  return place;
}

Result<void> create_folder(const fs::path& folder) {
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec) return platform::fail("cannot create " + folder.string() + ": " + ec.message());
  return {};
}

// Blocking: makes the target's folders and tells whether the file there
// already has the entry's digest. Anything but a readable regular file is
// simply not up to date.
Result<bool> prepare_target(const Target& target, const std::string& sha1) {
  TRY(create_folder(target.folder));
  TRY(create_folder(target.file.parent_path()));
  std::error_code ec;
  if (!fs::is_regular_file(target.file, ec)) return false;
  auto present = platform::crypto::digest_file_hex(target.file, platform::crypto::DigestAlgorithm::Sha1);
  return present && *present == sha1;
}

Task<void> report(SyncSender progress, std::uint64_t current, std::uint64_t total, std::string message) {
  SyncProgress value{current, total, std::move(message)};
  auto send = progress.send(std::move(value));
  co_await std::move(send);  // false once nobody listens, which the sync ignores
}

Task<Result<ServerManifest>> fetch_manifest(http::Client client, std::string url) {
  auto get = client.get(std::move(url));
  auto response = co_await std::move(get);
  if (!response) co_return platform::fail(std::move(response).error());
  if (!response->ok()) co_return platform::fail("manifest fetch failed: " + http::status_text(response->status));
  co_return deserialize_server_manifest(response->body);
}

// Streams the entry's file next to its target and puts it in place only
// once its SHA-1 matched: a failed or cut download leaves nothing under the
// target's name.
Task<Result<void>> download_entry(http::Client client, ManifestEntry entry, fs::path file) {
  CO_TRY(sink, http::FileSink::create(file, {"SHA1"}));
  http::Request request = http::Request::get(entry.url);
  request.sink = sink->chunk_sink();
  auto send = client.send(std::move(request));
  auto response = co_await std::move(send);
  if (!response) co_return platform::fail(std::move(response).error());
  if (!response->ok()) co_return platform::fail("download failed: " + http::status_text(response->status));
  const std::string got = sink->hex_digest("SHA1").value_or("");
  if (got != entry.sha1)
    co_return platform::fail(
        fmt::format("sha1 mismatch for {} (expected {}, got {})", entry.filename, entry.sha1, got));
  co_return sink->commit();
}

Task<Result<void>> sync_entry(http::Client client, fs::path game_dir, ManifestEntry entry) {
  CO_TRY(target, entry_target(game_dir, entry));
  auto prepare = [target, sha1 = entry.sha1] { return prepare_target(target, sha1); };
  auto check = platform::runtime::run_blocking_caught(std::move(prepare));
  auto checked = co_await std::move(check);
  if (!checked) co_return platform::fail(std::move(checked).error());
  if (!*checked) co_return platform::fail(std::move(*checked).error());
  if (**checked) co_return Result<void>{};
  auto download = download_entry(std::move(client), std::move(entry), std::move(target.file));
  auto done = co_await std::move(download);
  co_return done;
}

using Places = std::unordered_set<std::string>;

// Blocking: deletes the unlisted files below one managed folder, then the
// subfolders left empty. Names that are not valid UTF-8 never match.
Result<void> prune_folder(const fs::path& root, std::string_view folder, const Places& listed, const FileOps& ops) {
  auto files = TRY(list_files_below(root));
  for (const fs::path& rel : files) {
    const std::string place = std::string(folder) + "/" + platform::text::to_valid_utf8(rel.generic_string());
    if (!listed.contains(place)) ops.remove_file(root / rel);
  }
  remove_empty_dirs(root, ops);
  return {};
}

bool refused_as_plaintext(const std::string& url) {
  auto parsed = platform::url::Url::parse(url);
  return parsed && parsed->scheme() == "http" && !platform::url::is_secure_url(*parsed);
}

}  // namespace

Task<Result<void>> sync_from_manifest(http::Client client, std::string manifest_url, fs::path game_dir,
                                      SyncSender progress, FileOps ops) {
  // The sender lives in the body, so it goes (and the channel can close) as
  // soon as the sync returns rather than with the coroutine frame.
  SyncSender sender = std::move(progress);
  // Entry URLs may be plain http: the manifest's digests vouch for them.
  if (refused_as_plaintext(manifest_url)) co_return platform::fail(kPlaintextRefusal);

  auto fetch = fetch_manifest(client, std::move(manifest_url));
  auto manifest = co_await std::move(fetch);
  if (!manifest) co_return platform::fail(std::move(manifest).error());

  const std::vector<const ManifestEntry*> kept = non_server_entries(manifest->files);
  const std::uint64_t total = kept.size();
  auto announce = report(sender, 0, total, fmt::format("{} files to sync", total));
  co_await std::move(announce);

  for (std::uint64_t i = 0; i < total; ++i) {
    const ManifestEntry& entry = *kept[i];
    auto step = sync_entry(client, game_dir, entry);
    auto done = co_await std::move(step);
    if (!done) co_return done;
    auto synced = report(sender, i + 1, total, "synced " + entry.filename);
    co_await std::move(synced);
  }

  auto listed = std::make_shared<Places>();
  for (const ManifestEntry* entry : kept) listed->insert(entry_place(*entry));
  for (std::string_view folder : kManagedFolders) {
    auto prune = [root = game_dir / folder, folder, listed, ops] { return prune_folder(root, folder, *listed, ops); };
    auto job = platform::runtime::run_blocking_caught(std::move(prune));
    auto pruned = co_await std::move(job);
    if (!pruned) co_return platform::fail(std::move(pruned).error());
    if (!*pruned) co_return platform::fail(std::move(*pruned).error());
  }
  co_return Result<void>{};
}

}  // namespace tarnavel::sync
