#include "platform/fs/shared_file.hpp"

#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <functional>

#include <gtest/gtest.h>

#include "temp_dir.hpp"

namespace platform::fs {
namespace {

namespace stdfs = std::filesystem;

// Runs `body` in a child that has become the user and group `id` (with no
// other groups); answers its exit status.
int as_user(uid_t id, const std::function<int()>& body) {
  const pid_t child = ::fork();
  if (child == 0) {
    if (::setgroups(0, nullptr) != 0 || ::setgid(id) != 0 || ::setuid(id) != 0) ::_exit(100);
    ::_exit(body());
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A file is judged by whether the user who runs the game may read (and run)
// it, whoever owns it: another user's file in the published bits is
// readable, one only its owner may read is not, and one's own file is
// judged by the owner's bits.
TEST(MayRead, JudgesByTheRunningUserNotTheOwner) {
  if (::geteuid() != 0) GTEST_SKIP() << "files of another user need root to make";
  testing::TempDir t;
  ::chmod(t.root.c_str(), 0755);
  const stdfs::path file = t.root / "lib.jar";
  std::ofstream(file) << "bytes";
  constexpr uid_t kOwner = 65534;
  constexpr uid_t kPlayer = 65533;
  struct Case {
    unsigned mode;
    uid_t owner;
    bool executable;
    bool readable;
  };
  const Case cases[] = {
      {0644, kOwner, false, true},  {0600, kOwner, false, false},  {0640, kOwner, false, false},
      {0755, kOwner, true, true},   {0644, kOwner, true, false},   {0604, kOwner, false, true},
      {0600, kPlayer, false, true}, {0000, kPlayer, false, false}, {0644, kPlayer, true, false},
      {0700, kPlayer, true, true},  {0055, kPlayer, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("mode " + std::to_string(c.mode) + " owner " + std::to_string(c.owner) +
                 (c.executable ? " executable" : ""));
    ASSERT_EQ(::chown(file.c_str(), c.owner, c.owner), 0);
    ASSERT_EQ(::chmod(file.c_str(), c.mode), 0);
    const int said = as_user(kPlayer, [&] {
      struct stat st {};
      if (::stat(file.c_str(), &st) != 0) return 101;
      // The judgement agrees with what the system lets this user do.
      const bool opens = ::access(file.c_str(), c.executable ? (R_OK | X_OK) : R_OK) == 0;
      return (may_read(st, c.executable) ? 1 : 0) + (opens ? 2 : 0);
    });
    EXPECT_EQ(said, c.readable ? 3 : 0);
  }
  // The superuser reads anything and runs what has an execute bit.
  struct stat st {};
  ASSERT_EQ(::chmod(file.c_str(), 0000), 0);
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  EXPECT_TRUE(may_read(st));
  EXPECT_FALSE(may_read(st, true));
  ASSERT_EQ(::chmod(file.c_str(), 0001), 0);
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  EXPECT_TRUE(may_read(st, true));
}

}  // namespace
}  // namespace platform::fs
