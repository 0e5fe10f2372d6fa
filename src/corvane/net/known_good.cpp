#include "corvane/net/known_good.hpp"

#include <functional>
#include <mutex>

namespace corvane::net {

namespace {

bool same_time(const timespec& a, const timespec& b) { return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec; }

}  // namespace

KnownGood::Part& KnownGood::part_of(const std::string& path) {
  return parts_[std::hash<std::string>{}(path) % kParts];
}

const KnownGood::Part& KnownGood::part_of(const std::string& path) const {
  return parts_[std::hash<std::string>{}(path) % kParts];
}

void KnownGood::add(const std::filesystem::path& path, const std::string& sha1) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return;
  add(path, sha1, st);
}

void KnownGood::add(const std::filesystem::path& path, const std::string& sha1, const struct stat& st) {
  if (!S_ISREG(st.st_mode)) return;
  Identity id{st.st_dev, st.st_ino, st.st_size, st.st_mtim, st.st_ctim, sha1};
  Part& part = part_of(path.native());
  std::unique_lock hold(part.lock);
  part.files[path.native()] = std::move(id);
}

bool KnownGood::holds(const std::filesystem::path& path, const std::string& sha1) const {
  {
    const Part& part = part_of(path.native());
    std::shared_lock hold(part.lock);
    if (!part.files.contains(path.native())) return false;
  }
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return false;
  return holds(path, sha1, st);
}

bool KnownGood::holds(const std::filesystem::path& path, const std::string& sha1, const struct stat& st) const {
  if (!S_ISREG(st.st_mode)) return false;
  const Part& part = part_of(path.native());
  std::shared_lock hold(part.lock);
  auto it = part.files.find(path.native());
  if (it == part.files.end()) return false;
  const Identity& id = it->second;
  return id.sha1 == sha1 && st.st_dev == id.dev && st.st_ino == id.ino && st.st_size == id.size &&
         same_time(st.st_mtim, id.mtime) && same_time(st.st_ctim, id.ctime);
}

void KnownGood::clear() {
  for (Part& part : parts_) {
    std::unique_lock hold(part.lock);
    part.files.clear();
  }
}

}  // namespace corvane::net
