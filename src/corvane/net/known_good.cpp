#include "corvane/net/known_good.hpp"

#include <functional>
#include <mutex>

namespace corvane::net {

namespace {

bool same_time(const timespec& a, const timespec& b) { return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec; }

bool earlier(const timespec& a, const timespec& b) {
  return a.tv_sec < b.tv_sec || (a.tv_sec == b.tv_sec && a.tv_nsec < b.tv_nsec);
}

FileIdentity identity_of(const struct stat& st) {
  return FileIdentity{st.st_dev, st.st_ino, st.st_size, st.st_mtim, st.st_ctim};
}

bool same_file(const FileIdentity& id, const struct stat& st) {
  return st.st_dev == id.dev && st.st_ino == id.ino && st.st_size == id.size && same_time(st.st_mtim, id.mtime) &&
         same_time(st.st_ctim, id.ctime);
}

}  // namespace

timespec change_clock_now() {
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME_COARSE, &now);
  return now;
}

KnownGood::Shard& KnownGood::shard_of(const std::string& path) {
  return shards_[std::hash<std::string>{}(path) % kShards];
}

const KnownGood::Shard& KnownGood::shard_of(const std::string& path) const {
  return shards_[std::hash<std::string>{}(path) % kShards];
}

void KnownGood::put(const std::filesystem::path& path, const std::string& sha1, const struct stat& st,
                    bool lasting) const {
  if (!S_ISREG(st.st_mode)) return;
  Entry entry{identity_of(st), sha1, lasting, true};
  const Shard& shard = shard_of(path.native());
  std::unique_lock hold(shard.lock);
  auto [it, made] = shard.files.try_emplace(path.native(), entry);
  if (!made) {
    if (!it->second.seen) unconfirmed_.fetch_sub(1);
    it->second = std::move(entry);
  }
  changed_.store(true);
}

void KnownGood::add(const std::filesystem::path& path, const std::string& sha1) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return;
  put(path, sha1, st, false);
}

void KnownGood::add(const std::filesystem::path& path, const std::string& sha1, const struct stat& now) {
  put(path, sha1, now, true);
}

void KnownGood::add(const std::filesystem::path& path, const std::string& sha1, const struct stat& before,
                    timespec since) {
  put(path, sha1, before, earlier(before.st_ctim, since));
}

bool KnownGood::holds(const std::filesystem::path& path, const std::string& sha1) const {
  {
    const Shard& shard = shard_of(path.native());
    std::shared_lock hold(shard.lock);
    if (!voucher_ && !shard.files.contains(path.native())) return false;
  }
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return false;
  return holds(path, sha1, st);
}

bool KnownGood::holds(const std::filesystem::path& path, const std::string& sha1, const struct stat& st) const {
  if (!S_ISREG(st.st_mode)) return false;
  const Shard& shard = shard_of(path.native());
  {
    std::shared_lock hold(shard.lock);
    auto it = shard.files.find(path.native());
    if (it == shard.files.end() || it->second.sha1 != sha1 || !same_file(it->second.identity, st)) {
      hold.unlock();
      if (!voucher_ || !voucher_(sha1, st)) return false;
      put(path, sha1, st, true);
      return true;
    }
    if (it->second.seen) return true;
  }
  // An adopted file confirmed for the first time: marked so that it is
  // handed on again.
  std::unique_lock hold(shard.lock);
  auto it = shard.files.find(path.native());
  if (it == shard.files.end() || it->second.sha1 != sha1 || !same_file(it->second.identity, st)) return false;
  if (!it->second.seen) unconfirmed_.fetch_sub(1);
  it->second.seen = true;
  return true;
}

void KnownGood::clear() {
  for (Shard& shard : shards_) {
    std::unique_lock hold(shard.lock);
    shard.files.clear();
  }
  unconfirmed_.store(0);
  changed_.store(true);
}

void KnownGood::adopt(std::vector<KnownFile> files) {
  clear();
  for (KnownFile& file : files) {
    Shard& shard = shard_of(file.path);
    std::unique_lock hold(shard.lock);
    shard.files.insert_or_assign(std::move(file.path), Entry{file.identity, std::move(file.sha1), true, false});
  }
  std::size_t held = 0;
  for (const Shard& shard : shards_) {
    std::shared_lock hold(shard.lock);
    held += shard.files.size();
  }
  unconfirmed_.store(held);
  changed_.store(false);
}

std::vector<KnownFile> KnownGood::lasting() const {
  std::vector<KnownFile> out;
  for (const Shard& shard : shards_) {
    std::shared_lock hold(shard.lock);
    for (const auto& [path, entry] : shard.files)
      if (entry.lasting && entry.seen) out.push_back(KnownFile{path, entry.identity, entry.sha1});
  }
  return out;
}

}  // namespace corvane::net
