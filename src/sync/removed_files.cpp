#include "sync/removed_files.hpp"

#include <fmt/format.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <optional>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "platform/crypto/digest.hpp"
#include "platform/error/system_error.hpp"
#include "platform/fs/folder_lock.hpp"
#include "platform/fs/temp_name.hpp"

namespace tarnavel::sync {

namespace fs = std::filesystem;
using platform::Result;
using platform::fs::DirHandle;

namespace {

std::string folder_key(const fs::path& game_dir) {
  const fs::path key = platform::fs::lock_key(game_dir);
  std::string name = key.filename().string();
  if (name.empty()) name = "game";
  const std::string digest = platform::crypto::digest_hex(platform::crypto::DigestAlgorithm::Sha1, key.string());
  return name + "-" + digest.substr(0, 10);
}

// The sync's time, to the second, in UTC: names that sort as they happened.
std::string stamp_now() {
  const std::time_t now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
  std::tm utc{};
  ::gmtime_r(&now, &utc);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y%m%d-%H%M%S", &utc);
  return buf;
}

}  // namespace

RemovedFiles::RemovedFiles(fs::path root, const fs::path& game_dir, Move move)
    : root_(std::move(root)), key_(folder_key(game_dir)), move_(std::move(move)) {}

fs::path RemovedFiles::game_folder(const fs::path& root, const fs::path& game_dir) {
  return root / folder_key(game_dir);
}

namespace {

// A sync's folder is "<number>-<UTC time of the sync>": "000012-20261217-131500".
// The number counts the syncs of this game folder, so the order they ran in
// is read from it whatever the clock said; the time is for the player.
// Folders of the older form "<time>-<n>" (and any other folder) come before
// every numbered one, among themselves by name.
struct SyncFolder {
  std::string name;
  std::optional<unsigned long long> number;
};

std::optional<unsigned long long> sync_number(const std::string& name) {
  const std::size_t dash = name.find('-');
  if (dash == 0 || dash == std::string::npos || dash > 18) return std::nullopt;
  const std::string_view rest = std::string_view(name).substr(dash + 1);
  // The stamp: 8 digits, '-', 6 digits.
  if (rest.size() != 15 || rest[8] != '-') return std::nullopt;
  const auto digits = [](std::string_view text) {
    return std::ranges::all_of(text, [](char c) { return c >= '0' && c <= '9'; });
  };
  if (!digits(std::string_view(name).substr(0, dash)) || !digits(rest.substr(0, 8)) || !digits(rest.substr(9)))
    return std::nullopt;
  return std::strtoull(name.c_str(), nullptr, 10);
}

// Oldest first.
std::vector<SyncFolder> sync_folders(const DirHandle& game) {
  std::vector<SyncFolder> out;
  auto entries = game.entries();
  if (!entries) return out;
  for (const auto& e : *entries)
    if (e.kind == platform::fs::EntryKind::folder && !platform::fs::is_temporary_name(e.name))
      out.push_back({e.name, sync_number(e.name)});
  std::ranges::sort(out, [](const SyncFolder& a, const SyncFolder& b) {
    if (a.number.has_value() != b.number.has_value()) return !a.number.has_value();
    if (a.number && *a.number != *b.number) return *a.number < *b.number;
    return a.name < b.name;
  });
  return out;
}

}  // namespace

Result<void> RemovedFiles::open_batch() {
  if (batch_) return {};
  if (root_.empty()) return platform::fail("no folder for removed files");
  // A folder of our own: a link there is refused, never written through.
  auto root = platform::fs::open_own_folder(root_.parent_path(), root_.filename(), true);
  if (!root) return platform::fail(root.error());
  auto game = TRY(root->make_folder(key_));
  // The number follows the highest one still kept, so a folder trimmed
  // away is never named again by a later sync.
  unsigned long long next = 1;
  for (const SyncFolder& folder : sync_folders(game))
    if (folder.number) next = std::max(next, *folder.number + 1);
  const std::string stamp = stamp_now();
  for (int tries = 0; tries < 1000; ++tries, ++next) {
    const std::string name = fmt::format("{:06}-{}", next, stamp);
    if (::mkdirat(game.fd(), name.c_str(), 0700) != 0) {
      if (errno == EEXIST) continue;
      return platform::fail(platform::errno_message("cannot make " + (game.path() / name).string(), errno));
    }
    batch_ = TRY(game.open_folder(name));
    batch_name_ = name;
    batch_path_ = game.path() / name;
    game_ = std::move(game);
    return {};
  }
  return platform::fail("cannot make a folder for removed files in " + game.path().string());
}

Result<fs::path> RemovedFiles::take(const DirHandle& folder, const std::string& name, const fs::path& place) {
  std::lock_guard hold(lock_);
  TRY(open_batch());
  auto into = TRY(batch_->open_below(place.parent_path(), true));
  TRY(move_(folder, name, into, place.filename().string()));
  return batch_path_ / place;
}

void RemovedFiles::trim() {
  std::lock_guard hold(lock_);
  if (!game_ && !root_.empty()) {
    // Nothing moved this time: the folder is only swept.
    if (auto root = platform::fs::open_own_folder(root_.parent_path(), root_.filename()))
      if (auto game = root->open_folder(key_)) game_ = std::move(*game);
  }
  if (!game_) return;
  // What a move killed part way left (a copy across file systems under a
  // temporary name) goes, as in every folder we write into.
  platform::fs::remove_stale_temporaries_below(*game_);
  if (!batch_) return;
  std::vector<SyncFolder> syncs = sync_folders(*game_);
  std::size_t count = syncs.size();
  // Oldest first; this sync's own folder is never one of those that go.
  for (const SyncFolder& folder : syncs) {
    if (count <= kRemovedSyncsKept) break;
    if (folder.name == batch_name_) continue;
    game_->remove_tree(folder.name);
    --count;
  }
}

}  // namespace tarnavel::sync
