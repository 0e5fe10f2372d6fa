#include "platform/fs/folder_lock.hpp"

#include "platform/runtime/timer.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <string>
#include <system_error>
#include <utility>


namespace platform::fs {

namespace stdfs = std::filesystem;

namespace {

// The folders held or waited for by the tasks of this process.
const runtime::KeyedMutex& folder_locks() {
  static const runtime::KeyedMutex locks;
  return locks;
}

}  // namespace

stdfs::path lock_key(const stdfs::path& folder) {
  std::error_code ec;
  stdfs::path absolute = stdfs::absolute(folder, ec);
  if (ec) absolute = folder;
  stdfs::path resolved = stdfs::weakly_canonical(absolute, ec);
  if (ec) resolved = absolute;
  resolved = resolved.lexically_normal();
  // "/a/b/" and "/a/b" are one folder.
  if (resolved.filename().empty() && resolved.has_relative_path()) resolved = resolved.parent_path();
  return resolved;
}

FolderLock::FolderLock(FolderLock&& other) noexcept
    : guard_(std::move(other.guard_)), fd_(std::exchange(other.fd_, -1)), made_(std::move(other.made_)) {
  other.made_.clear();
}

FolderLock& FolderLock::operator=(FolderLock&& other) noexcept {
  if (this != &other) {
    release();
    guard_ = std::move(other.guard_);
    fd_ = std::exchange(other.fd_, -1);
    made_ = std::exchange(other.made_, {});
  }
  return *this;
}

FolderLock::~FolderLock() { release(); }

void FolderLock::release() {
  if (fd_ >= 0) {
    // Still holding the flock: a process waiting for this folder finds it
    // gone once it gets the lock, and starts again.
    if (!made_.empty()) ::rmdir(made_.c_str());
    ::close(std::exchange(fd_, -1));
  }
  made_.clear();
  guard_.release();
}

namespace {

constexpr auto kPoll = std::chrono::milliseconds(100);

bool same_file(int fd, const stdfs::path& path) {
  struct stat a {}, b {};
  return ::fstat(fd, &a) == 0 && ::stat(path.c_str(), &b) == 0 && a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

}  // namespace

runtime::Task<FolderLock> lock_folder(stdfs::path folder) {
  const stdfs::path key = lock_key(folder);
  auto locking = folder_locks().lock(key.native());
  FolderLock held;
  held.guard_ = co_await std::move(locking);
  // The flock is tried without blocking and tried again on a short tick, so
  // a wait for another process holds no thread and can be cancelled.
  for (;;) {
    std::error_code ec;
    const bool made = stdfs::create_directories(key, ec);
    if (ec) co_return held;
    const int fd = ::open(key.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) co_return held;
    held.fd_ = fd;
    while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
      if (errno == EINTR) continue;
      if (errno != EWOULDBLOCK) {
        ::close(std::exchange(held.fd_, -1));
        co_return held;
      }
      auto pause = runtime::sleep_for(kPoll);
      co_await std::move(pause);
    }
    // The holder before us may have removed the folder (one it had made)
    // and another made it anew: the lock must be on the folder that is there.
    if (same_file(fd, key)) {
      if (made) held.made_ = key;
      co_return held;
    }
    ::close(std::exchange(held.fd_, -1));
  }
}

Result<void> require_absolute_folder(const stdfs::path& folder, std::string_view noun) {
  if (folder.empty()) return platform::fail("no " + std::string(noun) + " given");
  if (!folder.is_absolute())
    return platform::fail(std::string(noun) + " \"" + folder.string() + "\" is not an absolute path");
  return {};
}

}  // namespace platform::fs
