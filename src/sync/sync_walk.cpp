// The two walks of the prune and the deletions it makes.
#include <system_error>
#include <utility>

#include "sync/sync.hpp"

namespace tarnavel::sync {

namespace fs = std::filesystem;

FileOps system_file_ops() {
  return FileOps{
      [](const fs::path& p) {
        std::error_code ec;
        return fs::remove(p, ec) && !ec;
      },
      // std::filesystem::remove takes a folder only while it is empty.
      [](const fs::path& p) {
        std::error_code ec;
        return fs::remove(p, ec) && !ec;
      },
  };
}

platform::Result<std::vector<fs::path>> list_files_below(const fs::path& root) {
  std::vector<fs::path> files;
  std::vector<fs::path> stack{fs::path()};  // relative to root
  while (!stack.empty()) {
    fs::path rel = std::move(stack.back());
    stack.pop_back();
    const fs::path dir = rel.empty() ? root : root / rel;
    std::error_code ec;
    fs::directory_iterator it(dir, ec);
    if (ec) continue;  // missing, not a folder, no access
    auto read_error = [&] { return platform::fail("cannot list " + dir.string() + ": " + ec.message()); };
    for (const fs::directory_iterator end; it != end;) {
      const fs::file_status status = it->symlink_status(ec);
      if (ec) return read_error();
      fs::path child = rel / it->path().filename();
      if (fs::is_directory(status))
        stack.push_back(std::move(child));
      else
        files.push_back(std::move(child));
      it.increment(ec);
      if (ec) return read_error();
    }
  }
  return files;
}

void remove_empty_dirs(const fs::path& root, const FileOps& ops) {
  std::vector<fs::path> removal;
  std::vector<fs::path> stack{root};
  while (!stack.empty()) {
    fs::path dir = std::move(stack.back());
    stack.pop_back();
    std::error_code ec;
    fs::directory_iterator it(dir, ec);
    if (ec) continue;
    for (const fs::directory_iterator end; it != end;) {
      const fs::file_status status = it->symlink_status(ec);
      if (ec) return;  // an unreadable folder: nothing below root is removed
      if (fs::is_directory(status)) stack.push_back(it->path());
      it.increment(ec);
      if (ec) return;
    }
    if (dir != root) removal.push_back(std::move(dir));
  }
  // A folder joins the list after its parent, so the reverse order empties
  // subfolders before the folders that hold them.
  for (auto it = removal.rbegin(); it != removal.rend(); ++it) ops.remove_empty_dir(*it);
}

}  // namespace tarnavel::sync
