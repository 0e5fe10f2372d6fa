#include "platform/process/allocator_start.hpp"

#include <sys/auxv.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

namespace platform::process {

namespace {

constexpr const char* kTunables = "GLIBC_TUNABLES";
constexpr const char* kSettings = "glibc.malloc.hugetlb=1";
// Marks the second start: the settings it carries were added here.
constexpr const char* kMark = "TARNAVEL_ALLOCATOR_SETTINGS";

// Whether /proc/self/exe is the program that was started. Under a tool that
// runs the program itself (valgrind, say) it is the tool, and starting that
// again would not start the program.
bool self_is_the_program() {
  const auto* started = reinterpret_cast<const char*>(::getauxval(AT_EXECFN));
  struct stat self {}, named {};
  return started && ::stat("/proc/self/exe", &self) == 0 && ::stat(started, &named) == 0 &&
         self.st_dev == named.st_dev && self.st_ino == named.st_ino;
}

}  // namespace

void start_with_allocator_settings(char** argv) {
  if (const char* mark = std::getenv(kMark)) {
    if (std::strcmp(mark, kSettings) == 0) {
      const char* now = std::getenv(kTunables);
      if (now && std::strcmp(now, kSettings) == 0) ::unsetenv(kTunables);
    }
    ::unsetenv(kMark);
    return;
  }
  if (std::getenv(kTunables) || !argv || !argv[0] || !self_is_the_program()) return;
  ::setenv(kTunables, kSettings, 1);
  ::setenv(kMark, kSettings, 1);
  ::execv("/proc/self/exe", argv);
  ::unsetenv(kTunables);
  ::unsetenv(kMark);
}

}  // namespace platform::process
