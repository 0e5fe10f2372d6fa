#include "sync/sync.hpp"

#include "app/failure_kinds.hpp"
#include "platform/error/failure.hpp"

#include <fmt/format.h>

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <optional>
#include <system_error>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "platform/crypto/digest.hpp"
#include "platform/fs/folder_lock.hpp"
#include "platform/fs/temp_name.hpp"
#include "platform/fs/walk.hpp"
#include "platform/http/client.hpp"
#include "platform/http/digest_rule.hpp"
#include "platform/http/fetch_file.hpp"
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

using platform::fs::DirHandle;
using platform::fs::NotAFolder;

// Where one entry goes, relative to the game directory: the folders on its
// way and the file's own name in the last of them.
struct Target {
  fs::path folder;
  std::string leaf;
  std::string sha1;
};

Result<Target> entry_target(const ManifestEntry& entry) {
  TRY(validate_manifest_path(entry.filename));
  TRY(validate_manifest_path(entry.category));
  auto folder = category_folder(entry.category);
  if (!folder)
    return platform::fail(platform::with_failure(platform::Error("unknown manifest category: " + entry.category),
                                                 app::kinds::unknown_category(entry.category)));
  const fs::path file = fs::path(std::string(*folder)) / fs::path(to_forward_slashes(entry.filename));
  Target t;
  t.folder = file.parent_path();
  t.leaf = file.filename().string();
  t.sha1 = entry.sha1;
  return t;
}

// The entry's place below the game directory as the prune spells the files
// it finds: folder, '/', then the filename's components joined by '/'. A
// root entry's place is its filename alone, so a root entry that leads into
// a managed folder is found there and kept. An entry of an unknown category
// has no place (the sync refuses it before anything is pruned).
std::optional<std::string> entry_place(const ManifestEntry& entry) {
  const auto folder = category_folder(entry.category);
  if (!folder) return std::nullopt;
  std::string place(*folder);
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

// "<place> is a link to <target>; refusing to sync"; `place` is relative to
// the game directory.
platform::Error link_refusal(const DirHandle& game, const fs::path& place) {
  return platform::with_failure(platform::Error(platform::fs::describe_joined(game, place) + "; refusing to sync"),
                                app::kinds::linked_folder(place.string()));
}

// A walk's error, with a link met on the way named as the refusal.
platform::Error walk_error(const DirHandle& game, platform::Error e) {
  const NotAFolder* d = e.detail<NotAFolder>();
  if (d && d->link) return link_refusal(game, d->where);
  return e;
}

// The game directory, opened once: everything the sync reads, writes and
// deletes is reached from this handle. Made when the first entry needs it.
struct GameFolder {
  fs::path path;
  DirHandle handle;

  // Opens it when it exists; nothing when it does not.
  void open_existing() {
    if (handle) return;
    if (auto opened = DirHandle::open(path)) handle = std::move(*opened);
  }
  Result<void> make() {
    if (handle) return {};
    std::error_code ec;
    fs::create_directories(path, ec);
    if (ec) {
      // A link that leads nowhere is named as such, not as "File exists".
      if (fs::is_symlink(fs::symlink_status(path))) {
        std::error_code read_ec;
        const fs::path to = fs::read_symlink(path, read_ec);
        return platform::fail("cannot create " + path.string() + ": it is a link to " + to.string() +
                              ", which leads nowhere");
      }
      return platform::fail("cannot create " + path.string() + ": " + ec.message());
    }
    handle = TRY(DirHandle::open(path));
    return {};
  }
  // The managed folders that are links and in which the sync has nothing to
  // write or prune: left alone (nothing is written or pruned through them).
  std::unordered_set<std::string> linked_left_alone;
};
using GameFolderPtr = std::shared_ptr<GameFolder>;

// SHA-1 of an open file as lower-case hex, by the program's one file
// hasher; closes it.
Result<std::string> sha1_of(int fd, const fs::path& shown) {
  auto digest = platform::crypto::digest_fd_hex(fd, shown, platform::crypto::DigestAlgorithm::Sha1);
  ::close(fd);
  return digest;
}

// The managed folder an entry's file lies in, if any.
std::optional<std::string> managed_folder_of(const Target& target) {
  if (target.folder.empty()) return std::nullopt;
  const std::string first = target.folder.begin()->string();
  for (std::string_view folder : kManagedFolders)
    if (folder == first) return first;
  return std::nullopt;
}

using Places = std::unordered_set<std::string>;

// A target's place below the game directory, spelled as the prune spells
// the files it finds.
std::string target_place(const Target& target) {
  std::string place;
  for (const fs::path& part : target.folder) {
    const std::string name = part.string();
    if (name.empty() || name == ".") continue;
    if (!place.empty()) place += '/';
    place += name;
  }
  return place + "/" + target.leaf;
}

// A file met below a managed folder: its place below the game directory.
std::string found_place(const std::string& folder, const platform::fs::RelPath& rel, const std::string& name) {
  return folder + "/" + platform::text::to_valid_utf8(rel.join(name));
}

// Blocking: whether the sync has anything to do in the managed folder
// `folder`, which is a link. A folder no entry goes into is the player's
// own (a shared shader folder, say): nothing. Otherwise an entry of it that
// is missing or differs, or a file below it the prune would delete, is work
// through the link. The link is followed for reading only, and below it the
// one walk meets each file once, with its folder's handle.
bool work_through_link(const GameFolderPtr& game, const std::string& folder, const std::vector<Target>& targets,
                       const Places& listed) {
  std::unordered_map<std::string, std::string> wanted;  // place -> SHA-1
  for (const Target& target : targets) {
    if (managed_folder_of(target) != folder) continue;
    auto [at, fresh] = wanted.try_emplace(target_place(target), target.sha1);
    if (!fresh && at->second != target.sha1) return true;  // one file cannot match two digests
  }
  if (wanted.empty()) return false;
  // A mount point is judged before it is opened and never entered: a
  // network mount that stopped answering would hold the sync for ever. The
  // sync has work there, so it is refused.
  auto kind = game->handle.kind_of(folder);
  if (!kind || *kind != platform::fs::EntryKind::link) return true;
  auto through = DirHandle::open(game->path / folder);
  if (!through) return true;
  bool work = false;
  std::size_t matching = 0;
  platform::fs::WalkSteps steps;
  steps.entry = [&](const DirHandle& parent, const platform::fs::RelPath& rel, const platform::fs::DirEntry& entry) {
    if (work || entry.kind == platform::fs::EntryKind::mount) return false;
    if (entry.kind == platform::fs::EntryKind::folder) return true;
    const std::string place = found_place(folder, rel, entry.name);
    if (auto want = wanted.find(place); want != wanted.end()) {
      bool same = false;
      if (auto fd = parent.open_file(entry.name)) {  // a link there is refused
        auto present = sha1_of(*fd, parent.path() / entry.name);
        same = present && *present == want->second;
      }
      if (same)
        ++matching;
      else
        work = true;
    } else if (!listed.contains(place)) {
      work = !platform::fs::is_temporary_name(entry.name) || !platform::fs::temporary_in_use(parent, entry.name);
    }
    return false;
  };
  if (!platform::fs::walk_tree(*through, steps)) return true;
  return work || matching < wanted.size();
}

// Blocking, before any change: no folder on a kept entry's way is a link,
// and a managed folder that is a link is left alone when the sync has
// nothing to write or prune in it (else it is refused). Entries whose names
// the sync refuses are left to fail in their turn. Nothing is changed here:
// a refused sync leaves the game folder as it was.
Result<void> refuse_linked_folders(const GameFolderPtr& game, const std::vector<Target>& targets,
                                   const Places& listed) {
  game->open_existing();
  if (!game->handle) return {};  // nothing there yet
  for (std::string_view name : kManagedFolders) {
    const std::string folder(name);
    auto kind = game->handle.kind_of(folder);
    if (!kind || !platform::fs::is_joined(*kind)) continue;
    if (work_through_link(game, folder, targets, listed)) return platform::fail(link_refusal(game->handle, folder));
    game->linked_left_alone.insert(folder);
  }
  std::vector<fs::path> folders;
  for (const Target& target : targets)
    if (auto folder = managed_folder_of(target); !folder || !game->linked_left_alone.contains(*folder))
      folders.push_back(target.folder);
  if (auto joined = platform::fs::joined_on_the_way(game->handle, folders))
    return platform::fail(link_refusal(game->handle, *joined));
  // Not refused: what killed writers left at the top level goes.
  platform::fs::remove_stale_temporaries(game->handle);
  return {};
}

// The target's folder, opened (and made) from the game directory without
// following links, and whether the file there already has the digest.
struct Prepared {
  std::shared_ptr<DirHandle> folder;
  std::string leaf;
  bool up_to_date = false;
};

// Blocking: makes the target's folders and tells whether the file there is
// up to date. Anything but a readable regular file (a link among them) is
// simply not up to date.
Result<Prepared> prepare_target(const GameFolderPtr& game, const Target& target, const std::string& sha1) {
  TRY(game->make());
  auto folder = game->handle.open_below(target.folder, true);
  if (!folder) return platform::fail(walk_error(game->handle, std::move(folder).error()));
  Prepared p;
  p.folder = std::make_shared<DirHandle>(std::move(*folder));
  p.leaf = target.leaf;
  if (p.leaf.empty() || p.leaf == ".")
    return platform::fail("cannot write " + p.folder->path().string() + ": " + std::strerror(EISDIR));
  if (auto fd = p.folder->open_file(p.leaf)) {
    auto present = sha1_of(*fd, p.folder->path() / p.leaf);
    p.up_to_date = present && *present == sha1;
  }
  return p;
}

Task<void> report(SyncSender progress, std::uint64_t current, std::uint64_t total, std::string message) {
  SyncProgress value{current, total, std::move(message)};
  auto send = progress.send(std::move(value));
  co_await std::move(send);  // false once nobody listens, which the sync ignores
}

Task<Result<ServerManifest>> fetch_manifest(http::Client client, std::string url) {
  // No digest vouches for the manifest: each redirect of it meets the rule
  // its first address met.
  const std::string host = app::host_of(url);
  auto request = http::Request::get(std::move(url));
  request.redirect_check = http::undigested_redirects("the manifest");
  auto get = client.send(std::move(request));
  auto response = co_await std::move(get);
  if (!response) {
    // A hop the client's rule refused (https to plain http) says so after
    // the manifest's own words; every other failure is the client's.
    const auto* refused = response.error().find_detail<http::RequestError>();
    if (refused && refused->answer) co_return platform::fail(response.error().context("manifest fetch failed"));
    co_return platform::fail(std::move(response).error());
  }
  if (!response->ok()) {
    co_return platform::fail(
        platform::with_failure(platform::Error("manifest fetch failed: " + http::status_text(response->status)),
                               app::kinds::http_status(host, std::to_string(response->status), "", "manifest")));
  }
  co_return deserialize_server_manifest(response->body);
}

// Streams the entry's file next to its target and puts it in place only
// once its SHA-1 matched: a failed or cut download leaves nothing under the
// target's name, and whatever entry had that name (a link too) is replaced,
// never written through.
Task<Result<void>> download_entry(http::Client client, ManifestEntry entry, Prepared target) {
  http::FileFetch job;
  job.sources.push_back(entry.url);
  job.target = http::FileTarget::in(std::move(target.folder), std::move(target.leaf));
  job.digests.push_back({platform::crypto::DigestAlgorithm::Sha1, entry.sha1});
  auto fetching = http::fetch_file(std::move(client), std::move(job));
  auto fetched = co_await std::move(fetching);
  if (fetched) co_return Result<void>{};
  http::FetchFailure& failure = fetched.error();
  switch (failure.kind) {
    case http::FetchFailure::Kind::status:
      co_return platform::fail(platform::with_failure(
          platform::Error("download failed: " + http::status_text(failure.status)),
          app::kinds::http_status(app::host_of(entry.url), std::to_string(failure.status), entry.filename, "")));
    case http::FetchFailure::Kind::digest:
      co_return platform::fail(
          platform::with_failure(platform::Error(fmt::format("sha1 mismatch for {} (expected {}, got {})",
                                                             entry.filename, failure.expected, failure.actual)),
                                 app::kinds::checksum(entry.filename)));
    default:
      // Our own file's error or the request's, as it is.
      co_return platform::fail(std::move(failure.error));
  }
}

Task<Result<void>> sync_entry(http::Client client, GameFolderPtr game, ManifestEntry entry) {
  CO_TRY(target, entry_target(entry));
  // In a linked folder left alone: found up to date through the link.
  if (auto folder = managed_folder_of(target); folder && game->linked_left_alone.contains(*folder))
    co_return Result<void>{};
  auto prepare = [game, target, sha1 = entry.sha1] { return prepare_target(game, target, sha1); };
  auto check = platform::runtime::run_blocking_caught(std::move(prepare));
  auto checked = co_await std::move(check);
  if (!checked) co_return platform::fail(std::move(checked).error());
  if (!*checked) co_return platform::fail(std::move(*checked).error());
  if ((*checked)->up_to_date) co_return Result<void>{};
  auto download = download_entry(std::move(client), std::move(entry), std::move(**checked));
  auto done = co_await std::move(download);
  co_return done;
}

// What the prune did with one unlisted file, for the Play log.
struct PruneNote {
  std::string place;
  Result<fs::path> moved;
};
using PruneNotes = std::vector<PruneNote>;

// Blocking: moves the unlisted files below one managed folder into the
// folder of removed files (our own unheld temporaries are deleted), then
// removes the subfolders left empty. Names that are not valid UTF-8 never
// match. The folder must still be no link: one planted since the sync
// began stops it.
Result<void> prune_folder(const GameFolderPtr& game, std::string folder, const Places& listed, const FileOps& ops,
                          RemovedFiles& removed, PruneNotes& notes) {
  if (!game->handle) return {};  // no game directory, nothing to prune
  if (game->linked_left_alone.contains(folder)) return {};
  auto kind = game->handle.kind_of(folder);
  if (kind && platform::fs::is_joined(*kind)) return platform::fail(link_refusal(game->handle, folder));
  auto root = game->handle.open_folder(folder);
  if (!root) return {};  // missing, not a folder, no access
  // One walk: each file is met once, with its folder's handle. Mount points
  // are the player's own places joined here: never entered, never pruned.
  // Links are met as links (one goes as a link).
  platform::fs::WalkSteps steps;
  steps.entry = [&](const DirHandle& parent, const platform::fs::RelPath& rel, const platform::fs::DirEntry& entry) {
    if (entry.kind == platform::fs::EntryKind::folder) return true;
    if (entry.kind == platform::fs::EntryKind::mount) return false;
    const std::string place = found_place(folder, rel, entry.name);
    if (listed.contains(place)) return false;
    // A temporary that a running writer (another copy of the program, or a
    // task of this one) still fills is not ours to take; one nobody holds
    // is a killed writer's leftover, and goes.
    if (platform::fs::is_temporary_name(entry.name)) {
      if (!platform::fs::temporary_in_use(parent, entry.name)) ops.remove_file(parent, entry.name);
      return false;
    }
    // Anything else may be the player's: it is kept aside, never deleted.
    if (!ops.removed_root.empty())
      notes.push_back({place, removed.take(parent, entry.name, fs::path(folder) / rel.join(entry.name))});
    return false;
  };
  TRY(platform::fs::walk_tree(*root, steps));
  remove_empty_dirs(*root, ops);
  return {};
}

bool refused_as_plaintext(const std::string& url) {
  auto parsed = platform::url::Url::parse(url);
  return parsed && parsed->scheme() == "http" && !platform::url::is_secure_url(*parsed);
}

template <class F>
Task<Result<void>> blocking_step(F job) {
  auto run = platform::runtime::run_blocking_caught(std::move(job));
  auto done = co_await std::move(run);
  if (!done) co_return platform::fail(std::move(done).error());
  co_return std::move(*done);
}

}  // namespace

Task<Result<void>> sync_from_manifest(http::Client client, std::string manifest_url, fs::path game_dir,
                                      SyncSender progress, FileOps ops) {
  // The sender lives in the body, so it goes (and the channel can close) as
  // soon as the sync returns rather than with the coroutine frame.
  SyncSender sender = std::move(progress);
  if (auto absolute = platform::fs::require_absolute_folder(game_dir, "game folder"); !absolute) co_return absolute;
  // Entry URLs may be plain http: the manifest's digests vouch for them.
  if (refused_as_plaintext(manifest_url))
    co_return platform::fail(platform::with_failure(platform::Error(kPlaintextRefusal), app::kinds::plaintext_list()));
  // Any other address the rule refuses (one our parser cannot read) is
  // refused too, before a request.
  if (auto refused = http::undigested_refusal("the manifest", manifest_url, false))
    co_return platform::fail(platform::with_failure(platform::Error(std::move(*refused)),
                                                    app::kinds::refused_address(app::host_of(manifest_url))));

  auto locking = platform::fs::lock_folder(game_dir);
  platform::fs::FolderLock held = co_await std::move(locking);

  auto fetch = fetch_manifest(client, std::move(manifest_url));
  auto manifest = co_await std::move(fetch);
  if (!manifest) co_return platform::fail(std::move(manifest).error());

  const std::vector<const ManifestEntry*> kept = non_server_entries(manifest->files);
  const std::uint64_t total = kept.size();
  auto announce = report(sender, 0, total, fmt::format("{} files to sync", total));
  co_await std::move(announce);

  auto game = std::make_shared<GameFolder>();
  game->path = game_dir;
  auto listed = std::make_shared<Places>();
  for (const ManifestEntry* entry : kept)
    if (auto place = entry_place(*entry)) listed->insert(std::move(*place));
  {
    std::vector<Target> targets;
    for (const ManifestEntry* entry : kept)
      if (auto target = entry_target(*entry)) targets.push_back(std::move(*target));
    auto check = [game, targets = std::move(targets), listed] { return refuse_linked_folders(game, targets, *listed); };
    auto checked = blocking_step(std::move(check));
    auto refused = co_await std::move(checked);
    if (!refused) co_return refused;
  }

  for (std::uint64_t i = 0; i < total; ++i) {
    const ManifestEntry& entry = *kept[i];
    auto step = sync_entry(client, game, entry);
    auto done = co_await std::move(step);
    if (!done) co_return done;
    auto synced = report(sender, i + 1, total, "synced " + entry.filename);
    co_await std::move(synced);
  }

  auto removed = std::make_shared<RemovedFiles>(ops.removed_root, game_dir, ops.move_file);
  for (std::string_view folder : kManagedFolders) {
    auto notes = std::make_shared<PruneNotes>();
    auto prune = [game, folder = std::string(folder), listed, ops, removed, notes] {
      return prune_folder(game, folder, *listed, ops, *removed, *notes);
    };
    auto job = blocking_step(std::move(prune));
    auto pruned = co_await std::move(job);
    for (const PruneNote& note : *notes) {
      std::string line = note.moved
                             ? fmt::format("moved {} to {}", note.place, note.moved->string())
                             : fmt::format("kept {}: {}", note.place, platform::error_string(note.moved.error()));
      auto told = report(sender, total, total, std::move(line));
      co_await std::move(told);
    }
    if (!pruned) co_return pruned;
  }
  auto trim = [removed] {
    removed->trim();
    return Result<void>{};
  };
  auto trimmed = blocking_step(std::move(trim));
  co_await std::move(trimmed);
  co_return Result<void>{};
}

}  // namespace tarnavel::sync
