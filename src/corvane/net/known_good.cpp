#include "corvane/net/known_good.hpp"

#include <functional>
#include <mutex>

namespace corvane::net {

namespace {

bool same_time(const timespec& a, const timespec& b) { return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec; }

}  // namespace

KnownGood::Shard& KnownGood::shard_of(const std::string& path) {
  return shards_[std::hash<std::string>{}(path) % kShards];
}

const KnownGood::Shard& KnownGood::shard_of(const std::string& path) const {
  return shards_[std::hash<std::string>{}(path) % kShards];
}

void KnownGood::add(const std::filesystem::path& path, const std::string& sha1) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return;
  add(path, sha1, st);
}

void KnownGood::add(const std::filesystem::path& path, const std::string& sha1, const struct stat& st) {
  if (!S_ISREG(st.st_mode)) return;
  Identity id{st.st_dev, st.st_ino, st.st_size, st.st_mtim, st.st_ctim, sha1};
  Shard& shard = shard_of(path.native());
  std::unique_lock hold(shard.lock);
  shard.files[path.native()] = std::move(id);
}

bool KnownGood::holds(const std::filesystem::path& path, const std::string& sha1) const {
  {
    const Shard& shard = shard_of(path.native());
    std::shared_lock hold(shard.lock);
    if (!shard.files.contains(path.native())) return false;
  }
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return false;
  return holds(path, sha1, st);
}

bool KnownGood::holds(const std::filesystem::path& path, const std::string& sha1, const struct stat& st) const {
  if (!S_ISREG(st.st_mode)) return false;
  const Shard& shard = shard_of(path.native());
  std::shared_lock hold(shard.lock);
  auto it = shard.files.find(path.native());
  if (it == shard.files.end()) return false;
  const Identity& id = it->second;
  return id.sha1 == sha1 && st.st_dev == id.dev && st.st_ino == id.ino && st.st_size == id.size &&
         same_time(st.st_mtim, id.mtime) && same_time(st.st_ctim, id.ctime);
}

void KnownGood::clear() {
  for (Shard& shard : shards_) {
    std::unique_lock hold(shard.lock);
    shard.files.clear();
  }
}

}  // namespace corvane::net
