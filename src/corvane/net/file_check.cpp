#include "corvane/net/file_check.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <exception>
#include <filesystem>

#include <fmt/format.h>

#include "platform/crypto/digest.hpp"
#include "platform/fs/shared_file.hpp"
#include "platform/store/file_store.hpp"

namespace corvane::net {

namespace {

Found check_open(const game::DownloadFile& file, int fd, KnownGood* note) {
  const timespec since = change_clock_now();
  struct stat st {};
  if (::fstat(fd, &st) != 0) return Found::differing;
  const std::filesystem::path path(file.path);
  auto digest = platform::crypto::digest_fd_hex(fd, path, platform::crypto::DigestAlgorithm::Sha1);
  if (!digest || *digest != file.sha1) return Found::differing;
  if (note) note->add(file.path, file.sha1, st, since);
  return Found::matching;
}

}  // namespace

bool in_published_mode(const struct stat& st, bool executable) {
  return !S_ISREG(st.st_mode) || (st.st_mode & 07777) == platform::store::canonical_mode(executable);
}

std::string mode_note(const std::string& path, unsigned found_mode, bool executable, bool put_back) {
  return fmt::format("{}: its mode was {:04o}, not {:04o}; {}", path, found_mode & 07777u,
                     platform::store::canonical_mode(executable),
                     put_back ? "its published mode is put back" : "a fresh copy is put in place");
}

Found check_download_file(const game::DownloadFile& file, const KnownGood* trusted, KnownGood* note,
                          struct stat* seen) {
  // One look at the file's metadata answers whether it is there and, for a
  // file the record still holds, that it matches.
  struct stat local {};
  struct stat& st = seen ? *seen : local;
  if (::stat(file.path.c_str(), &st) != 0) return Found::absent;
  // Bits other than its published ones, or bits or an owner that keep this
  // user's game from reading it: changed, whatever its content (a shared
  // file's change of mode is never the folder's, and reaches every folder
  // that shares it).
  if (!in_published_mode(st)) return Found::mode_changed;
  if (!platform::fs::may_read(st)) return Found::unreadable;
  if (file.sha1.empty()) return Found::unchecked;
  if (trusted && trusted->holds(file.path, file.sha1, st)) return Found::matching;
  const int fd = ::open(file.path.c_str(), O_RDONLY | O_CLOEXEC);
  // There but unreadable: it cannot be the content.
  if (fd < 0) return errno == ENOENT ? Found::absent : Found::differing;
  Found found = Found::differing;
  try {
    found = check_open(file, fd, note);
  } catch (const std::exception&) {
    // A check that did not complete leaves the file to be fetched again.
  }
  ::close(fd);
  return found;
}

}  // namespace corvane::net
