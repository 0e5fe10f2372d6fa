#include "platform/fs/walk.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>
#include <vector>

namespace platform::fs {

namespace stdfs = std::filesystem;

namespace {

struct Frame {
  std::vector<DirEntry> entries;
  std::size_t next = 0;
  stdfs::path rel;
  dev_t dev = 0;
  ino_t ino = 0;
};

bool identify(int fd, Frame& frame) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) return false;
  frame.dev = st.st_dev;
  frame.ino = st.st_ino;
  return true;
}

}  // namespace

Result<void> walk_tree(const DirHandle& root, const WalkSteps& steps) {
  DirHandle at = DirHandle::adopt(::fcntl(root.fd(), F_DUPFD_CLOEXEC, 0), root.path());
  if (!at) return platform::fail(os_error("cannot open", root.path(), errno));
  std::vector<Frame> stack(1);
  stack.back().entries = TRY(at.entries());
  if (!identify(at.fd(), stack.back())) return platform::fail(os_error("cannot open", root.path(), errno));
  while (!stack.empty()) {
    if (stack.back().next == stack.back().entries.size()) {
      if (stack.size() == 1) break;
      const std::string name = stack.back().rel.filename().string();
      stack.pop_back();
      // Back up through "..", which must be the folder we came down from:
      // a folder moved elsewhere while walked ends the walk.
      const int up = ::openat(at.fd(), "..", O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      Frame seen;
      if (up < 0 || !identify(up, seen) || seen.dev != stack.back().dev || seen.ino != stack.back().ino) {
        if (up >= 0) ::close(up);
        return platform::fail("cannot walk " + at.path().string() + ": it was moved while walked");
      }
      at = DirHandle::adopt(up, at.path().parent_path());
      if (steps.left) steps.left(at, stack.back().rel, name);
      continue;
    }
    const DirEntry entry = stack.back().entries[stack.back().next++];
    const bool enter = steps.entry(at, stack.back().rel, entry);
    if (!enter || entry.kind != EntryKind::folder) continue;
    auto child = at.open_folder(entry.name);  // links and mounts are refused here too
    if (!child) continue;
    Frame frame;
    frame.rel = stack.back().rel / entry.name;
    frame.entries = TRY(child->entries());
    if (!identify(child->fd(), frame)) continue;
    stack.push_back(std::move(frame));
    at = std::move(*child);
  }
  return {};
}

}  // namespace platform::fs
