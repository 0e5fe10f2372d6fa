/*
 * Gives the archive reader bytes at any offset, from an open file or from a buffer held in memory.
 * Both kinds check the requested range against their size first and either fill the whole output
 * or return an error. Sources are handed out as shared pointers to const, and the file descriptor
 * or buffer lives as long as the last of them.
 */
#include "platform/zip/source.hpp"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

#include "platform/error/system_error.hpp"
#include "platform/zip/zip_error.hpp"

namespace platform::zip {

namespace {

// Takes over the descriptor and closes it on destruction. The size is the one measured at opening.
class FileSource final : public Source {
 public:
  FileSource(int fd, std::uint64_t size) : fd_(fd), size_(size) {}
  ~FileSource() override { ::close(fd_); }
  std::uint64_t size() const override { return size_; }
  Result<void> read_at(std::uint64_t offset, std::span<std::uint8_t> out) const override {
    // Subtracting avoids the overflow that offset + out.size() could have. With size 100 and
    // offset 90, a request for 20 bytes fails because only 10 remain.
    if (offset > size_ || out.size() > size_ - offset)
      return fail(zip_error(ZipErrorKind::Malformed, "unexpected end of archive"));
    std::size_t done = 0;
    while (done < out.size()) {
      // pread may deliver less than asked, so the loop continues behind the bytes already read; it
      // moves no shared file position.
      ssize_t n = ::pread(fd_, out.data() + done, out.size() - done, static_cast<off_t>(offset + done));
      if (n < 0) {
        if (errno == EINTR) continue;
        return fail(io_error("cannot read archive", errno).with_detail(ZipErrorKind::Io));
      }
      // Reached when the file has become shorter since it was opened.
      if (n == 0) return fail(zip_error(ZipErrorKind::Malformed, "unexpected end of archive"));
      done += static_cast<std::size_t>(n);
    }
    return {};
  }

 private:
  int fd_;
  std::uint64_t size_;
};

template <class Bytes>
class MemorySource final : public Source {
 public:
  explicit MemorySource(Bytes bytes) : bytes_(std::move(bytes)) {}
  std::uint64_t size() const override { return bytes_.size(); }
  Result<void> read_at(std::uint64_t offset, std::span<std::uint8_t> out) const override {
    if (offset > bytes_.size() || out.size() > bytes_.size() - offset)
      return fail(zip_error(ZipErrorKind::Malformed, "unexpected end of archive"));
    // memcpy must not be given null pointers even for zero bytes, and an empty span may hold one.
    if (!out.empty()) std::memcpy(out.data(), bytes_.data() + offset, out.size());
    return {};
  }
  // The view is valid only while this source exists. The cast is needed because a std::string
  // holds char.
  std::span<const std::uint8_t> memory() const override {
    return {reinterpret_cast<const std::uint8_t*>(bytes_.data()), bytes_.size()};
  }

 private:
  Bytes bytes_;
};

}  // namespace

Result<std::shared_ptr<const Source>> open_file_source(const std::filesystem::path& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return fail(io_error("cannot open " + path.string(), errno).with_detail(ZipErrorKind::Io));
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    // Saved first, because close() may change errno.
    int err = errno;
    ::close(fd);
    return fail(io_error("cannot open " + path.string(), err).with_detail(ZipErrorKind::Io));
  }
  // Opening a directory for reading succeeds on POSIX systems, so it has to be refused here.
  if (S_ISDIR(st.st_mode)) {
    ::close(fd);
    return fail(io_error("cannot open " + path.string(), EISDIR).with_detail(ZipErrorKind::Io));
  }
  return std::make_shared<const FileSource>(fd, static_cast<std::uint64_t>(st.st_size));
}

std::shared_ptr<const Source> memory_source(std::vector<std::uint8_t> bytes) {
  return std::make_shared<const MemorySource<std::vector<std::uint8_t>>>(std::move(bytes));
}
std::shared_ptr<const Source> memory_source(std::string bytes) {
  return std::make_shared<const MemorySource<std::string>>(std::move(bytes));
}

}  // namespace platform::zip
