#include "platform/fs/dir_handle.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

namespace platform::fs {

namespace stdfs = std::filesystem;

namespace {

constexpr int kFolderFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

platform::Error os_error(const std::string& what, const stdfs::path& path, int err) {
  return platform::Error(what + " " + path.string() + ": " + std::strerror(err)).with_detail(SystemError{err});
}

EntryKind kind_of_mode(mode_t mode) {
  if (S_ISDIR(mode)) return EntryKind::folder;
  if (S_ISREG(mode)) return EntryKind::file;
  if (S_ISLNK(mode)) return EntryKind::link;
  return EntryKind::other;
}

platform::Error not_a_folder(const stdfs::path& shown, const stdfs::path& where, bool link) {
  return platform::Error(shown.string() + (link ? " is a link, not a folder" : " is not a folder"))
      .with_detail(NotAFolder{where, link});
}

}  // namespace

DirHandle::DirHandle(DirHandle&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), path_(std::move(other.path_)) {}

DirHandle& DirHandle::operator=(DirHandle&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(other.fd_, -1);
    path_ = std::move(other.path_);
  }
  return *this;
}

DirHandle::~DirHandle() {
  if (fd_ >= 0) ::close(fd_);
}

Result<DirHandle> DirHandle::open(const stdfs::path& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return platform::fail(os_error("cannot open", path, errno));
  return DirHandle(fd, path);
}

Result<EntryKind> DirHandle::kind_of(const std::string& name) const {
  struct stat st {};
  if (::fstatat(fd_, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
    if (errno == ENOENT) return EntryKind::missing;
    return platform::fail(os_error("cannot look at", path_ / name, errno));
  }
  return kind_of_mode(st.st_mode);
}

Result<DirHandle> DirHandle::open_folder(const std::string& name) const {
  int fd = ::openat(fd_, name.c_str(), kFolderFlags);
  if (fd >= 0) return DirHandle(fd, path_ / name);
  const int err = errno;
  if (err == ELOOP || err == ENOTDIR) {
    auto kind = kind_of(name);
    if (kind && *kind != EntryKind::folder && *kind != EntryKind::missing)
      return platform::fail(not_a_folder(path_ / name, name, *kind == EntryKind::link));
  }
  return platform::fail(os_error("cannot open", path_ / name, err));
}

Result<DirHandle> DirHandle::make_folder(const std::string& name) const {
  if (::mkdirat(fd_, name.c_str(), 0777) != 0 && errno != EEXIST)
    return platform::fail(os_error("cannot create", path_ / name, errno));
  return open_folder(name);
}

Result<DirHandle> DirHandle::open_below(const stdfs::path& relative, bool make) const {
  if (relative.is_absolute()) return platform::fail("not a relative path: " + relative.string());
  DirHandle at(::fcntl(fd_, F_DUPFD_CLOEXEC, 0), path_);
  if (!at) return platform::fail(os_error("cannot open", path_, errno));
  stdfs::path walked;
  for (const stdfs::path& part : relative) {
    const std::string name = part.string();
    if (name.empty() || name == ".") continue;
    if (name == "..") return platform::fail("a path that climbs out of its folder: " + relative.string());
    walked /= part;
    auto next = make ? at.make_folder(name) : at.open_folder(name);
    if (!next) {
      // The walked path, not the last step alone, is what the caller names.
      if (const NotAFolder* d = next.error().detail<NotAFolder>())
        return platform::fail(not_a_folder(path_ / walked, walked, d->link));
      return platform::fail(std::move(next).error());
    }
    at = std::move(*next);
  }
  return at;
}

Result<std::vector<DirEntry>> DirHandle::entries() const {
  // The listing gets its own descriptor: closedir closes it, and this
  // handle stays usable.
  int fd = ::openat(fd_, ".", kFolderFlags);
  if (fd < 0) return platform::fail(os_error("cannot list", path_, errno));
  DIR* dir = ::fdopendir(fd);
  if (!dir) {
    const int err = errno;
    ::close(fd);
    return platform::fail(os_error("cannot list", path_, err));
  }
  std::vector<DirEntry> out;
  for (;;) {
    errno = 0;
    const dirent* e = ::readdir(dir);
    if (!e) {
      const int err = errno;
      ::closedir(dir);
      if (err != 0) return platform::fail(os_error("cannot list", path_, err));
      return out;
    }
    std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    EntryKind kind = EntryKind::other;
    switch (e->d_type) {
      case DT_DIR: kind = EntryKind::folder; break;
      case DT_REG: kind = EntryKind::file; break;
      case DT_LNK: kind = EntryKind::link; break;
      case DT_UNKNOWN: {
        auto asked = kind_of(name);
        if (!asked) {
          ::closedir(dir);
          return platform::fail(std::move(asked).error());
        }
        kind = *asked;
        break;
      }
      default: break;
    }
    if (kind == EntryKind::missing) continue;  // gone while listed
    out.push_back({std::move(name), kind});
  }
}

Result<int> DirHandle::open_file(const std::string& name) const {
  int fd = ::openat(fd_, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return platform::fail(os_error("cannot read", path_ / name, errno));
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    const int err = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
    ::close(fd);
    return platform::fail(os_error("cannot read", path_ / name, err));
  }
  // Back to blocking reads: the non-blocking open only kept a FIFO from
  // holding the open up.
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  return fd;
}

bool DirHandle::remove_file(const std::string& name) const { return ::unlinkat(fd_, name.c_str(), 0) == 0; }

bool DirHandle::remove_empty_folder(const std::string& name) const {
  return ::unlinkat(fd_, name.c_str(), AT_REMOVEDIR) == 0;
}

Result<NewFile> DirHandle::replace_file(const std::string& name) const {
  int dir_fd = ::fcntl(fd_, F_DUPFD_CLOEXEC, 0);
  if (dir_fd < 0) return platform::fail(os_error("cannot create", path_ / name, errno));
  std::string temp = unique_temp_name(name);
  int fd = ::openat(dir_fd, temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (fd < 0) {
    const int err = errno;
    ::close(dir_fd);
    return platform::fail(os_error("cannot create", path_ / temp, err));
  }
  return NewFile(dir_fd, fd, std::move(temp), name, path_ / name);
}

NewFile::NewFile(NewFile&& other) noexcept
    : dir_fd_(std::exchange(other.dir_fd_, -1)),
      fd_(std::exchange(other.fd_, -1)),
      temp_(std::move(other.temp_)),
      name_(std::move(other.name_)),
      shown_(std::move(other.shown_)),
      committed_(std::exchange(other.committed_, true)) {}

NewFile::~NewFile() {
  if (fd_ >= 0) ::close(fd_);
  if (dir_fd_ >= 0) {
    if (!committed_) ::unlinkat(dir_fd_, temp_.c_str(), 0);
    ::close(dir_fd_);
  }
}

Result<void> NewFile::write(std::string_view bytes) {
  if (fd_ < 0) return platform::fail("cannot write " + shown_.string() + ": the file is closed");
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd_, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return platform::fail(os_error("cannot write", shown_, n < 0 ? errno : EIO));
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return {};
}

Result<void> NewFile::commit() {
  if (fd_ < 0) return platform::fail("cannot write " + shown_.string() + ": the file is closed");
  const int rc = ::close(std::exchange(fd_, -1));
  if (rc != 0) return platform::fail(os_error("cannot write", shown_, errno));
  if (::renameat(dir_fd_, temp_.c_str(), dir_fd_, name_.c_str()) != 0)
    return platform::fail(os_error("cannot replace", shown_, errno));
  committed_ = true;
  return {};
}

}  // namespace platform::fs
