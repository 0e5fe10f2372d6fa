// The one walk of a tree below a folder. Each folder is opened from its
// parent's handle without following a link; links and mount points are
// listed but never entered (so a network mount that stopped answering is
// never asked anything); the way back up is the folder's own "..", checked
// to be the folder the walk came from. One folder is open at a time and
// every entry is met once: the cost grows with the number of entries,
// whatever the depth.
#pragma once

#include <filesystem>
#include <functional>
#include <string>

#include "platform/error/error.hpp"
#include "platform/fs/dir_handle.hpp"

namespace platform::fs {

struct WalkSteps {
  // Each entry of each folder reached, with the folder's handle and its
  // path relative to the root. For a folder, true enters it.
  std::function<bool(const DirHandle& folder, const std::filesystem::path& rel, const DirEntry& entry)> entry;
  // Once every entry below the folder `name` of `parent` was met, back in
  // `parent` (whose path relative to the root is `rel`).
  std::function<void(const DirHandle& parent, const std::filesystem::path& rel, const std::string& name)> left = {};
};

// Walks everything below `root`, depth first. A folder that cannot be
// opened (gone, no access) is passed by; one that cannot be listed, or
// that was moved away while walked, ends the walk with that error.
Result<void> walk_tree(const DirHandle& root, const WalkSteps& steps);

}  // namespace platform::fs
