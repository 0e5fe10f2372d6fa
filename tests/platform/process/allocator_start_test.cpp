#include "platform/process/allocator_start.hpp"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace platform::process {
namespace {

constexpr const char* kReport = "ALLOCATOR_START_REPORT";

std::string env_or(const char* name, const char* none) {
  const char* v = std::getenv(name);
  return v ? v : none;
}

// Run only as the second start of the test below: the settings are there,
// and the call at the top of main takes them out of the environment again.
TEST(AllocatorStart, DISABLED_SecondStart) {
  const std::string report = env_or(kReport, "");
  ASSERT_FALSE(report.empty());
  std::string seen = env_or("GLIBC_TUNABLES", "-");
  char* argv[] = {const_cast<char*>("again"), nullptr};
  start_with_allocator_settings(argv);
  seen += " " + env_or("GLIBC_TUNABLES", "-") + " " + env_or("TARNAVEL_ALLOCATOR_SETTINGS", "-");
  std::ofstream(report) << seen;
}

// A program started without allocator settings starts again in place with
// them, and then hides them from what it starts itself.
TEST(AllocatorStart, StartsAgainWithTheSettingsAndHidesThem) {
  std::string report = (std::filesystem::temp_directory_path() / "tarnavel-start.XXXXXX").string();
  const int fd = ::mkstemp(report.data());
  ASSERT_GE(fd, 0);
  ::close(fd);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::unsetenv("GLIBC_TUNABLES");
    ::unsetenv("TARNAVEL_ALLOCATOR_SETTINGS");
    ::setenv(kReport, report.c_str(), 1);
    char* argv[] = {const_cast<char*>("test"), const_cast<char*>("--gtest_filter=AllocatorStart.DISABLED_SecondStart"),
                    const_cast<char*>("--gtest_also_run_disabled_tests"), nullptr};
    start_with_allocator_settings(argv);
    ::_exit(3);  // reached only when the start again failed
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  std::ifstream in(report);
  std::string seen((std::istreambuf_iterator<char>(in)), {});
  ::unlink(report.c_str());
  EXPECT_EQ(seen, "glibc.malloc.hugetlb=1 - -");
}

// Settings of the user's own stand: no start again, nothing changed.
TEST(AllocatorStart, TheUsersOwnSettingsStand) {
  const std::string before = env_or("GLIBC_TUNABLES", "");
  ::setenv("GLIBC_TUNABLES", "glibc.malloc.check=0", 1);
  char* argv[] = {const_cast<char*>("test"), nullptr};
  start_with_allocator_settings(argv);
  EXPECT_EQ(env_or("GLIBC_TUNABLES", "-"), "glibc.malloc.check=0");
  if (before.empty())
    ::unsetenv("GLIBC_TUNABLES");
  else
    ::setenv("GLIBC_TUNABLES", before.c_str(), 1);
}

}  // namespace
}  // namespace platform::process
