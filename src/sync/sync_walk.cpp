// The two walks of the prune and the deletions it makes, on the one walk of
// a tree: a link or a mount point below the root is never entered.
#include <utility>

#include "sync/sync.hpp"

#include "platform/fs/move_entry.hpp"
#include "platform/fs/walk.hpp"

namespace tarnavel::sync {

namespace fs = std::filesystem;
using platform::fs::DirHandle;
using platform::fs::EntryKind;

FileOps system_file_ops(fs::path removed_root) {
  return FileOps{
      [](const DirHandle& folder, const std::string& name) { return folder.remove_file(name); },
      [](const DirHandle& folder, const std::string& name) { return folder.remove_empty_folder(name); },
      [](const DirHandle& from, const std::string& name, const DirHandle& to, const std::string& to_name) {
        return platform::fs::move_entry(from, name, to, to_name);
      },
      std::move(removed_root),
  };
}

platform::Result<std::vector<fs::path>> list_files_below(const DirHandle& root) {
  std::vector<fs::path> files;
  platform::fs::WalkSteps steps;
  // Mount points are the player's own places joined here: never listed,
  // so never pruned. Links are listed (a link is removed as a link).
  steps.entry = [&files](const DirHandle&, const platform::fs::RelPath& rel, const platform::fs::DirEntry& entry) {
    if (entry.kind == EntryKind::folder) return true;
    if (entry.kind != EntryKind::mount) files.push_back(rel / entry.name);
    return false;
  };
  TRY(platform::fs::walk_tree(root, steps));
  return files;
}

platform::Result<std::vector<fs::path>> list_files_below(const fs::path& root) {
  auto dir = DirHandle::open(root);
  if (!dir) return std::vector<fs::path>{};  // missing, not a folder, no access
  return list_files_below(*dir);
}

void remove_empty_dirs(const DirHandle& root, const FileOps& ops) {
  // Each folder is tried on the way back up, once everything below it
  // was, so subfolders are emptied before the folders that hold them.
  platform::fs::WalkSteps steps;
  steps.entry = [](const DirHandle&, const fs::path&, const platform::fs::DirEntry& entry) {
    return entry.kind == EntryKind::folder;
  };
  steps.left = [&ops](const DirHandle& parent, const fs::path&, const std::string& name) {
    ops.remove_empty_dir(parent, name);
  };
  (void)platform::fs::walk_tree(root, steps);
}

void remove_empty_dirs(const fs::path& root, const FileOps& ops) {
  auto dir = DirHandle::open(root);
  if (dir) remove_empty_dirs(*dir, ops);
}

}  // namespace tarnavel::sync
