/*
 * Reads modpack archives into a common descriptor and unpacks their files below a destination
 * folder. A descriptor comes from whichever index the archive holds, and its overrides root is in
 * the form extract_pack_archive takes, an empty one meaning nothing to unpack. Extraction walks
 * the entries once, normalises and checks each file name, asks a callback for the path to write
 * and copies the content in pieces. Functions that take an archive path open it anew, so no state
 * passes between calls. The last two functions prepare a folder and join a pack's relative path to
 * a base.
 */
#include "pack/install/archive.hpp"

#include "app/failure_kinds.hpp"
#include "pack/curseforge/manifest.hpp"
#include "pack/modrinth/index.hpp"
#include "platform/archive/extract_fs.hpp"
#include "platform/fs/dir_handle.hpp"
#include "platform/zip/archive.hpp"
#include "platform/zip/zip_error.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <set>
#include <cerrno>
#include <cstring>
#include <system_error>
#include <vector>

namespace tarnavel::pack::install {
namespace {

using app::args::EnvSupport;
using app::args::PackDescriptor;
using app::args::PackFile;
using platform::Error;
using platform::zip::Archive;

constexpr std::string_view kMrIndex = "modrinth.index.json";
constexpr std::string_view kCfManifest = "manifest.json";

// Modrinth dependency keys that name a loader, in the order they are tried.
constexpr std::pair<std::string_view, std::string_view> kMrLoaders[] = {
    {"forge", "forge"},   {"neoforge", "neoforge"},  {"fabric-loader", "fabric"},
    {"fabric", "fabric"}, {"quilt-loader", "quilt"}, {"quilt", "quilt"},
};

platform::Result<Archive> open_archive(const std::filesystem::path& path) { return Archive::open_file(path); }

// The names of the entries that can be opened, in central-directory order.
bool has_openable_entry(const Archive& a, std::string_view name) {
  // Being listed is not enough: the entry must also open. With a repeated name, any one that opens
  // will do.
  for (std::size_t i = 0; i < a.size(); ++i)
    if (a.entries()[i].name == name && a.open(i)) return true;
  return false;
}

// The index entry read whole, up to the limit. Beyond it: "invalid <name>"
// naming the limit; other read failures as they are.
platform::Result<std::string> read_index(const Archive& a, std::string_view name, std::uint64_t limit,
                                         const char* missing) {
  auto index = a.find(name);
  if (!index) return platform::fail(Error(missing, Error("specified file not found in archive")));
  // Opened once just to tell the cases apart: an entry that is listed but cannot be opened is
  // reported as missing, with the reason as cause.
  if (auto opened = a.open(*index); !opened) return platform::fail(Error(missing, opened.error()));
  auto text = a.read_string(*index, limit);
  if (!text) {
    const auto* kind = platform::zip::zip_error_kind(text.error());
    if (kind && *kind == platform::zip::ZipErrorKind::TooLarge)
      return platform::fail(Error("invalid " + std::string(name),
                                  Error("entry is larger than the limit of " + std::to_string(limit) + " bytes")));
    return std::unexpected(text.error());
  }
  return text;
}

// An error that is no ZIP error at all counts as false, so open_with then words it as a bad
// archive and not as a file that could not be opened.
bool is_io_failure(const Error& e) {
  const auto* kind = platform::zip::zip_error_kind(e);
  return kind && *kind == platform::zip::ZipErrorKind::Io;
}

// An opened archive, or the context of what failed (the file, or its ZIP
// structure) with the reader's error as cause.
platform::Result<Archive> open_with(const std::filesystem::path& path, const char* open_context,
                                    const char* zip_context) {
  auto a = open_archive(path);
  if (!a) return platform::fail(Error(is_io_failure(a.error()) ? open_context : zip_context, a.error()));
  return a;
}

// Both a file without an environment and an environment silent about this side mean required.
EnvSupport side(const std::optional<modrinth::MrEnv>& env, bool client) {
  if (!env) return EnvSupport::required;
  const auto& v = client ? env->client : env->server;
  return v.value_or(EnvSupport::required);
}

// Matches any text starting with a letter and a colon, so "C:/x" and the drive-relative "C:x" both
// count, while "1:x" does not.
bool is_drive(std::string_view s) {
  return s.size() >= 2 && s[1] == ':' && ((s[0] >= 'a' && s[0] <= 'z') || (s[0] >= 'A' && s[0] <= 'Z'));
}

// An extraction step's failure worded as the installs show it.
Error shown(const Error& e) { return Error(platform::archive::archive_error_text(e)); }

// `err` is an errno value, turned into the system's text for it.
platform::Error file_error(const std::string& what, int err) {
  return Error(what + ": " + std::error_code(err, std::generic_category()).message());
}

// Copies one entry into dest/rel through a 64 KiB buffer; `to` is the
// extraction's destination, opened with its first entry.
platform::Result<void> write_entry(const Archive& a, std::size_t index, const std::filesystem::path& dest,
                                   std::optional<platform::archive::ExtractDest>& to, const std::string& rel,
                                   bool create_context) {
  auto parts = platform::archive::relative_components(rel);
  if (!parts || parts->empty())
    return platform::fail(
        platform::with_failure(platform::Error("unsafe zip entry path: " + rel), app::kinds::unsafe_file_name(rel)));
  // All components but the last are folders: "config/a/b.toml" needs "config" and "a" made before
  // the file can be created.
  std::vector<std::string> parent(parts->begin(), parts->end() - 1);
  // Opened late, so an archive with nothing to write leaves `dest` uncreated. Later entries reuse
  // the same handle through `to`.
  if (!to) {
    std::error_code ec;
    std::filesystem::create_directories(dest, ec);
    if (ec) return platform::fail(file_error("create " + dest.string(), ec.value()));
    auto opened = platform::archive::ExtractDest::open(dest);
    if (!opened) return platform::fail(shown(opened.error()));
    to.emplace(std::move(*opened));
  }
  if (auto made = to->make_dirs(parent); !made) return platform::fail(shown(made.error()));
  auto file = to->create_file(*parts, std::nullopt);
  if (!file) {
    Error e = shown(file.error());
    // extract_pack_archive asks for the full path in front of the cause; extract_whole_archive
    // takes the cause alone.
    if (create_context) return platform::fail(Error("create " + (dest / rel).string(), e));
    return platform::fail(e);
  }
  auto reader = a.open(index);
  if (!reader) return std::unexpected(reader.error());
  std::vector<std::uint8_t> buffer(64 * 1024);
  for (;;) {
    auto n = reader->read(buffer);
    if (!n) return std::unexpected(n.error());
    // A read of 0 bytes marks the end of the entry.
    if (*n == 0) break;
    TRY(file->write(std::string_view(reinterpret_cast<const char*>(buffer.data()), *n)));
  }
  // Reached only after the last byte was written; every failure above returns without committing
  // the file.
  TRY(file->commit());
  return {};
}

// One pass over the entries: every file entry's name is checked; `target`
// answers the path below dest to write (none: skip).
template <class Target>
platform::Result<std::uint64_t> extract(const std::filesystem::path& archive, const std::filesystem::path& dest,
                                        bool create_context, Target target) {
  auto opened = open_with(archive, "open pack archive", "read pack archive");
  if (!opened) return std::unexpected(opened.error());
  const Archive& a = *opened;
  std::optional<platform::archive::ExtractDest> to;
  std::uint64_t count = 0;
  for (std::size_t i = 0; i < a.size(); ++i) {
    const auto& entry = a.entries()[i];
    // Every entry is opened as the pass reaches it, folders and entries outside the root included,
    // so one that cannot be opened stops the extraction. Files written before it stay counted
    // nowhere, as the error replaces the count.
    if (auto probe = a.open(i); !probe) return std::unexpected(probe.error());
    if (entry.is_directory()) continue;
    // Checked before `target` is asked, so an entry such as "../x" fails the extraction even when
    // it lies outside the wanted root.
    auto name = TRY(normalize_entry_path(entry.name));
    auto rel = TRY(target(name));
    // Symlinks are never written, but they pass the name check first and can fail on it.
    if (!rel || entry.is_symlink()) continue;
    TRY(write_entry(a, i, dest, to, *rel, create_context));
    ++count;
  }
  return count;
}

}  // namespace

// The Modrinth index is looked for first and wins when an archive holds both. The chosen reader
// then opens the archive again by its path.
platform::Result<PackDescriptor> read_pack_descriptor(const std::filesystem::path& archive, std::uint64_t index_limit) {
  auto a = TRY(open_archive(archive));
  if (has_openable_entry(a, kMrIndex)) return read_mrpack(archive, index_limit);
  if (has_openable_entry(a, kCfManifest)) return read_curseforge_pack(archive, index_limit);
  return platform::fail(platform::with_failure(
      platform::Error("not a recognized modpack (no modrinth.index.json or manifest.json)"), app::kinds::not_a_pack()));
}

platform::Result<PackDescriptor> read_mrpack(const std::filesystem::path& archive, std::uint64_t index_limit) {
  // The block below ends the life of the opened archive and the index text before
  // archive_has_prefix opens the file again.
  PackDescriptor d;
  {
    auto a = TRY(open_with(archive, "open mrpack", "mrpack is not a zip"));
    auto text = TRY(read_index(a, kMrIndex, index_limit, "missing modrinth.index.json"));
    auto index = modrinth::decode_mr_index(text);
    if (!index) return platform::fail(Error("invalid modrinth.index.json", index.error()));
    auto& m = d.meta;
    m.source = app::PackSource::modrinth;
    m.name = std::move(index->name);
    m.version = std::move(index->version_id);
    m.summary = index->summary.value_or("");
    // Without a "minecraft" dependency the game version keeps its initial value.
    if (auto it = index->dependencies.find("minecraft"); it != index->dependencies.end()) m.mc_version = it->second;
    for (const auto& [key, loader] : kMrLoaders)
      if (auto it = index->dependencies.find(std::string(key)); it != index->dependencies.end()) {
        m.loader = loader;
        m.loader_version = it->second;
        // The table's order decides, not the index's: a pack naming both "fabric-loader" and
        // "forge" gets forge.
        break;
      }
    for (auto& f : index->files) {
      PackFile p;
      p.path = std::move(f.path);
      p.sha1 = std::move(f.hashes.sha1);
      p.sha512 = std::move(f.hashes.sha512);
      p.size = f.file_size;
      p.urls = std::move(f.downloads);
      p.env_client = side(f.env, true);
      p.env_server = side(f.env, false);
      d.files.push_back(std::move(p));
    }
  }
  // The prefix ends in a slash, so "overrides-old/a" does not count. An empty root makes
  // extract_pack_archive write nothing.
  d.overrides_root = TRY(archive_has_prefix(archive, "overrides/")) ? "overrides" : "";
  if (TRY(archive_has_prefix(archive, "server-overrides/"))) d.server_overrides_root = "server-overrides";
  d.archive_path = archive.string();
  return d;
}

platform::Result<PackDescriptor> read_curseforge_pack(const std::filesystem::path& archive, std::uint64_t index_limit) {
  auto a = TRY(open_with(archive, "open pack zip", "pack is not a zip"));
  auto text = TRY(read_index(a, kCfManifest, index_limit, "missing manifest.json"));
  auto manifest = curseforge::deserialize_cf_manifest(text);
  if (!manifest) return platform::fail(Error("invalid manifest.json", manifest.error()));
  PackDescriptor d;
  auto& m = d.meta;
  m.source = app::PackSource::curse_forge;
  m.name = std::move(manifest->name);
  m.version = manifest->version.value_or("");
  m.author = manifest->author.value_or("");
  m.mc_version = manifest->minecraft.version;
  const auto& loaders = manifest->minecraft.mod_loaders;
  // The first loader stands in until one marked primary is found; of several primaries the first
  // wins. An empty list leaves loader and version at their initial values.
  const curseforge::CfLoader* chosen = loaders.empty() ? nullptr : &loaders.front();
  for (const auto& l : loaders)
    if (l.primary) {
      chosen = &l;
      break;
    }
  if (chosen) {
    // Split at the first hyphen only, so "neoforge-21.1.0-beta" gives "neoforge" and
    // "21.1.0-beta". An id without a hyphen is all loader, with an empty version.
    auto dash = chosen->id.find('-');
    m.loader = chosen->id.substr(0, dash);
    m.loader_version = dash == std::string::npos ? "" : chosen->id.substr(dash + 1);
  }
  d.archive_path = archive.string();
  // Taken from the manifest without checking that the archive has such a folder, unlike in
  // read_mrpack.
  d.overrides_root = manifest->overrides.value_or("overrides");
  // These files have no URLs yet and need resolve_curseforge_files before they can be downloaded.
  d.files = curseforge::cf_file_refs_to_pack_files(std::move(manifest->files));
  return d;
}

// A folder's own entry is enough for a yes, as long as it opens.
platform::Result<bool> archive_has_prefix(const std::filesystem::path& archive, std::string_view prefix) {
  auto a = TRY(open_archive(archive));
  for (std::size_t i = 0; i < a.size(); ++i)
    if (a.entries()[i].name.starts_with(prefix) && a.open(i)) return true;
  return false;
}

platform::Result<std::string> normalize_entry_path(std::string_view name) {
  std::string path(name);
  // Has to come before the checks, so that "a\\..\\b" is seen as "a/../b" and refused.
  for (auto& c : path)
    if (c == '\\') c = '/';
  // A NUL would cut the name short wherever it is handed on as a C string.
  if (path.find('\0') != std::string::npos) return platform::fail("zip entry contains NUL byte");
  bool unsafe = path.starts_with('/') || is_drive(path);
  // Looks at each piece between slashes, the last one included. "a/../b" is refused, while "a..b"
  // passes, because only a whole piece of two dots counts. Empty and "." pieces are left in the
  // path.
  for (std::size_t start = 0; !unsafe && start <= path.size();) {
    auto end = path.find('/', start);
    if (end == std::string::npos) end = path.size();
    if (std::string_view(path).substr(start, end - start) == "..") unsafe = true;
    start = end + 1;
  }
  if (unsafe)
    return platform::fail(
        platform::with_failure(platform::Error("unsafe zip entry path: " + path), app::kinds::unsafe_file_name(path)));
  return path;
}

namespace {

// "<root>/" with the root's own slashes at either end taken off.
std::string root_prefix(std::string_view root) {
  while (root.starts_with('/')) root.remove_prefix(1);
  while (root.ends_with('/')) root.remove_suffix(1);
  return std::string(root) + "/";
}

// The path below the root of an entry named `name` (normalised); none for
// an entry outside the root.
platform::Result<std::optional<std::string>> below_root(const std::string& prefix, const std::string& name) {
  // The size test excludes the root folder itself, so a returned path is never empty.
  if (!name.starts_with(prefix) || name.size() <= prefix.size()) return std::nullopt;
  std::string rest = name.substr(prefix.size());
  // Cutting off the prefix can expose a new absolute path: "overrides//etc/x" leaves "/etc/x", and
  // "overrides/C:/x" leaves "C:/x". The check on the full name sees neither.
  if (rest.starts_with('/') || is_drive(rest))
    return platform::fail(
        platform::with_failure(platform::Error("unsafe zip entry path: " + name), app::kinds::unsafe_file_name(name)));
  return rest;
}

}  // namespace

platform::Result<std::uint64_t> extract_pack_archive(const std::filesystem::path& archive, std::string_view root,
                                                     const std::filesystem::path& dest) {
  // Returns before the archive is opened, so even an unreadable archive gives 0 here.
  if (root.empty()) return 0;
  const std::string prefix = root_prefix(root);
  return extract(archive, dest, true, [&](const std::string& name) { return below_root(prefix, name); });
}

// Gives the folders, relative to the root, that directly hold at least one file. Nothing is
// written.
platform::Result<std::set<std::filesystem::path>> pack_archive_folders(const std::filesystem::path& archive,
                                                                       std::string_view root) {
  std::set<std::filesystem::path> out;
  if (root.empty()) return out;
  const std::string prefix = root_prefix(root);
  auto a = TRY(open_archive(archive));
  for (const auto& entry : a.entries()) {
    if (entry.is_directory() || entry.is_symlink()) continue;
    auto name = normalize_entry_path(entry.name);
    // A bad name is passed over here, whereas extraction fails on it.
    if (!name) continue;
    auto rel = below_root(prefix, *name);
    if (!rel || !*rel) continue;
    auto parts = platform::archive::relative_components(**rel);
    // A file lying directly in the root has no folder to report.
    if (!parts || parts->size() < 2) continue;
    std::filesystem::path folder;
    // "config/a/b.toml" adds "config/a" alone; "config" appears only if it holds a file of its
    // own.
    for (std::size_t i = 0; i + 1 < parts->size(); ++i) folder /= (*parts)[i];
    out.insert(std::move(folder));
  }
  return out;
}

platform::Result<std::uint64_t> extract_whole_archive(const std::filesystem::path& archive,
                                                      const std::filesystem::path& dest) {
  // Each normalised name is its own target, so the archive's layout is kept as it is.
  return extract(archive, dest, false,
                 [](const std::string& name) -> platform::Result<std::optional<std::string>> { return name; });
}

// Removes whatever stands at `dir`, then makes it an empty folder if `make` is set; otherwise the
// name is left free. Missing parents are created either way. `dir` has to end in a name, as a
// trailing slash would leave filename() empty.
platform::Result<void> fresh_folder(const std::filesystem::path& dir, bool make) {
  std::error_code ec;
  std::filesystem::create_directories(dir.parent_path(), ec);
  if (ec) return platform::fail(file_error("create " + dir.parent_path().string(), ec.value()));
  auto parent = platform::fs::DirHandle::open(dir.parent_path());
  if (!parent) return platform::fail(std::move(parent).error());
  const std::string name = dir.filename().string();
  auto kind = TRY(parent->kind_of(name));
  // ENOTEMPTY stands in when the removal fails without leaving an errno, so the message never
  // reports success as its cause.
  if (kind != platform::fs::EntryKind::missing && !parent->remove_tree(name))
    return platform::fail(file_error("clear " + dir.string(), errno ? errno : ENOTEMPTY));
  // Made relative to the same open parent the removal used, so both steps act in one folder even
  // if its path changes meanwhile. An entry that reappears in between makes this fail with EEXIST.
  if (make && ::mkdirat(parent->fd(), name.c_str(), 0777) != 0)
    return platform::fail(file_error("create " + dir.string(), errno));
  return {};
}

// Works on the text alone and never touches the disk. Both slash kinds separate parts, and the
// result is rebuilt with forward slashes.
platform::Result<std::filesystem::path> safe_join(const std::filesystem::path& base, std::string_view relative) {
  auto refuse = [&] {
    return platform::fail(platform::with_failure(platform::Error("unsafe pack path: " + std::string(relative)),
                                                 app::kinds::unsafe_file_name(std::string(relative))));
  };
  if (relative.empty() || relative[0] == '/' || relative[0] == '\\' || is_drive(relative)) return refuse();
  std::string joined;
  bool first = true;
  for (std::size_t start = 0; start <= relative.size();) {
    auto end = relative.find_first_of("/\\", start);
    if (end == std::string_view::npos) end = relative.size();
    std::string_view part = relative.substr(start, end - start);
    // ".." is refused anywhere, "." only as the first part. Later "." and empty parts are dropped
    // below: "mods//./a.jar" becomes "mods/a.jar", while "./a.jar" is refused.
    if (part == ".." || (first && part == ".")) return refuse();
    first = false;
    if (!part.empty() && part != ".") joined += (joined.empty() ? "" : "/") + std::string(part);
    start = end + 1;
  }
  if (joined.empty()) return refuse();
  return base / joined;
}

}  // namespace tarnavel::pack::install
