#include "corvane/net/file_check.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <exception>
#include <filesystem>

#include "platform/crypto/digest.hpp"

namespace corvane::net {

namespace {

// Metadata can be read: the file (or directory, or anything else) is there.
bool present(const char* path) {
  struct stat st {};
  return ::stat(path, &st) == 0;
}

Found check_open(const game::DownloadFile& file, int fd, const KnownGood* trusted, KnownGood* note) {
  const timespec since = change_clock_now();
  struct stat st {};
  if (::fstat(fd, &st) != 0) return Found::differing;
  const std::filesystem::path path(file.path);
  if (trusted && trusted->holds(path, file.sha1, st)) return Found::matching;
  auto digest = platform::crypto::digest_fd_hex(fd, path, platform::crypto::DigestAlgorithm::Sha1);
  if (!digest || *digest != file.sha1) return Found::differing;
  if (note) note->add(path, file.sha1, st, since);
  return Found::matching;
}

}  // namespace

Found check_download_file(const game::DownloadFile& file, const KnownGood* trusted, KnownGood* note) {
  const char* path = file.path.c_str();
  if (file.sha1.empty()) return present(path) ? Found::unchecked : Found::absent;
  // A file the record still holds is looked at by its metadata alone.
  if (trusted && trusted->holds(std::filesystem::path(file.path), file.sha1)) return Found::matching;
  const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
  // Nothing by that name (the usual case of a cold start) needs no second
  // look; any other refusal does.
  if (fd < 0) return errno != ENOENT && present(path) ? Found::differing : Found::absent;
  Found found = Found::differing;
  try {
    found = check_open(file, fd, trusted, note);
  } catch (const std::exception&) {
    // A check that did not complete leaves the file to be fetched again.
  }
  ::close(fd);
  return found;
}

}  // namespace corvane::net
