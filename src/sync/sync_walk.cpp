// The two walks of the prune and the deletions it makes. Every folder is
// opened from the walk's root one component at a time without following a
// link, so a link below the root is only ever listed, never entered.
#include <utility>

#include "sync/sync.hpp"

#include "platform/fs/move_entry.hpp"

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
  std::vector<fs::path> stack{fs::path()};  // relative to root
  while (!stack.empty()) {
    fs::path rel = std::move(stack.back());
    stack.pop_back();
    auto dir = root.open_below(rel);
    if (!dir) continue;  // gone, no longer a folder, no access
    auto entries = dir->entries();
    if (!entries) return platform::fail(std::move(entries).error());
    for (auto& entry : *entries) {
      fs::path child = rel / entry.name;
      if (entry.kind == EntryKind::folder)
        stack.push_back(std::move(child));
      else
        files.push_back(std::move(child));
    }
  }
  return files;
}

platform::Result<std::vector<fs::path>> list_files_below(const fs::path& root) {
  auto dir = DirHandle::open(root);
  if (!dir) return std::vector<fs::path>{};  // missing, not a folder, no access
  return list_files_below(*dir);
}

void remove_empty_dirs(const DirHandle& root, const FileOps& ops) {
  std::vector<fs::path> removal;
  std::vector<fs::path> stack{fs::path()};
  while (!stack.empty()) {
    fs::path rel = std::move(stack.back());
    stack.pop_back();
    auto dir = root.open_below(rel);
    if (!dir) continue;
    auto entries = dir->entries();
    if (!entries) return;  // an unreadable folder: nothing below root is removed
    for (const auto& entry : *entries)
      if (entry.kind == EntryKind::folder) stack.push_back(rel / entry.name);
    if (!rel.empty()) removal.push_back(std::move(rel));
  }
  // A folder joins the list after its parent, so the reverse order empties
  // subfolders before the folders that hold them.
  for (auto it = removal.rbegin(); it != removal.rend(); ++it) {
    auto parent = root.open_below(it->parent_path());
    if (parent) ops.remove_empty_dir(*parent, it->filename().string());
  }
}

void remove_empty_dirs(const fs::path& root, const FileOps& ops) {
  auto dir = DirHandle::open(root);
  if (dir) remove_empty_dirs(*dir, ops);
}

}  // namespace tarnavel::sync
