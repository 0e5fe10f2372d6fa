#include "app/game_folders.hpp"

#include <algorithm>
#include <mutex>
#include <set>
#include <utility>

#include "platform/fs/folder_lock.hpp"

namespace tarnavel::app {

namespace {

struct Claimed {
  std::mutex lock;
  std::set<std::string> keys;
};

Claimed& claimed() {
  static Claimed c;
  return c;
}

}  // namespace

GameFolderClaim& GameFolderClaim::operator=(GameFolderClaim&& other) noexcept {
  if (this != &other) {
    release();
    key_ = std::exchange(other.key_, {});
  }
  return *this;
}

void GameFolderClaim::release() {
  if (key_.empty()) return;
  Claimed& c = claimed();
  std::lock_guard hold(c.lock);
  c.keys.erase(key_);
  key_.clear();
}

std::optional<GameFolderClaim> claim_game_folder(const std::filesystem::path& game_dir) {
  std::string key = platform::fs::lock_key(game_dir).string();
  Claimed& c = claimed();
  std::lock_guard hold(c.lock);
  if (!c.keys.insert(key).second) return std::nullopt;
  return GameFolderClaim(std::move(key));
}

bool game_running_in(const std::filesystem::path& folder) {
  const std::filesystem::path root = platform::fs::lock_key(folder);
  Claimed& c = claimed();
  std::lock_guard hold(c.lock);
  for (const std::string& key : c.keys) {
    const std::filesystem::path p(key);
    auto [r, k] = std::mismatch(root.begin(), root.end(), p.begin(), p.end());
    if (r == root.end()) return true;
  }
  return false;
}

}  // namespace tarnavel::app
