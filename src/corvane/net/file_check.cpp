#include "corvane/net/file_check.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <exception>
#include <filesystem>

#include "platform/crypto/digest.hpp"
#include "platform/fs/shared_file.hpp"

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

Found check_download_file(const game::DownloadFile& file, const KnownGood* trusted, KnownGood* note) {
  // One look at the file's metadata answers whether it is there and, for a
  // file the record still holds, that it matches.
  struct stat st {};
  if (::stat(file.path.c_str(), &st) != 0) return Found::absent;
  // Bits or an owner that keep the game from reading it: changed, whatever
  // its content (a shared file's change of mode is never the folder's).
  if (!platform::fs::owner_may_read(st)) return Found::unreadable;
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
