#include "platform/fs/shared_file.hpp"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include "platform/fs/dir_handle.hpp"

namespace platform::fs {

namespace {

bool same_time(const timespec& a, const timespec& b) { return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec; }

// Whether `gid` is this process's group or one of its supplementary groups.
// Asked only of a file that is not ours, which is rare in a game folder.
bool in_our_groups(gid_t gid) {
  if (gid == ::getegid()) return true;
  gid_t groups[256];
  const int count = ::getgroups(256, groups);
  if (count > 0) return std::find(groups, groups + count, gid) != groups + count;
  if (count == 0) return false;
  std::vector<gid_t> more(static_cast<std::size_t>(std::max(::getgroups(0, nullptr), 0)));
  const int got = more.empty() ? 0 : ::getgroups(static_cast<int>(more.size()), more.data());
  return got > 0 && std::find(more.begin(), more.begin() + got, gid) != more.begin() + got;
}

// A link cannot be made between these folders, by the file system's or
// the system's rule rather than by a fault.
bool no_link_here(int err) { return err == EXDEV || err == EPERM || err == EMLINK || err == EOPNOTSUPP; }

Result<std::optional<Placed>> link_shared(const DirHandle& from, const std::string& from_name,
                                          const struct stat& expected, const DirHandle& to, const std::string& to_name,
                                          struct stat& got) {
  for (int attempt = 0;; ++attempt) {
    if (::linkat(from.fd(), from_name.c_str(), to.fd(), to_name.c_str(), 0) == 0) break;
    const int err = errno;
    if (err == EINTR) continue;
    // The entry there is replaced: removed first, as an entry (a link goes
    // as a link), so nothing is written through it. Should the link then
    // fail, the name is missing, which the next look finds and fetches.
    if (err == EEXIST && attempt < 2) {
      if (::unlinkat(to.fd(), to_name.c_str(), 0) != 0 && errno != ENOENT)
        return platform::fail(os_error("cannot replace", to.path() / to_name, errno));
      continue;
    }
    if (no_link_here(err)) return std::optional<Placed>{};
    return platform::fail(os_error("cannot link", to.path() / to_name, err));
  }
  // The name may have been given to another file in the moment between the
  // caller's look and the link: then the link is taken back.
  if (::fstatat(to.fd(), to_name.c_str(), &got, AT_SYMLINK_NOFOLLOW) != 0 || got.st_dev != expected.st_dev ||
      got.st_ino != expected.st_ino || !S_ISREG(got.st_mode)) {
    ::unlinkat(to.fd(), to_name.c_str(), 0);
    return platform::fail("cannot link " + (to.path() / to_name).string() + ": " + (from.path() / from_name).string() +
                          " changed");
  }
  return std::optional<Placed>{Placed::linked};
}

}  // namespace

bool same_stamp(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_size == b.st_size && same_time(a.st_mtim, b.st_mtim) &&
         same_time(a.st_ctim, b.st_ctim);
}

bool may_read(const struct stat& st, bool executable) {
  const uid_t uid = ::geteuid();
  if (uid == 0) return !executable || (st.st_mode & (S_IXUSR | S_IXGRP | S_IXOTH)) != 0;
  mode_t read = S_IROTH;
  mode_t run = S_IXOTH;
  if (st.st_uid == uid) {
    read = S_IRUSR;
    run = S_IXUSR;
  } else if (in_our_groups(st.st_gid)) {
    read = S_IRGRP;
    run = S_IXGRP;
  }
  const mode_t needed = executable ? (read | run) : read;
  return (st.st_mode & needed) == needed;
}

Result<std::optional<Placed>> place_shared(const DirHandle& from, const std::string& from_name,
                                           const struct stat& expected, const DirHandle& to, const std::string& to_name,
                                           bool may_copy, struct stat* linked_st) {
  if (!S_ISREG(expected.st_mode))
    return platform::fail("cannot share " + (from.path() / from_name).string() + ": not a file");
  struct stat got {};
  auto linked = link_shared(from, from_name, expected, to, to_name, got);
  if (linked && *linked && linked_st) *linked_st = got;
  if (!linked || *linked || !may_copy) return linked;

  const int source = ::openat(from.fd(), from_name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (source < 0) return platform::fail(os_error("cannot read", from.path() / from_name, errno));
  struct Close {
    int fd;
    ~Close() { ::close(fd); }
  } closing{source};
  struct stat before {};
  if (::fstat(source, &before) != 0 || !same_stamp(before, expected))
    return platform::fail("cannot copy " + (from.path() / from_name).string() + ": it changed");
  ::fcntl(source, F_SETFL, ::fcntl(source, F_GETFL) & ~O_NONBLOCK);
  NewFile file = TRY(to.replace_file(to_name, static_cast<unsigned>(expected.st_mode & 07777)));
  // A reflink where the file system makes one (the two names then share
  // extents, not an inode: a change to either is its own), else a copy.
  if (::ioctl(file.fd(), FICLONE, source) != 0) TRY(file.copy_from(source));
  struct stat after {};
  if (::fstat(source, &after) != 0 || !same_stamp(after, expected))
    return platform::fail("cannot copy " + (from.path() / from_name).string() + ": it changed while it was copied");
  TRY(file.commit());
  return std::optional<Placed>{Placed::copied};
}

}  // namespace platform::fs
