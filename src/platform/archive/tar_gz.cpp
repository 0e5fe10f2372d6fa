// extract_tar_gz: libarchive reads the gzip-compressed TAR and writes each
// entry with its secure-extraction flags. Those flags refuse absolute paths
// and "..", so entries are written relative to the destination, on a thread
// of its own that has its own working folder (unshare(CLONE_FS)); the
// process's working folder is never touched. libarchive still creates links
// whose target escapes, so every symbolic and hard link is checked here.
#include <archive.h>
#include <archive_entry.h>
#include <sched.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <thread>

#include "platform/archive/archive.hpp"
#include "platform/archive/extract_fs.hpp"

namespace platform::archive {

namespace fs = std::filesystem;

namespace {

struct Reader {
  ::archive* a = archive_read_new();
  ~Reader() { archive_read_free(a); }
};
struct Writer {
  ::archive* a = archive_write_disk_new();
  ~Writer() { archive_write_free(a); }
};

// The reader's or writer's last failure, as an Archive failure.
Error archive_failure(::archive* a) {
  const char* s = archive_error_string(a);
  return archive_error(ArchiveErrorKind::Archive, s ? s : "unknown archive error");
}

// The entry's path components without the first `strip`; nullopt when it
// leaves the destination.
std::optional<std::vector<std::string>> stripped(const char* path, std::size_t strip) {
  if (!path) return std::nullopt;
  auto parts = relative_components(path);
  if (!parts) return std::nullopt;
  if (parts->size() <= strip) return std::vector<std::string>{};
  parts->erase(parts->begin(), parts->begin() + static_cast<std::ptrdiff_t>(strip));
  return parts;
}

Result<void> copy_data(::archive* in, ::archive* out) {
  const void* buf;
  size_t size;
  la_int64_t offset;
  for (;;) {
    int r = archive_read_data_block(in, &buf, &size, &offset);
    if (r == ARCHIVE_EOF) return {};
    if (r < ARCHIVE_WARN) return fail(archive_failure(in));
    if (archive_write_data_block(out, buf, size, offset) < ARCHIVE_WARN) return fail(archive_failure(out));
  }
}

// Runs in the destination folder, on the extraction's own thread.
Result<void> extract_here(const fs::path& archive_path, const fs::path& dest, std::size_t strip) {
  Reader in;
  archive_read_support_filter_gzip(in.a);
  archive_read_support_format_tar(in.a);
  if (archive_read_open_filename(in.a, archive_path.c_str(), 64 * 1024) != ARCHIVE_OK)
    return fail(archive_failure(in.a));
  auto to = ExtractDest::open(dest);
  if (!to) return fail(to.error());
  Writer out;
  archive_write_disk_set_options(out.a, ARCHIVE_EXTRACT_SECURE_NODOTDOT | ARCHIVE_EXTRACT_SECURE_SYMLINKS |
                                            ARCHIVE_EXTRACT_SECURE_NOABSOLUTEPATHS | ARCHIVE_EXTRACT_UNLINK);
  for (;;) {
    archive_entry* entry = nullptr;
    int r = archive_read_next_header(in.a, &entry);
    if (r == ARCHIVE_EOF) return {};
    if (r < ARCHIVE_WARN) return fail(archive_failure(in.a));
    auto rel = stripped(archive_entry_pathname(entry), strip);
    if (!rel) {
      if (!archive_entry_pathname(entry)) return fail(archive_error(ArchiveErrorKind::Archive, "entry without a path"));
      continue;  // outside the destination
    }
    if (rel->empty()) continue;
    const std::string rel_text = join_components(*rel);
    const auto type = archive_entry_filetype(entry);
    if (type == AE_IFDIR) {
      auto made = to->make_dirs(*rel);
      if (!made) return made;
      continue;
    }
    std::vector<std::string> parent(rel->begin(), rel->end() - 1);
    auto made = to->make_dirs(parent);
    if (!made) return made;

    if (const char* hard = archive_entry_hardlink(entry)) {
      auto target = stripped(hard, strip);
      if (!target || target->empty()) continue;  // points outside, or at nothing
      archive_entry_set_hardlink(entry, join_components(*target).c_str());
    } else if (type == AE_IFLNK) {
      const char* link = archive_entry_symlink(entry);
      auto target = contained_link_target(*rel, link ? link : "");
      if (!target) continue;
      archive_entry_set_symlink(entry, target->c_str());
    } else if (type != AE_IFREG) {
      continue;  // devices, FIFOs and sockets are not made
    }
    archive_entry_set_pathname(entry, rel_text.c_str());
    if (archive_write_header(out.a, entry) < ARCHIVE_WARN) return fail(archive_failure(out.a));
    if (archive_entry_size(entry) > 0 && !archive_entry_hardlink(entry)) {
      auto copied = copy_data(in.a, out.a);
      if (!copied) return copied;
    }
    if (archive_write_finish_entry(out.a) < ARCHIVE_WARN) return fail(archive_failure(out.a));
  }
}

}  // namespace

Result<void> extract_tar_gz(const fs::path& archive_path, const fs::path& dest, std::size_t strip) {
  {
    std::FILE* f = std::fopen(archive_path.c_str(), "rb");
    if (!f) return fail(io_failure("cannot open " + archive_path.string(), errno));
    unsigned char magic[2] = {0, 0};
    std::size_t n = std::fread(magic, 1, 2, f);
    std::fclose(f);
    if (n < 2 || magic[0] != 0x1f || magic[1] != 0x8b)
      return fail(archive_error(ArchiveErrorKind::Archive, "not gzip data"));
  }
  std::error_code ec;
  fs::create_directories(dest, ec);
  if (ec)
    return fail(
        archive_error(ArchiveErrorKind::Io, "cannot create folder " + dest.string() + ": " + ec.message(), ec.value()));
  const fs::path source = fs::absolute(archive_path);
  const fs::path root = fs::absolute(dest);
  Result<void> result;
  std::thread worker([&] {
    if (::unshare(CLONE_FS) != 0) {
      result = fail(io_failure("cannot give the extraction its own working folder", errno));
      return;
    }
    if (::chdir(root.c_str()) != 0) {
      result = fail(io_failure("cannot enter " + root.string(), errno));
      return;
    }
    result = extract_here(source, root, strip);
  });
  worker.join();
  return result;
}

}  // namespace platform::archive
