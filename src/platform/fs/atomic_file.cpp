#include "platform/fs/atomic_file.hpp"

#include "platform/fs/temp_name.hpp"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

namespace platform::fs {

namespace stdfs = std::filesystem;

namespace {

std::mutex& write_lock() {
  static std::mutex m;
  return m;
}

platform::Error os_error(const std::string& what, const stdfs::path& path, int err) {
  return platform::Error(what + " " + path.string(), platform::Error(std::strerror(err)).with_detail(err));
}

// Closes the descriptor and removes the temporary file unless released.
struct TempFile {
  int fd = -1;
  stdfs::path path;
  bool keep = false;
  ~TempFile() {
    if (fd >= 0) ::close(fd);
    if (!keep && !path.empty()) ::unlink(path.c_str());
  }
};

platform::Result<void> write_all(int fd, std::string_view content, const stdfs::path& path) {
  while (!content.empty()) {
    ssize_t n = ::write(fd, content.data(), content.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return platform::fail(os_error("cannot write", path, errno));
    }
    content.remove_prefix(static_cast<std::size_t>(n));
  }
  return {};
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

  // An existing target must be writable in place; this is the same check an
  // in-place open would make, so a read-only file still refuses the save.
  mode_t mode = 0666;
  bool keep_mode = false;
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0) {
    // No write bit at all means read-only, also for a privileged process
    // that the open below would let through.
    if ((st.st_mode & 0222) == 0) return platform::fail(os_error("cannot write", path, EACCES));
    int probe = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
    if (probe < 0) return platform::fail(os_error("cannot write", path, errno));
    ::close(probe);
    mode = st.st_mode & 07777;
    keep_mode = true;
  }

  TempFile temp;
  temp.path = path.parent_path() / unique_temp_name(path.filename().native());
  temp.fd = ::open(temp.path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (temp.fd < 0) {
    int err = errno;
    temp.path.clear();
    return platform::fail(os_error("cannot create", path, err));
  }
  if (keep_mode && ::fchmod(temp.fd, mode) != 0) return platform::fail(os_error("cannot write", path, errno));
  if (auto r = write_all(temp.fd, content, path); !r) return r;
  if (::fsync(temp.fd) != 0) return platform::fail(os_error("cannot write", path, errno));
  if (::close(temp.fd) != 0) {
    temp.fd = -1;
    return platform::fail(os_error("cannot write", path, errno));
  }
  temp.fd = -1;
  if (::rename(temp.path.c_str(), path.c_str()) != 0) return platform::fail(os_error("cannot replace", path, errno));
  temp.keep = true;
  return {};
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
