#include "platform/fs/folder_lock.hpp"

#include "platform/runtime/timer.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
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
    : guard_(std::move(other.guard_)),
      fd_(std::exchange(other.fd_, -1)),
      file_fd_(std::exchange(other.file_fd_, -1)),
      made_(std::move(other.made_)) {
  other.made_.clear();
}

FolderLock& FolderLock::operator=(FolderLock&& other) noexcept {
  if (this != &other) {
    release();
    guard_ = std::move(other.guard_);
    fd_ = std::exchange(other.fd_, -1);
    file_fd_ = std::exchange(other.file_fd_, -1);
    made_ = std::exchange(other.made_, {});
  }
  return *this;
}

FolderLock::~FolderLock() { release(); }

void FolderLock::close_fds() {
  if (fd_ >= 0) ::close(std::exchange(fd_, -1));
  if (file_fd_ >= 0) ::close(std::exchange(file_fd_, -1));
}

void FolderLock::release() {
  if (fd_ >= 0) {
    // Still holding the flock: a process waiting for this folder finds it
    // gone once it gets the lock, and starts again.
    if (!made_.empty()) ::rmdir(made_.c_str());
    close_fds();
  }
  made_.clear();
  guard_.release();
}

namespace {

constexpr auto kPoll = std::chrono::milliseconds(100);

// Where the folder's lock is kept when the file system refuses an
// exclusive lock on the folder itself (one opened for reading, as every
// folder is: an NFSv4 client turns flock into a byte-range lock, which
// needs a descriptor open for writing). A file of this user's own, named
// for the folder's key, opened for writing: it keeps the processes of this
// machine apart. The same file system refuses every process alike, so all
// of them meet at the same file.
int fallback_lock_file(const stdfs::path& key) {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  stdfs::path base = runtime && runtime[0] == '/' ? stdfs::path(runtime) : stdfs::path("/tmp");
  base /= "tarnavel-locks-" + std::to_string(::getuid());
  if (::mkdir(base.c_str(), 0700) != 0 && errno != EEXIST) return -1;
  const int dir = ::open(base.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (dir < 0) return -1;
  struct stat st {};
  // Someone else's folder under our name is not ours to lock in.
  if (::fstat(dir, &st) != 0 || st.st_uid != ::getuid() || (st.st_mode & 0077) != 0) {
    ::close(dir);
    return -1;
  }
  std::uint64_t h = 0xcbf29ce484222325ULL;  // FNV-1a over the key's bytes
  for (unsigned char c : key.native()) h = (h ^ c) * 0x100000001b3ULL;
  char name[32];
  std::snprintf(name, sizeof name, "%016llx.lock", static_cast<unsigned long long>(h));
  const int fd = ::openat(dir, name, O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
  ::close(dir);
  return fd;
}

// Tries the exclusive lock on `fd` without waiting: 1 taken, 0 held by
// another, -1 refused by the file system.
int try_lock(int fd) {
  while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    if (errno == EINTR) continue;
    return errno == EWOULDBLOCK ? 0 : -1;
  }
  return 1;
}

bool same_file(int fd, const stdfs::path& path) {
  struct stat a {
  }, b{};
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
    int locked = try_lock(fd);
    if (locked < 0) {
      const int file = fallback_lock_file(key);
      if (file < 0) {
        ::close(std::exchange(held.fd_, -1));
        co_return held;
      }
      held.file_fd_ = file;
      locked = try_lock(file);
    }
    while (locked == 0) {
      auto pause = runtime::sleep_for(kPoll);
      co_await std::move(pause);
      locked = try_lock(held.file_fd_ >= 0 ? held.file_fd_ : fd);
    }
    if (locked < 0) {
      held.close_fds();
      co_return held;
    }
    // The holder before us may have removed the folder (one it had made)
    // and another made it anew: the lock must be on the folder that is there.
    if (same_file(fd, key)) {
      if (made) held.made_ = key;
      co_return held;
    }
    held.close_fds();
  }
}

Result<void> require_absolute_folder(const stdfs::path& folder, std::string_view noun) {
  if (folder.empty()) return platform::fail("no " + std::string(noun) + " given");
  if (!folder.is_absolute())
    return platform::fail(std::string(noun) + " \"" + folder.string() + "\" is not an absolute path");
  return {};
}

}  // namespace platform::fs
