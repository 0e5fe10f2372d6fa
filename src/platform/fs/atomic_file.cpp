#include "platform/fs/atomic_file.hpp"

#include "platform/fs/dir_handle.hpp"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

namespace platform::fs {

namespace stdfs = std::filesystem;

namespace {

std::mutex& write_lock() {
  static std::mutex m;
  return m;
}

}  // namespace

platform::Result<void> write_file_atomic(const stdfs::path& path, std::string_view content) {
  std::lock_guard lock(write_lock());
  std::error_code ec;
  stdfs::path parent = path.parent_path();
  if (!parent.empty()) {
    stdfs::create_directories(parent, ec);
    if (ec) return platform::fail(os_error("cannot create folder", parent, ec.value()));
  }

  // An existing file must be writable in place; this is the same check an
  // in-place open would make, so a read-only file still refuses the save.
  // A link there is replaced, never written through.
  std::optional<unsigned> mode;
  struct stat st {};
  if (::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
    // No write bit at all means read-only, also for a privileged process
    // that the check below would let through.
    if ((st.st_mode & 0222) == 0) return platform::fail(os_error("cannot write", path, EACCES));
    if (::access(path.c_str(), W_OK) != 0) return platform::fail(os_error("cannot write", path, errno));
    mode = st.st_mode & 07777;
  }

  NewFile file = TRY(NewFile::replace(path, mode));
  TRY(file.write(content));
  TRY(file.sync());
  return file.commit();
}

namespace {

// Fills `file` with the regular file `from` and puts it in place.
platform::Result<void> fill_with_copy(NewFile file, const stdfs::path& from) {
  const int source = ::open(from.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (source < 0) return platform::fail(os_error("cannot read", from, errno));
  struct stat st {};
  if (::fstat(source, &st) != 0 || !S_ISREG(st.st_mode)) {
    const int err = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
    ::close(source);
    return platform::fail(os_error("cannot read", from, err));
  }
  ::fcntl(source, F_SETFL, ::fcntl(source, F_GETFL) & ~O_NONBLOCK);
  auto copied = file.copy_from(source);
  ::close(source);
  if (!copied) return copied;
  return file.commit();
}

}  // namespace

platform::Result<void> copy_file_atomic(const stdfs::path& from, const stdfs::path& to) {
  NewFile file = TRY(NewFile::replace(to));
  return fill_with_copy(std::move(file), from);
}

platform::Result<void> copy_file_atomic(const stdfs::path& from, const DirHandle& folder, const std::string& name) {
  NewFile file = TRY(folder.replace_file(name));
  return fill_with_copy(std::move(file), from);
}

platform::Result<std::string> read_whole_file(const stdfs::path& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return platform::fail(os_error("cannot read", path, errno));
  std::string out;
  char buf[16384];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      int err = errno;
      ::close(fd);
      return platform::fail(os_error("cannot read", path, err));
    }
    if (n == 0) break;
    out.append(buf, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return out;
}

}  // namespace platform::fs
