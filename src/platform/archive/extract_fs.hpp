// File-system steps shared by the extractions: relative entry paths checked
// and split, folders made without following symbolic links, files replaced
// without writing through a link, and link targets kept inside the
// destination.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/archive/archive_error.hpp"
#include "platform/fs/dir_handle.hpp"
#include "platform/fs/walk.hpp"

namespace platform::archive {

// The components of an entry path split at "/" and "\", with empty and "."
// components dropped; nullopt when the path is absolute, starts with a drive
// ("C:") or has a ".." component.
std::optional<std::vector<std::string>> relative_components(std::string_view path);

std::string join_components(const std::vector<std::string>& parts, std::size_t from = 0);

// The destination of one extraction. Its folders are reached through one
// FolderCursor: each opened from its parent's handle, never through a
// symbolic link or into a mount point below dest (an earlier entry could
// have planted a link), and entries grouped by folder open each folder once.
class ExtractDest {
 public:
  // `dest` must exist; it is opened by its path (the caller's own choice).
  static Result<ExtractDest> open(const std::filesystem::path& dest);

  const std::filesystem::path& path() const { return dest_; }

  // Makes dest/rel and every missing folder between.
  Result<void> make_dirs(const std::vector<std::string>& rel);

  // A new file for dest/rel (its folders made already), to be filled and
  // committed: an exclusive temporary in its folder, renamed over whatever
  // entry had the name. A link there is replaced, never written through; a
  // hard-linked old file keeps its content for its other names; a failure
  // before the commit leaves the old file. Without `mode`, a replaced file
  // keeps its permission bits and a new one gets the default mode.
  Result<platform::fs::NewFile> create_file(const std::vector<std::string>& rel, std::optional<std::uint32_t> mode);

  // Creates (or replaces) the symbolic link dest/rel -> target.
  Result<void> create_symlink(const std::vector<std::string>& rel, const std::string& target);

 private:
  ExtractDest(std::filesystem::path dest, platform::fs::DirHandle root)
      : dest_(std::move(dest)), folders_(std::move(root)) {}
  // The folder of dest/rel's first `depth` components, as a refusal or an
  // I/O error naming it.
  Result<const platform::fs::DirHandle*> folder(const std::vector<std::string>& rel, std::size_t depth, bool make);
  std::filesystem::path dest_;
  platform::fs::FolderCursor folders_;
};

// A link at dest/rel pointing at `target`: the target resolved from the
// link's folder must stay inside dest. Returns the target rewritten to the
// plain form "../../a/b" (going up first, then only down), which keeps it
// inside whatever other links below dest point at; nullopt when it escapes.
std::optional<std::string> contained_link_target(const std::vector<std::string>& rel, std::string_view target);

// Permission bits for an extracted file from a Unix mode: the owner's,
// group's and others' bits without write access for group and others.
std::uint32_t file_mode_from(std::optional<std::uint32_t> unix_mode);

}  // namespace platform::archive
