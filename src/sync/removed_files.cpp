#include "sync/removed_files.hpp"

#include <fmt/format.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <chrono>
#include <cstring>
#include <ctime>
#include <system_error>
#include <utility>
#include <vector>

#include "platform/crypto/digest.hpp"
#include "platform/error/system_error.hpp"
#include "platform/fs/folder_lock.hpp"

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

Result<void> RemovedFiles::open_batch() {
  if (batch_) return {};
  if (root_.empty()) return platform::fail("no folder for removed files");
  std::error_code ec;
  fs::create_directories(root_, ec);
  auto root = DirHandle::open(root_);
  if (!root) return platform::fail(root.error());
  auto game = TRY(root->make_folder(key_));
  // A second sync within the same second gets a folder of its own; the
  // names still sort in the order the syncs ran.
  const std::string stamp = stamp_now();
  // The number follows the highest one of this second still kept, so a
  // folder trimmed away is never named again by a later sync.
  int first = 1;
  if (auto entries = game.entries()) {
    for (const auto& e : *entries) {
      if (!e.name.starts_with(stamp + "-")) continue;
      const int n = std::atoi(e.name.c_str() + stamp.size() + 1);
      first = std::max(first, n + 1);
    }
  }
  for (int n = first; n < 1000; ++n) {
    const std::string name = fmt::format("{}-{:03}", stamp, n);
    if (::mkdirat(game.fd(), name.c_str(), 0700) != 0) {
      if (errno == EEXIST) continue;
      return platform::fail(platform::errno_message("cannot make " + (game.path() / name).string(), errno));
    }
    batch_ = TRY(game.open_folder(name));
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
  if (!game_) return;
  auto entries = game_->entries();
  if (!entries) return;
  std::vector<std::string> syncs;
  for (const auto& e : *entries)
    if (e.kind == platform::fs::EntryKind::folder) syncs.push_back(e.name);
  if (syncs.size() <= kRemovedSyncsKept) return;
  std::ranges::sort(syncs);
  for (std::size_t i = 0; i + kRemovedSyncsKept < syncs.size(); ++i) game_->remove_tree(syncs[i]);
}

}  // namespace tarnavel::sync
