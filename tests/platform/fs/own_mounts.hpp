// Test cases that make mounts: `body` runs in a forked child with a mount
// namespace of its own.
#pragma once

#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fcntl.h>

#include <filesystem>
#include <functional>
#include <string>

namespace platform::fs::testing {

// Runs `body` in a child process and returns what it reported ("" when all
// held). The child gets a mount namespace of its own, so every mount it
// makes goes with it however it ends; a child that has not answered within
// the bound is killed (a walk that entered a mount that never answers).
inline std::string in_own_mounts(const std::function<std::string()>& body) {
  int out[2];
  if (::pipe(out) != 0) return "no pipe";
  const pid_t child = ::fork();
  if (child < 0) return "no fork";
  if (child == 0) {
    ::close(out[0]);
    std::string said = "cannot make a mount namespace";
    if (::unshare(CLONE_NEWNS) == 0 && ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0) said = body();
    (void)!::write(out[1], said.data(), said.size());
    ::_exit(0);
  }
  ::close(out[1]);
  const int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, child, 0));
  pollfd wait{pidfd, POLLIN, 0};
  std::string said;
  if (pidfd < 0 || ::poll(&wait, 1, 60'000) != 1) {
    ::kill(child, SIGKILL);
    said = "the child never finished";
  }
  ::waitpid(child, nullptr, 0);
  if (pidfd >= 0) ::close(pidfd);
  if (said.empty()) {
    char buf[512];
    for (ssize_t n; (n = ::read(out[0], buf, sizeof buf)) > 0;) said.append(buf, static_cast<std::size_t>(n));
  }
  ::close(out[0]);
  return said;
}

// Mounts a FUSE file system at `at` whose server never reads a request: a
// network mount that stopped answering. The descriptor (kept open for the
// mount's life; closing it, or the child's end, aborts the connection), or
// -1 when this machine has no FUSE.
inline int mount_dead_fuse(const std::filesystem::path& at) {
  const int fuse = ::open("/dev/fuse", O_RDWR | O_CLOEXEC);
  if (fuse < 0) return -1;
  const std::string options = "fd=" + std::to_string(fuse) + ",rootmode=40000,user_id=0,group_id=0";
  if (::mount("tarnavel-test", at.c_str(), "fuse", MS_NOSUID | MS_NODEV, options.c_str()) != 0) {
    ::close(fuse);
    return -1;
  }
  return fuse;
}

}  // namespace platform::fs::testing
