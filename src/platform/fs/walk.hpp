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
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/error/error.hpp"
#include "platform/fs/dir_handle.hpp"

namespace platform::fs {

struct WalkSteps;

// A folder's place below the walk's root: its names joined by '/', "" for
// the root itself. Kept as text (one string per folder walked into, never a
// path split into all of its components), made a path only when asked.
class RelPath {
 public:
  RelPath() = default;
  explicit RelPath(std::string text) : text_(std::move(text)) {}
  const std::string& text() const { return text_; }
  bool empty() const { return text_.empty(); }
  std::filesystem::path path() const { return std::filesystem::path(text_); }
  operator std::filesystem::path() const { return path(); }  // NOLINT: a place reads as a path
  std::string generic_string() const { return text_; }
  // The place of the entry `name` in this folder, as text.
  std::string join(const std::string& name) const { return text_.empty() ? name : text_ + "/" + name; }
  friend std::filesystem::path operator/(const RelPath& rel, const std::string& name) {
    return std::filesystem::path(rel.join(name));
  }

 private:
  friend Result<void> walk_tree(const DirHandle& root, const WalkSteps& steps);
  std::string text_;
};

struct WalkSteps {
  // Each entry of each folder reached, with the folder's handle and its
  // place relative to the root. For a folder, true enters it.
  std::function<bool(const DirHandle& folder, const RelPath& rel, const DirEntry& entry)> entry;
  // Once every entry below the folder `name` of `parent` was met, back in
  // `parent` (whose place relative to the root is `rel`).
  std::function<void(const DirHandle& parent, const RelPath& rel, const std::string& name)> left = {};
};

// Walks everything below `root`, depth first. A folder that cannot be
// opened (gone, no access) is passed by; one that cannot be listed, or
// that was moved away while walked, ends the walk with that error.
Result<void> walk_tree(const DirHandle& root, const WalkSteps& steps);

// The entries below the folder `root` (opened by its path, the caller's own
// choice of folder) that `keep` takes, as paths below `root`, in the walk's
// order: depth first, each folder's entries as the system lists them, every
// folder entered (links and mount points listed, never entered). A root
// that cannot be opened has none; a walk that fails part way keeps what it
// met.
std::vector<std::filesystem::path> paths_below(const std::filesystem::path& root,
                                               const std::function<bool(const DirEntry& entry)>& keep);

// The first of `folders` (paths relative to `root`, in the caller's order)
// with a link or a mount point on its way, and that entry's path relative
// to `root`; found by one walk through the folders on the way to them, each
// opened from its parent's handle. A missing folder or a file on the way is
// no joined place (its write fails in its turn).
std::optional<std::filesystem::path> joined_on_the_way(const DirHandle& root,
                                                       const std::vector<std::filesystem::path>& folders);

// What removing a tree left behind. The mount points met below it are the
// player's own places joined into the tree: never entered, never emptied,
// kept with the folders on the way to them. `kept` names them relative to
// the removed entry ("saves/nas"; "" when the entry itself is one);
// `outcome` is the first failure to remove anything else.
struct TreeRemoval {
  std::vector<std::filesystem::path> kept;
  Result<void> outcome;
};

// Told of each entry a removal is about to remove, by its path: a caller
// that watches a long removal sees it move on (and names where it is).
using RemovalStep = std::function<void(const std::filesystem::path& place)>;

// Removes the entry `name` of `parent` and, for a folder, everything below
// it through the one walk: each folder opened from its parent's handle,
// links removed as links, mount points kept. Nothing there is no failure.
TreeRemoval remove_tree_keeping_mounts(const DirHandle& parent, const std::string& name, const RemovalStep& step = {});

// The same for the entry at `path`, whose folder is opened by its path (the
// caller's own choice of folder).
TreeRemoval remove_entry_tree_keeping_mounts(const std::filesystem::path& path);

// The mount points of this process's mount table at `folder` or below it,
// as the table names them, `folder` taken in its lock_key form (links
// resolved). Read from /proc/self/mountinfo: nothing is asked of the file
// systems mounted there, so one that stopped answering is found as well.
std::vector<std::filesystem::path> mount_points_at_or_below(const std::filesystem::path& folder);

// The folders below a root that a run of writes goes into one after the
// other (an extraction's entries, a copy's files). The handles of the last
// folder's chain are kept, so the next folder is reached from the deepest
// one the two share, each step from its parent's handle, never through a
// link and never into another mount: writes grouped by folder open each
// folder once.
class FolderCursor {
 public:
  explicit FolderCursor(DirHandle root);

  // The folder `rel` below the root (its components; empty ones and "."
  // are skipped, ".." is refused), made where missing when `make` is set.
  // The errors are DirHandle::open_below's, NotAFolder's `where` relative
  // to the root.
  Result<const DirHandle*> at(const std::vector<std::string>& rel, bool make);
  // Forgets the kept folders from depth `depth` on (the root is depth 0):
  // for a caller that replaced the entry of one of them.
  void forget_below(std::size_t depth);
  const DirHandle& root() const { return chain_.front(); }

 private:
  std::vector<DirHandle> chain_;  // chain_[0] the root, chain_[i + 1] the folder names_[i] of chain_[i]
  std::vector<std::string> names_;
};

}  // namespace platform::fs
