/*
 * Keeps extraction inside one destination folder. Entry names are first split into checked
 * components; ExtractDest then reaches their folders through a shared cursor of open handles, and
 * creates files and links relative to those handles instead of by full path. Folders must be made
 * with make_dirs before a file or link is created in them. Link targets are checked separately, as
 * text, by walking their components.
 */
#include "platform/archive/extract_fs.hpp"

#include "platform/error/error.hpp"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform::archive {

namespace fs = std::filesystem;

std::optional<std::vector<std::string>> relative_components(std::string_view path) {
  // An empty path is valid and gives no components, which differs from nullopt, the answer for a
  // refused path; callers must test for both.
  if (path.empty()) return std::vector<std::string>{};
  if (path[0] == '/' || path[0] == '\\') return std::nullopt;
  if (path.size() >= 2 && path[1] == ':' && ((path[0] >= 'a' && path[0] <= 'z') || (path[0] >= 'A' && path[0] <= 'Z')))
    return std::nullopt;
  // The system calls end a name at a zero octet, so the name used would differ from the one
  // checked.
  if (path.find('\0') != std::string_view::npos) return std::nullopt;
  std::vector<std::string> out;
  std::size_t start = 0;
  // The bound includes path.size() so that a trailing separator leads to one last empty part,
  // which is dropped; `start` then passes the size and the loop ends.
  while (start <= path.size()) {
    std::size_t end = path.find_first_of("/\\", start);
    if (end == std::string_view::npos) end = path.size();
    std::string_view part = path.substr(start, end - start);
    // Refused even where it would stay inside: "a/../b" gives nullopt, not "b".
    if (part == "..") return std::nullopt;
    if (!part.empty() && part != ".") out.emplace_back(part);
    start = end + 1;
  }
  return out;
}

std::string join_components(const std::vector<std::string>& parts, std::size_t from) {
  std::string out;
  for (std::size_t i = from; i < parts.size(); ++i) {
    if (!out.empty()) out += '/';
    out += parts[i];
  }
  return out;
}

Result<ExtractDest> ExtractDest::open(const fs::path& dest) {
  auto root = platform::fs::DirHandle::open(dest);
  if (!root) return fail(fs_failure(root.error()));
  return ExtractDest(dest, std::move(*root));
}

Result<const platform::fs::DirHandle*> ExtractDest::folder(const std::vector<std::string>& rel, std::size_t depth,
                                                           bool make) {
  // `depth` must not exceed rel.size(); 0 gives an empty list, meaning the destination itself.
  const std::vector<std::string> parts(rel.begin(), rel.begin() + static_cast<std::ptrdiff_t>(depth));
  auto at = folders_.at(parts, make);
  if (at) return *at;
  // The cursor tells what stood in the way, with a path relative to the destination. Mount points
  // and links get their own refusal text, and any other entry reads as ENOTDIR.
  if (const auto* d = at.error().detail<platform::fs::NotAFolder>()) {
    const fs::path where = dest_ / d->where;
    if (d->mount)
      return fail(archive_error(ArchiveErrorKind::Io, "refusing to extract into the mount point " + where.string()));
    if (d->link)
      return fail(
          archive_error(ArchiveErrorKind::Io, "refusing to extract through the symbolic link " + where.string()));
    return fail(io_failure("cannot create folder " + where.string(), ENOTDIR));
  }
  return fail(fs_failure(at.error()));
}

Result<void> ExtractDest::make_dirs(const std::vector<std::string>& rel) {
  auto made = folder(rel, rel.size(), true);
  if (!made) return fail(made.error());
  return {};
}

Result<platform::fs::NewFile> ExtractDest::create_file(const std::vector<std::string>& rel,
                                                       std::optional<std::uint32_t> mode) {
  // With no components, rel.size() - 1 below would wrap to a huge depth.
  if (rel.empty()) return fail(io_failure("cannot create " + dest_.string(), EISDIR));
  // The folder is only looked up, not made, so a missing parent is an error here.
  auto in = folder(rel, rel.size() - 1, false);
  if (!in) return fail(in.error());
  auto file = (*in)->replace_file(rel.back(), mode);
  if (!file) return fail(fs_failure(file.error()));
  return std::move(*file);
}

Result<void> ExtractDest::create_symlink(const std::vector<std::string>& rel, const std::string& target) {
  if (rel.empty()) return fail(io_failure("cannot create link " + dest_.string(), EISDIR));
  const fs::path link = dest_ / join_components(rel);
  auto in = folder(rel, rel.size() - 1, false);
  if (!in) return fail(in.error());
  const platform::fs::DirHandle& parent = **in;
  const std::string& name = rel.back();
  // Whatever entry had the name goes first: an empty folder, or a file or
  // link as itself; the kept folders below it are forgotten.
  auto kind = parent.kind_of(name);
  // symlinkat does not replace an existing entry, so the name has to be freed first; a folder that
  // still has content makes this fail.
  if (!kind) return fail(fs_failure(kind.error()));
  if (*kind == platform::fs::EntryKind::folder || *kind == platform::fs::EntryKind::mount) {
    folders_.forget_below(rel.size());
    if (!parent.remove_empty_folder(name)) return fail(io_failure("cannot replace " + link.string(), errno));
  } else if (*kind != platform::fs::EntryKind::missing && !parent.remove_file(name)) {
    return fail(io_failure("cannot replace " + link.string(), errno));
  }
  // Created relative to the parent's open handle, so the path is not resolved again. The target is
  // stored as text and need not exist yet.
  if (::symlinkat(target.c_str(), parent.fd(), name.c_str()) != 0)
    return fail(io_failure("cannot create link " + link.string(), errno));
  return {};
}

std::optional<std::string> contained_link_target(const std::vector<std::string>& rel, std::string_view target) {
  if (target.empty() || target[0] == '/' || target.find('\0') != std::string_view::npos) return std::nullopt;
  // Where the link sits, then walk the target from there.
  std::vector<std::string> at(rel.begin(), rel.end() - (rel.empty() ? 0 : 1));
  // `at` is the walked position, starting in the link's folder; `lowest` records the fewest
  // components it ever had, which is the folder shared by link and target.
  const std::size_t base = at.size();
  std::size_t lowest = base;
  std::size_t start = 0;
  while (start <= target.size()) {
    std::size_t end = target.find('/', start);
    if (end == std::string_view::npos) end = target.size();
    std::string_view part = target.substr(start, end - start);
    if (part == "..") {
      // Another step up would leave the destination, so the link is refused even if later
      // components would lead back in.
      if (at.empty()) return std::nullopt;
      at.pop_back();
      lowest = std::min(lowest, at.size());
    } else if (!part.empty() && part != ".") {
      at.emplace_back(part);
    }
    start = end + 1;
  }
  // Up from the link's folder to the common folder, then down.
  std::string out;
  // For the link "bin/x" with target "../lib/y", base is 1 and lowest 0, so one "../" is written
  // and "lib/y" follows. With "a/../b" lowest stays 1 and the result is "b".
  for (std::size_t i = lowest; i < base; ++i) out += "../";
  out += join_components(at, lowest);
  // Nothing up and nothing down means the link's own folder, which needs "." because a link target
  // cannot be empty.
  if (out.empty()) out = ".";
  // A target that only goes up ends in a slash: ".." from "bin" builds "../", which becomes "..".
  if (out.size() > 1 && out.back() == '/') out.pop_back();
  return out;
}

std::uint32_t file_mode_from(std::optional<std::uint32_t> unix_mode) {
  if (!unix_mode) return 0644;
  // 0777 drops the file type and the set-id and sticky bits. 0775 becomes 0755, and 0444 becomes
  // 0644 because the owner can always read and write.
  std::uint32_t mode = *unix_mode & 0777 & ~std::uint32_t(022);
  return mode | 0600;
}

}  // namespace platform::archive
