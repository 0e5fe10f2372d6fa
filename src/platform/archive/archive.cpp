/*
 * Unpacks ZIP archives into a folder, either flat or with the first name component removed, and
 * answers lookups of entries in memory. Both extractions walk the entries in archive order and
 * write through ExtractDest, which checks the folders on the way; each file is filled under a
 * temporary and takes its final name only at commit. The first error ends the run, and files
 * committed before it stay in place. Failures of the ZIP reader are sorted into this folder's own
 * error kinds, which callers use to choose their recovery.
 */
#include "platform/archive/archive.hpp"

#include <unistd.h>

#include <cerrno>

#include "platform/archive/extract_fs.hpp"
#include "platform/zip/archive.hpp"

namespace platform::archive {

namespace fs = std::filesystem;
using platform::zip::Archive;
using platform::zip::ZipErrorKind;

namespace {

// Link targets are short paths; anything longer is not a link.
constexpr std::uint64_t kLinkTargetLimit = 4096;

// A reader failure while an entry is streamed: the file's, or its data's.
Error reader_error_as_io(const Error& e) {
  // The pointer is null for an error that carries no ZIP kind; such an error counts as damaged
  // data.
  const ZipErrorKind* kind = platform::zip::zip_error_kind(e);
  return archive_error(kind && *kind == ZipErrorKind::Io ? ArchiveErrorKind::Io : ArchiveErrorKind::CorruptData,
                       error_string(e));
}

// A file that is no ZIP archive is an Archive failure, or CorruptData when
// `reader_errors_as_io` (the runtime extraction words it as an I/O error).
Result<Archive> open_zip(const fs::path& path, bool reader_errors_as_io) {
  auto zip = Archive::open_file(path);
  if (zip) return std::move(*zip);
  const ZipErrorKind* kind = platform::zip::zip_error_kind(zip.error());
  // A real I/O failure is sorted out before the flag is looked at, so it stays Io for both kinds
  // of caller.
  if (kind && *kind == ZipErrorKind::Io) return fail(archive_error(ArchiveErrorKind::Io, error_string(zip.error())));
  if (reader_errors_as_io) return fail(archive_error(ArchiveErrorKind::CorruptData, error_string(zip.error())));
  return fail(archive_error(ArchiveErrorKind::Archive, error_string(zip.error())));
}

Result<void> write_all(int fd, const std::uint8_t* data, std::size_t n, const std::string& what) {
  while (n > 0) {
    ssize_t w = ::write(fd, data, n);
    if (w < 0) {
      // A signal stopped the call before any octet was written, so the same range is tried again.
      if (errno == EINTR) continue;
      return fail(io_failure("cannot write " + what, errno));
    }
    // write may take fewer octets than asked; the loop goes on with the rest.
    data += w;
    n -= static_cast<std::size_t>(w);
  }
  return {};
}

// Streams one entry into an open file.
Result<void> copy_entry(const Archive& zip, std::size_t index, int fd, const std::string& what) {
  auto reader = zip.open(index);
  if (!reader) return fail(reader_error_as_io(reader.error()));
  std::vector<std::uint8_t> buf(64 * 1024);
  for (;;) {
    auto n = reader->read(buf);
    if (!n) return fail(reader_error_as_io(n.error()));
    // A read of zero octets marks the end of the entry. Only one 64 KiB buffer is held, so large
    // runtime files do not fill memory.
    if (*n == 0) return {};
    auto w = write_all(fd, buf.data(), *n, what);
    if (!w) return w;
  }
}

// Opens an entry (a failure there is `open_error`) and reads it whole (a
// failure there is an I/O error).
Result<std::vector<std::uint8_t>> read_whole(const Archive& zip, std::size_t index, Error (*open_error)(const Error&)) {
  auto reader = zip.open(index);
  // The caller picks the kind for a failed open, while a failure during reading below goes through
  // reader_error_as_io.
  if (!reader) return fail(open_error(reader.error()));
  std::vector<std::uint8_t> out;
  std::vector<std::uint8_t> buf(64 * 1024);
  for (;;) {
    auto n = reader->read(buf);
    if (!n) return fail(reader_error_as_io(n.error()));
    if (*n == 0) return out;
    out.insert(out.end(), buf.begin(), buf.begin() + static_cast<std::ptrdiff_t>(*n));
  }
}

Error as_archive_error(const Error& e) { return archive_error(ArchiveErrorKind::Archive, error_string(e)); }

// The name's last component (either separator), or nullopt when there is
// none: the name ends in "..", "." or consists of separators only.
std::optional<std::string> last_component(const std::string& name) {
  // Trailing separators are passed over first: in "a/b/" `end` is the index of "b", and the result
  // is "b". For "lib/x.so" the last separator is at 3, so four characters from index 4 are taken.
  std::size_t end = name.find_last_not_of("/\\");
  if (end == std::string::npos) return std::nullopt;
  std::size_t start = name.find_last_of("/\\", end);
  std::string last = name.substr(start == std::string::npos ? 0 : start + 1,
                                 end - (start == std::string::npos ? 0 : start + 1) + 1);
  if (last.empty() || last == ".." || last == ".") return std::nullopt;
  // A trailing separator makes it a directory entry, handled by the caller.
  return last;
}

}  // namespace

Result<void> extract_zip_flat(const fs::path& archive, const fs::path& dest) {
  auto zip = open_zip(archive, false);
  if (!zip) return fail(zip.error());
  // Opened at the first file to be written, so an archive with nothing to extract succeeds without
  // touching `dest`.
  std::optional<ExtractDest> to;
  for (std::size_t i = 0; i < zip->size(); ++i) {
    const auto& e = zip->entries()[i];
    // This is a plain prefix test, so "META-INFO.txt" at the top level is left out too, while
    // "lib/META-INF/x" is not.
    if (e.name.compare(0, 8, "META-INF") == 0) continue;
    if (e.is_directory()) continue;
    auto last = last_component(e.name);
    if (!last) continue;
    // Native libraries are small; the buffer grows with the bytes produced.
    auto bytes = read_whole(*zip, i, as_archive_error);
    // The entry is read whole before its file is created, so damaged data leaves a file of that
    // name as it was.
    if (!bytes) return fail(bytes.error());
    if (!to) {
      auto opened = ExtractDest::open(dest);
      if (!opened) return fail(opened.error());
      to.emplace(std::move(*opened));
    }
    auto file = to->create_file({*last}, file_mode_from(e.unix_mode()));
    if (!file) return fail(file.error());
    auto w = write_all(file->fd(), bytes->data(), bytes->size(), (dest / *last).string());
    if (!w) return w;
    // Commit comes after the last write; returning earlier leaves the old file under the name.
    // Entries from different folders that share a name replace each other here.
    if (auto placed = file->commit(); !placed) return fail(fs_failure(placed.error()));
  }
  return {};
}

Result<void> extract_zip_stripped(const fs::path& archive, const fs::path& dest) {
  auto zip = open_zip(archive, true);
  if (!zip) return fail(zip.error());
  std::error_code ec;
  fs::create_directories(dest, ec);
  if (ec)
    return fail(
        archive_error(ArchiveErrorKind::Io, "cannot create folder " + dest.string() + ": " + ec.message(), ec.value()));
  // ExtractDest::open needs an existing folder, so this must follow create_directories.
  auto to = ExtractDest::open(dest);
  if (!to) return fail(to.error());
  for (std::size_t i = 0; i < zip->size(); ++i) {
    const auto& e = zip->entries()[i];
    if (e.is_directory()) continue;
    // Only the first "/" counts: "jdk/bin/java" becomes "bin/java", and a name without one is kept
    // whole. "a//etc/x" leaves "/etc/x", which relative_components refuses as absolute.
    std::size_t slash = e.name.find('/');
    std::string rel_text = slash == std::string::npos ? e.name : e.name.substr(slash + 1);
    auto rel = relative_components(rel_text);
    if (!rel || rel->empty()) continue;  // outside the destination, or nothing left
    // Taking end() - 1 relies on the check above that `rel` is not empty. Directory entries are
    // skipped, so parents are made here from file and link names, and empty folders of the archive
    // do not appear.
    std::vector<std::string> parent(rel->begin(), rel->end() - 1);
    auto dirs = to->make_dirs(parent);
    if (!dirs) return dirs;
    if (e.is_symlink()) {
      // A ZIP link stores its target as the entry's content. Failing to read it ends the
      // extraction, while a target that leaves `dest` only skips the entry.
      auto target = zip->read_string(i, kLinkTargetLimit);
      if (!target) return fail(reader_error_as_io(target.error()));
      auto inside = contained_link_target(*rel, *target);
      if (!inside) continue;
      // The rewritten target is used, not the archive's own text, since that is the form that was
      // checked.
      auto made = to->create_symlink(*rel, *inside);
      if (!made) return made;
      continue;
    }
    auto file = to->create_file(*rel, file_mode_from(e.unix_mode()));
    if (!file) return fail(file.error());
    auto copied = copy_entry(*zip, i, file->fd(), (dest / join_components(*rel)).string());
    if (!copied) return copied;
    if (auto placed = file->commit(); !placed) return fail(fs_failure(placed.error()));
  }
  return {};
}

Result<ZipLookup> query_zip(const fs::path& archive, const std::optional<std::string>& name,
                            const std::optional<std::string>& prefix) {
  auto zip = open_zip(archive, false);
  if (!zip) return fail(zip.error());
  // A given name wins and `prefix` is then ignored. A name the archive lacks is a successful
  // NotFound result, not an error.
  if (name) {
    auto index = zip->find(*name);
    if (!index) return ZipLookup::not_found();
    auto bytes = read_whole(*zip, *index, as_archive_error);
    if (!bytes) return fail(bytes.error());
    return ZipLookup::of_bytes(std::move(*bytes));
  }
  std::vector<std::string> names;
  for (const auto& e : zip->entries()) {
    if (e.is_directory()) continue;
    // A name shorter than the prefix compares unequal and is left out.
    if (prefix && e.name.compare(0, prefix->size(), *prefix) != 0) continue;
    names.push_back(e.name);
  }
  return ZipLookup::of_names(std::move(names));
}

}  // namespace platform::archive
