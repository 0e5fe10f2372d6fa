#include "platform/fs/dir_handle.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

#include "platform/error/system_error.hpp"
#include "platform/fs/walk.hpp"

#ifndef STATX_ATTR_MOUNT_ROOT
#define STATX_ATTR_MOUNT_ROOT 0x00002000
#endif

namespace platform::fs {

namespace stdfs = std::filesystem;

namespace {

constexpr int kFolderFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

EntryKind kind_of_mode(mode_t mode) {
  if (S_ISDIR(mode)) return EntryKind::folder;
  if (S_ISREG(mode)) return EntryKind::file;
  if (S_ISLNK(mode)) return EntryKind::link;
  return EntryKind::other;
}

platform::Error not_a_folder(const stdfs::path& shown, const stdfs::path& where, EntryKind kind) {
  const char* what = kind == EntryKind::link    ? " is a link, not a folder"
                     : kind == EntryKind::mount ? " is a mount point, not a folder"
                                                : " is not a folder";
  return platform::Error(shown.string() + what)
      .with_detail(NotAFolder{where, is_joined(kind), kind == EntryKind::mount});
}

// What the statx record of an entry of the folder `dir_fd` says it is. A
// folder is a mount point when the system marks it as a mount's root or,
// on a kernel too old to mark one, when it lies on another device.
EntryKind kind_of_statx(int dir_fd, const struct statx& st) {
  const EntryKind kind = kind_of_mode(st.stx_mode);
  if (kind != EntryKind::folder) return kind;
  if (st.stx_attributes_mask & STATX_ATTR_MOUNT_ROOT)
    return (st.stx_attributes & STATX_ATTR_MOUNT_ROOT) ? EntryKind::mount : EntryKind::folder;
  struct stat here {};
  if (::fstat(dir_fd, &here) == 0 && makedev(st.stx_dev_major, st.stx_dev_minor) != here.st_dev)
    return EntryKind::mount;
  return EntryKind::folder;
}

// The kind of `name` in `dir_fd`, or -errno. The file system mounted at a
// mount point is asked nothing (its cached attributes are enough), so a
// network mount whose server is gone answers at once.
int entry_kind(int dir_fd, const char* name, EntryKind& kind) {
  struct statx st {};
  if (::statx(dir_fd, name, AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT | AT_STATX_DONT_SYNC, STATX_TYPE, &st) != 0)
    return -errno;
  kind = kind_of_statx(dir_fd, st);
  return 0;
}

}  // namespace

std::string join_text(const std::string& folder, const std::string& name) {
  if (folder.empty()) return name;
  std::string out;
  out.reserve(folder.size() + 1 + name.size());
  out = folder;
  if (out.back() != '/') out += '/';
  out += name;
  return out;
}

platform::Error os_error(const std::string& what, const stdfs::path& path, int err) {
  return platform::Error(platform::errno_message(what + " " + path.string(), err)).with_detail(SystemError{err, path});
}

DirHandle DirHandle::adopt(int fd, const stdfs::path& path) { return DirHandle(fd, path.native()); }

DirHandle DirHandle::adopt_text(int fd, std::string path) { return DirHandle(fd, std::move(path)); }

DirHandle::DirHandle(DirHandle&& other) noexcept : fd_(std::exchange(other.fd_, -1)), path_(std::move(other.path_)) {}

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
  return DirHandle(fd, path.native());
}

Result<EntryKind> DirHandle::kind_of(const std::string& name) const {
  EntryKind kind = EntryKind::other;
  if (const int err = entry_kind(fd_, name.c_str(), kind); err != 0) {
    if (err == -ENOENT) return EntryKind::missing;
    return platform::fail(os_error("cannot look at", path() / name, -err));
  }
  return kind;
}

Result<DirHandle> DirHandle::open_folder(const std::string& name) const {
  // Judged before it is opened: opening a mount's root already asks the
  // file system there, which may never answer.
  EntryKind kind = EntryKind::other;
  if (const int err = entry_kind(fd_, name.c_str(), kind); err != 0)
    return platform::fail(os_error("cannot open", path() / name, -err));
  if (kind != EntryKind::folder) return platform::fail(not_a_folder(path() / name, name, kind));
  int fd = ::openat(fd_, name.c_str(), kFolderFlags);
  if (fd < 0) {
    const int err = errno;
    if (err == ELOOP || err == ENOTDIR) {
      auto now = this->kind_of(name);
      if (now && *now != EntryKind::folder && *now != EntryKind::missing)
        return platform::fail(not_a_folder(path() / name, name, *now));
    }
    return platform::fail(os_error("cannot open", path() / name, err));
  }
  // A mount made over the name in the moment between is refused as well.
  struct statx st {};
  if (::statx(fd, "", AT_EMPTY_PATH | AT_STATX_DONT_SYNC, STATX_TYPE, &st) == 0 &&
      kind_of_statx(fd_, st) == EntryKind::mount) {
    ::close(fd);
    return platform::fail(not_a_folder(path() / name, name, EntryKind::mount));
  }
  return DirHandle(fd, join_text(path_, name));
}

Result<DirHandle> DirHandle::make_folder(const std::string& name, bool* made) const {
  const bool fresh = ::mkdirat(fd_, name.c_str(), 0777) == 0;
  if (!fresh && errno != EEXIST) return platform::fail(os_error("cannot create", path() / name, errno));
  if (made) *made = fresh;
  return open_folder(name);
}

Result<DirHandle> DirHandle::open_below(const stdfs::path& relative, bool make) const {
  if (relative.is_absolute()) return platform::fail("not a relative path: " + relative.string());
  DirHandle at(::fcntl(fd_, F_DUPFD_CLOEXEC, 0), path_);
  if (!at) return platform::fail(os_error("cannot open", path(), errno));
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
        return platform::fail(not_a_folder(path() / walked, walked,
                                           d->mount  ? EntryKind::mount
                                           : d->link ? EntryKind::link
                                                     : EntryKind::other));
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
  if (fd < 0) return platform::fail(os_error("cannot list", path(), errno));
  DIR* dir = ::fdopendir(fd);
  if (!dir) {
    const int err = errno;
    ::close(fd);
    return platform::fail(os_error("cannot list", path(), err));
  }
  std::vector<DirEntry> out;
  for (;;) {
    errno = 0;
    const dirent* e = ::readdir(dir);
    if (!e) {
      const int err = errno;
      ::closedir(dir);
      if (err != 0) return platform::fail(os_error("cannot list", path(), err));
      return out;
    }
    std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    EntryKind kind = EntryKind::other;
    switch (e->d_type) {
      case DT_REG: kind = EntryKind::file; break;
      case DT_LNK: kind = EntryKind::link; break;
      case DT_DIR:  // a folder or a mount point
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
  if (fd < 0) return platform::fail(os_error("cannot read", path() / name, errno));
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    const int err = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
    ::close(fd);
    return platform::fail(os_error("cannot read", path() / name, err));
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

bool DirHandle::remove_tree(const std::string& name) const {
  const TreeRemoval removed = remove_tree_keeping_mounts(*this, name);
  return removed.outcome && removed.kept.empty();
}

Result<void> remove_entry_tree(const stdfs::path& path) {
  TreeRemoval removed = remove_entry_tree_keeping_mounts(path);
  if (!removed.outcome) return removed.outcome;
  if (!removed.kept.empty()) {
    const stdfs::path place = removed.kept.front().empty() ? path : path / removed.kept.front();
    return platform::fail(
        platform::Error("cannot remove " + path.string() + ": " + place.string() + " is a mount point")
            .with_detail(SystemError{EBUSY, place}));
  }
  return {};
}

Result<std::string> DirHandle::link_target(const std::string& name) const {
  std::string buf(4096, '\0');
  const ssize_t n = ::readlinkat(fd_, name.c_str(), buf.data(), buf.size());
  if (n < 0) return platform::fail(os_error("cannot read link", path() / name, errno));
  buf.resize(static_cast<std::size_t>(n));
  return buf;
}

namespace {

// A new file under a temporary name of its own in the folder `dir_fd`
// (which the NewFile takes over, or closes on failure), locked as the
// scheme's temporaries are while it is filled. Without `mode`, a regular
// file it replaces lends it its permission bits (set-id bits aside: new
// content never inherits them); a new file gets the default mode.
// `owned`: the folder's descriptor is this call's to close when no file
// comes of it (a duplicate made for the file), not a kept folder's.
Result<NewFile> new_file_in(int dir_fd, bool owned, const std::string& name, const stdfs::path& shown,
                            std::optional<unsigned> mode,
                            NewFile (*make)(int, int, TempName, std::string, stdfs::path, std::optional<unsigned>)) {
  if (!mode) {
    struct stat st {};
    if (::fstatat(dir_fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode))
      mode = static_cast<unsigned>(st.st_mode & 0777);
  }
  // The folder's own name limit is asked only where it can matter: for a
  // name near the common limit, or once a name was refused as too long.
  std::size_t name_max = kNameMax;
  bool asked = false;
  const auto ask_limit = [&] {
    asked = true;
    const long limit = ::fpathconf(dir_fd, _PC_NAME_MAX);
    name_max = limit > 0 ? static_cast<std::size_t>(limit) : kNameMax;
  };
  if (name.size() + kTempTagSize > kNameMax) ask_limit();
  // A name already there (another process's file), or one a sweep took the
  // moment it was made, moves on to the next one.
  int err = EEXIST;
  for (int attempt = 0; attempt < kTempNameTries && err == EEXIST; ++attempt) {
    TempName temp = TempName::next(name, name_max);
    // While it is filled the temporary is readable and writable by us
    // whatever bits it will keep, so a sweep can open it for its lock
    // should this writer die; the kept bits come just before the rename.
    const mode_t filling = mode ? static_cast<mode_t>(*mode | 0600) : 0666;
    int fd = ::openat(dir_fd, temp.str().c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, filling);
    if (fd >= 0) {
      if (!hold_temporary(dir_fd, temp.str(), fd)) {
        ::close(fd);
        continue;
      }
      if (mode && ::fchmod(fd, filling) != 0) {
        err = errno;
        ::unlinkat(dir_fd, temp.str().c_str(), 0);
        ::close(fd);
        break;
      }
      std::optional<unsigned> kept;
      if (mode && filling != static_cast<mode_t>(*mode)) kept = *mode;
      return make(dir_fd, fd, std::move(temp), name, shown, kept);
    }
    err = errno;
    if (err == ENAMETOOLONG && !asked) {
      ask_limit();
      if (name_max < kNameMax) err = EEXIST;  // once more, cut to the folder's limit
    }
  }
  if (owned) ::close(dir_fd);
  return platform::fail(temporary_error(shown, err));
}

}  // namespace

NewFile NewFile::make(int dir_fd, int fd, TempName temp, std::string name, stdfs::path shown,
                      std::optional<unsigned> kept_mode) {
  NewFile made(dir_fd, fd, std::move(temp), std::move(name), std::move(shown));
  made.kept_mode_ = kept_mode;
  return made;
}

Result<NewFile> DirHandle::replace_file(const std::string& name, std::optional<unsigned> mode) const {
  const stdfs::path shown = path() / name;
  int dir_fd = ::fcntl(fd_, F_DUPFD_CLOEXEC, 0);
  if (dir_fd < 0) return platform::fail(os_error("cannot create", shown, errno));
  return new_file_in(dir_fd, true, name, shown, mode, &NewFile::make);
}

Result<NewFile> NewFile::replace_in(std::shared_ptr<const DirHandle> folder, const std::string& name,
                                    std::optional<unsigned> mode) {
  const stdfs::path shown = folder->path() / name;
  auto made = new_file_in(folder->fd_, false, name, shown, mode, &NewFile::make);
  if (made) made->folder_ = std::move(folder);
  return made;
}

Result<NewFile> NewFile::replace(const stdfs::path& target, std::optional<unsigned> mode) {
  stdfs::path parent = target.parent_path();
  if (parent.empty()) parent = ".";
  const std::string name = target.filename().string();
  if (name.empty() || name == "." || name == "..") return platform::fail(os_error("cannot create", target, EISDIR));
  const int dir_fd = ::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir_fd < 0) return platform::fail(os_error("cannot create", target, errno));
  return new_file_in(dir_fd, true, name, target, mode, &NewFile::make);
}

NewFile::NewFile(NewFile&& other) noexcept
    : dir_fd_(std::exchange(other.dir_fd_, -1)),
      folder_(std::move(other.folder_)),
      fd_(std::exchange(other.fd_, -1)),
      lock_fd_(std::exchange(other.lock_fd_, -1)),
      temp_(std::move(other.temp_)),
      name_(std::move(other.name_)),
      shown_(std::move(other.shown_)),
      kept_mode_(std::exchange(other.kept_mode_, std::nullopt)),
      committed_(std::exchange(other.committed_, true)) {}

NewFile& NewFile::operator=(NewFile&& other) noexcept {
  if (this != &other) {
    discard();
    dir_fd_ = std::exchange(other.dir_fd_, -1);
    folder_ = std::move(other.folder_);
    fd_ = std::exchange(other.fd_, -1);
    lock_fd_ = std::exchange(other.lock_fd_, -1);
    temp_ = std::move(other.temp_);
    name_ = std::move(other.name_);
    shown_ = std::move(other.shown_);
    kept_mode_ = std::exchange(other.kept_mode_, std::nullopt);
    committed_ = std::exchange(other.committed_, true);
  }
  return *this;
}

NewFile::~NewFile() { discard(); }

void NewFile::discard() {
  // Removed while still locked, so no sweep meets a file it could take
  // for a leftover.
  if (dir_fd_ >= 0) {
    if (!committed_ && temp_) ::unlinkat(dir_fd_, temp_.str().c_str(), 0);
    const int dir = std::exchange(dir_fd_, -1);
    if (!folder_) ::close(dir);
  }
  if (fd_ >= 0) ::close(std::exchange(fd_, -1));
  if (lock_fd_ >= 0) ::close(std::exchange(lock_fd_, -1));
  folder_.reset();
  committed_ = true;
  temp_.release();
}

stdfs::path NewFile::temp_path() const { return shown_.parent_path() / temp_.str(); }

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

Result<void> NewFile::copy_from(int source) {
  if (fd_ < 0) return platform::fail("cannot write " + shown_.string() + ": the file is closed");
  // The kernel copies (and shares extents where the file system can);
  // read and write calls where it cannot between these two files.
  for (;;) {
    const ssize_t n = ::copy_file_range(source, nullptr, fd_, nullptr, 1 << 30, 0);
    if (n == 0) return {};
    if (n > 0) continue;
    if (errno == EINTR) continue;
    if (errno == EXDEV || errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP || errno == EBADF) break;
    return platform::fail(os_error("cannot write", shown_, errno));
  }
  std::string buf(256 * 1024, '\0');
  for (;;) {
    const ssize_t n = ::read(source, buf.data(), buf.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return platform::fail(os_error("cannot write", shown_, errno));
    if (n == 0) return {};
    TRY(write(std::string_view(buf.data(), static_cast<std::size_t>(n))));
  }
}

Result<void> NewFile::sync() {
  if (fd_ < 0) return platform::fail("cannot write " + shown_.string() + ": the file is closed");
  if (::fsync(fd_) != 0) return platform::fail(os_error("cannot write", shown_, errno));
  return {};
}

Result<void> NewFile::close() {
  if (fd_ < 0) return {};
  // The lock belongs to the open file, not to this descriptor: a duplicate
  // keeps it (and the file safe from sweeps) until the rename or removal,
  // while the close still reports what the system could not write.
  if (lock_fd_ < 0) lock_fd_ = ::fcntl(fd_, F_DUPFD_CLOEXEC, 0);
  if (::close(std::exchange(fd_, -1)) != 0) return platform::fail(os_error("cannot write", shown_, errno));
  return {};
}

Result<void> NewFile::commit() {
  if (dir_fd_ < 0 || committed_) return platform::fail("cannot write " + shown_.string() + ": the file is closed");
  if (kept_mode_) {
    const int fd = fd_ >= 0 ? fd_ : lock_fd_;
    if (::fchmod(fd, static_cast<mode_t>(*kept_mode_)) != 0)
      return platform::fail(os_error("cannot write", shown_, errno));
  }
  TRY(close());
  if (::renameat(dir_fd_, temp_.str().c_str(), dir_fd_, name_.c_str()) != 0)
    return platform::fail(os_error("cannot replace", shown_, errno));
  committed_ = true;
  temp_.release();
  if (lock_fd_ >= 0) ::close(std::exchange(lock_fd_, -1));
  return {};
}

Result<DirHandle> open_own_folder(const stdfs::path& base, const stdfs::path& relative, bool make, bool* made) {
  if (made) *made = false;
  if (make) {
    std::error_code ec;
    stdfs::create_directories(base, ec);
  }
  const DirHandle root = TRY(DirHandle::open(base));
  const stdfs::path up = relative.parent_path();
  const std::string name = relative.filename().string();
  // A joined place is named with where it leads, the whole path shown.
  const auto refused = [&](platform::Error error, const stdfs::path& where) -> platform::Error {
    const NotAFolder* d = error.detail<NotAFolder>();
    if (!d || !d->link) return error;
    const NotAFolder detail = *d;
    return platform::Error(join_text(base.native(), describe_joined(root, where)) +
                           ", not a folder; nothing is written or removed through it")
        .with_detail(NotAFolder{where, detail.link, detail.mount});
  };
  auto parent = root.open_below(up, make);
  if (!parent) {
    const NotAFolder* d = parent.error().detail<NotAFolder>();
    const stdfs::path where = d ? d->where : up;
    return platform::fail(refused(std::move(parent).error(), where));
  }
  auto opened = make ? parent->make_folder(name, made) : parent->open_folder(name);
  if (!opened) return platform::fail(refused(std::move(opened).error(), up / name));
  return opened;
}

std::string describe_joined(const DirHandle& root, const stdfs::path& where) {
  std::string target = "a place it no longer names";
  if (auto parent = root.open_below(where.parent_path())) {
    const std::string name = where.filename().string();
    if (auto kind = parent->kind_of(name); kind && *kind == EntryKind::mount)
      return where.generic_string() + " is a mount point";
    if (auto read = parent->link_target(name)) target = std::move(*read);
  }
  return where.generic_string() + " is a link to " + target;
}

}  // namespace platform::fs
