// The one walk against the depth of a tree: a chain of folders DEPTH deep
// (a file at the bottom) is swept for leftovers and then removed, each
// timed; the cost should grow with the depth, not its square.
//
//   bench_walk [DEPTH ...]        default: 1500 3000
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/fs/dir_handle.hpp"
#include "platform/fs/temp_name.hpp"
#include "platform/fs/walk.hpp"

namespace {

namespace stdfs = std::filesystem;
using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// DEPTH folders named "d", one inside the other, made from handles (a path
// that long is beyond PATH_MAX).
bool make_chain(const platform::fs::DirHandle& root, int depth) {
  int fd = ::fcntl(root.fd(), F_DUPFD_CLOEXEC, 0);
  for (int i = 0; i < depth && fd >= 0; ++i) {
    ::mkdirat(fd, "d", 0755);
    const int next = ::openat(fd, "d", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ::close(fd);
    fd = next;
  }
  if (fd < 0) return false;
  const int file = ::openat(fd, "bottom.txt", O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
  if (file >= 0) ::close(file);
  ::close(fd);
  return file >= 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<int> depths;
  for (int i = 1; i < argc; ++i) depths.push_back(std::atoi(argv[i]));
  if (depths.empty()) depths = {1500, 3000};
  std::string templ = (stdfs::temp_directory_path() / "tarnavel-bench-walk.XXXXXX").string();
  if (!::mkdtemp(templ.data())) return 1;
  const stdfs::path root = templ;
  auto top = platform::fs::DirHandle::open(root);
  if (!top) return 1;
  std::printf("%8s %10s %10s %10s\n", "depth", "sweep s", "walk s", "remove s");
  for (int depth : depths) {
    if (!make_chain(*top, depth)) return 1;
    auto start = Clock::now();
    platform::fs::remove_stale_temporaries_below(*top);
    const double sweep = seconds_since(start);
    std::size_t met = 0;
    platform::fs::WalkSteps steps;
    steps.entry = [&](const platform::fs::DirHandle&, const platform::fs::RelPath&, const platform::fs::DirEntry& e) {
      ++met;
      return e.kind == platform::fs::EntryKind::folder;
    };
    start = Clock::now();
    (void)platform::fs::walk_tree(*top, steps);
    const double walk = seconds_since(start);
    start = Clock::now();
    const bool removed = top->remove_tree("d");
    const double remove = seconds_since(start);
    std::printf("%8d %10.3f %10.3f %10.3f%s\n", depth, sweep, walk, remove, removed ? "" : "  (not removed)");
    if (met != static_cast<std::size_t>(depth) + 1) std::printf("  met %zu entries\n", met);
  }
  ::rmdir(root.c_str());
  return 0;
}
