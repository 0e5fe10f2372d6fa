/*
 * Tracks the files that an install makes itself, tells which of them are unsound, and puts the
 * faults into words. A map from path text to SHA-1 ties the steps together: it is gathered from
 * the installer JAR and its processors, used to blank the address of matching items, and used
 * again to check files. An empty address is what the check takes as the sign of an install-made
 * item, so marking has to come before checking. The list of unsound files then feeds the message
 * builders or the removal.
 */
#include "corvane/loader/made_files.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <set>

#include "corvane/loader/installer_jar.hpp"
#include "platform/archive/paths.hpp"
#include "platform/archive/read_zip_entry.hpp"
#include "platform/fs/dir_handle.hpp"
#include "platform/fs/path_text.hpp"
#include "platform/text/utf8.hpp"

namespace corvane::loader {

namespace fs = std::filesystem;
using platform::runtime::Task;

namespace {

using platform::fs::path_text;

std::string left_text(const UnsoundFile& f) {
  switch (f.fault) {
    case FileFault::missing: return "did not create " + f.path;
    case FileFault::dangling_link: return "left a link that leads nowhere at " + f.path;
    case FileFault::not_a_file: return "left something other than a file at " + f.path;
    case FileFault::empty: return "left " + f.path + " empty";
    case FileFault::digest_mismatch: return fmt::format("left {} not matching its SHA-1 {}", f.path, f.sha1);
    // Falls through to the bare path, so a sound file still gives a usable text.
    case FileFault::none: break;
  }
  return f.path;
}

std::string found_text(const UnsoundFile& f) {
  switch (f.fault) {
    case FileFault::missing: return f.path + " is missing";
    case FileFault::dangling_link: return f.path + " is a link that leads nowhere";
    case FileFault::not_a_file: return f.path + " is not a file";
    case FileFault::empty: return f.path + " is empty";
    case FileFault::digest_mismatch: return fmt::format("{} does not match its SHA-1 {}", f.path, f.sha1);
    case FileFault::none: break;
  }
  return f.path;
}

}  // namespace

// Both paths are taken by value, so the coroutine holds its own copies while it is suspended.
Task<MadeFiles> installer_made_files(fs::path installer, fs::path loader_dir) {
  MadeFiles made;
  auto read = co_await read_install_profile(installer);
  if (!read) co_return made;
  const ForgeProfile& profile = *read;
  const fs::path libraries = library_dir(loader_dir);
  auto listed = co_await platform::archive::read_zip_entry(installer, std::nullopt, std::string("maven/"));
  // "maven/" is six characters long, so "maven/net/a.jar" is stored as "net/a.jar" under the
  // libraries folder. The bare folder entry and names ending in "/" are skipped, as is a name
  // safe_join gives no target for. These entries start with an empty digest. A listing that fails
  // adds nothing, and the sources below are still read.
  if (listed)
    for (const std::string& name : listed->names)
      if (name.size() > 6 && name.back() != '/')
        if (auto target = platform::archive::safe_join(libraries, std::string_view(name).substr(6)))
          made[path_text(*target)];
  // The old form's universal JAR comes out of the installer.
  if (profile.install && profile.install->path && profile.install->filePath)
    if (auto target = library_file(libraries, *profile.install->path)) made[path_text(*target)];
  // Runs last, so a declared digest also reaches a path that the steps above entered without one.
  for (const PatchOutput& o : processor_outputs(loader_dir, profile)) {
    std::string& sha1 = made[path_text(o.path)];
    // The entry exists by now even without a digest. An output that declares none leaves a digest
    // already stored for the same path as it is.
    if (!o.sha1.empty()) sha1 = o.sha1;
  }
  co_return made;
}

void mark_install_made(std::vector<game::AssetItem>& items, const MadeFiles& made) {
  for (game::AssetItem& item : items) {
    auto* asset = std::get_if<game::AssetItem::Asset>(&item.v);
    if (!asset) continue;
    // The match is on the text of the path, so an item has to spell it just as path_text does.
    auto found = made.find(asset->file.path);
    if (found == made.end()) continue;
    // The empty address is the mark that unsound_install_made looks for.
    asset->file.url.clear();
    if (asset->file.sha1.empty()) asset->file.sha1 = found->second;
  }
}

std::vector<UnsoundFile> unsound_install_made(const std::vector<game::AssetItem>& items, const MadeFiles& made) {
  std::vector<UnsoundFile> out;
  std::set<std::string> listed;
  for (const game::AssetItem& item : items) {
    const game::DownloadFile* file = item.if_download();
    if (!file) continue;
    // Noted before the address test: a path listed with an address can be downloaded, and the
    // second loop must not check it as install-made.
    listed.insert(file->path);
    if (!file->url.empty()) continue;
    const FileFault fault = file_fault(file->path, file->sha1);
    if (fault != FileFault::none) out.push_back(UnsoundFile{file->path, fault, file->sha1});
  }
  // A file the version JSON does not list (a patched client the game finds
  // through its library folder) is the install's all the same.
  for (const auto& [path, sha1] : made) {
    if (listed.contains(path)) continue;
    const FileFault fault = file_fault(path, sha1);
    if (fault != FileFault::none) out.push_back(UnsoundFile{path, fault, sha1});
  }
  return out;
}

std::string install_left_text(const std::vector<UnsoundFile>& files) {
  std::vector<std::string> parts;
  // Missing paths share one clause that goes first: with A empty and B and C missing, the text
  // begins "did not create B, C, left A empty".
  std::vector<std::string> missing;
  for (const UnsoundFile& f : files) {
    if (f.fault == FileFault::missing)
      missing.push_back(f.path);
    else
      parts.push_back(left_text(f));
  }
  if (!missing.empty()) parts.insert(parts.begin(), fmt::format("did not create {}", fmt::join(missing, ", ")));
  // The verb follows the number of files, not of clauses: two missing files form a single clause
  // and still take "have".
  return fmt::format("{}, which {} no download address", fmt::join(parts, ", "), files.size() == 1 ? "has" : "have");
}

std::string fault_text(const UnsoundFile& file) { return found_text(file); }

std::string damage_list_text(const std::vector<UnsoundFile>& files) {
  std::vector<std::string> parts;
  for (const UnsoundFile& f : files) parts.push_back(found_text(f));
  return fmt::format("{}", fmt::join(parts, ", "));
}

std::string damage_text(const std::vector<UnsoundFile>& files) {
  return fmt::format("{}, and {} no download address", damage_list_text(files), files.size() == 1 ? "has" : "have");
}

std::string remove_unsound(const std::vector<UnsoundFile>& files) {
  for (const UnsoundFile& f : files) {
    // Stops at the first failure: files before it are already gone, and those after it are left in
    // place.
    auto removed = platform::fs::remove_entry_tree(f.path);
    if (!removed) return platform::error_string(removed.error());
  }
  return {};
}

}  // namespace corvane::loader
