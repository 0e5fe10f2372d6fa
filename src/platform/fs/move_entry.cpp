#include "platform/fs/move_entry.hpp"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/error/system_error.hpp"

namespace platform::fs {

namespace {

platform::Error move_error(const DirHandle& from, const std::string& name, const DirHandle& to,
                           const std::string& to_name, int err) {
  return os_error("cannot move " + (from.path() / name).string() + " to", to.path() / to_name, err);
}

// The copy across file systems: the content (or the link) is in place at
// its new name before the original goes.
Result<void> copy_then_remove(const DirHandle& from, const std::string& name, const DirHandle& to,
                              const std::string& to_name, const struct stat& st) {
  const struct timespec times[2] = {st.st_atim, st.st_mtim};
  if (S_ISLNK(st.st_mode)) {
    auto target = TRY(from.link_target(name));
    if (::symlinkat(target.c_str(), to.fd(), to_name.c_str()) != 0)
      return platform::fail(move_error(from, name, to, to_name, errno));
    // The link's own times, as a rename keeps them (where links have any).
    (void)::utimensat(to.fd(), to_name.c_str(), times, AT_SYMLINK_NOFOLLOW);
  } else {
    const int source = TRY(from.open_file(name));
    auto made = to.replace_file(to_name, static_cast<unsigned>(st.st_mode & 07777));
    if (!made) {
      ::close(source);
      return platform::fail(made.error());
    }
    auto copied = made->copy_from(source);
    ::close(source);
    // The copy keeps the times a rename keeps: the modification time tells
    // the player which file is which.
    if (copied && ::futimens(made->fd(), times) != 0)
      copied = platform::fail(os_error("cannot write", made->target(), errno));
    if (copied) copied = made->sync();
    if (copied) copied = made->commit();
    if (!copied) return platform::fail(copied.error());  // the temporary goes with `made`
  }
  if (::unlinkat(from.fd(), name.c_str(), 0) != 0)
    return platform::fail(
        platform::Error(platform::errno_message("moved a copy of " + (from.path() / name).string() + " to " +
                                                    (to.path() / to_name).string() + " but cannot remove the original",
                                                errno)));
  return {};
}

}  // namespace

Result<void> move_entry(const DirHandle& from, const std::string& name, const DirHandle& to,
                        const std::string& to_name) {
  struct stat st {};
  if (::fstatat(from.fd(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
    return platform::fail(move_error(from, name, to, to_name, errno));
  if (!S_ISREG(st.st_mode) && !S_ISLNK(st.st_mode))
    return platform::fail(move_error(from, name, to, to_name, S_ISDIR(st.st_mode) ? EISDIR : EINVAL));
  struct stat there {};
  if (::fstatat(to.fd(), to_name.c_str(), &there, AT_SYMLINK_NOFOLLOW) == 0)
    return platform::fail(move_error(from, name, to, to_name, EEXIST));
  if (::renameat2(from.fd(), name.c_str(), to.fd(), to_name.c_str(), RENAME_NOREPLACE) == 0) return {};
  const int err = errno;
  if (err == EXDEV) return copy_then_remove(from, name, to, to_name, st);
  // A file system without RENAME_NOREPLACE: the name was free a moment ago.
  if (err == EINVAL || err == ENOSYS) {
    if (::renameat(from.fd(), name.c_str(), to.fd(), to_name.c_str()) == 0) return {};
    if (errno == EXDEV) return copy_then_remove(from, name, to, to_name, st);
    return platform::fail(move_error(from, name, to, to_name, errno));
  }
  return platform::fail(move_error(from, name, to, to_name, err));
}

bool rename_entry(const DirHandle& from, const std::string& name, const DirHandle& to, const std::string& to_name) {
  return ::renameat2(from.fd(), name.c_str(), to.fd(), to_name.c_str(), RENAME_NOREPLACE) == 0;
}

}  // namespace platform::fs
