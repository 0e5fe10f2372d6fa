#include "corvane/net/known_good.hpp"

#include <mutex>

namespace corvane::net {

namespace {

bool same_time(const timespec& a, const timespec& b) { return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec; }

}  // namespace

void KnownGood::add(const std::filesystem::path& path, const std::string& sha1) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return;
  add(path, sha1, st);
}

void KnownGood::add(const std::filesystem::path& path, const std::string& sha1, const struct stat& st) {
  if (!S_ISREG(st.st_mode)) return;
  Identity id{st.st_dev, st.st_ino, st.st_size, st.st_mtim, st.st_ctim, sha1};
  std::unique_lock hold(lock_);
  files_[path.native()] = std::move(id);
}

bool KnownGood::holds(const std::filesystem::path& path, const std::string& sha1) const {
  {
    std::shared_lock hold(lock_);
    if (!files_.contains(path.native())) return false;
  }
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return false;
  return holds(path, sha1, st);
}

bool KnownGood::holds(const std::filesystem::path& path, const std::string& sha1, const struct stat& st) const {
  if (!S_ISREG(st.st_mode)) return false;
  std::shared_lock hold(lock_);
  auto it = files_.find(path.native());
  if (it == files_.end()) return false;
  const Identity& id = it->second;
  return id.sha1 == sha1 && st.st_dev == id.dev && st.st_ino == id.ino && st.st_size == id.size &&
         same_time(st.st_mtim, id.mtime) && same_time(st.st_ctim, id.ctime);
}

void KnownGood::clear() {
  std::unique_lock hold(lock_);
  files_.clear();
}

}  // namespace corvane::net
