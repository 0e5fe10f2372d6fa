#include "platform/process/allocator_start.hpp"

#include <unistd.h>

#include <cstdlib>
#include <cstring>

namespace platform::process {

namespace {

constexpr const char* kTunables = "GLIBC_TUNABLES";
constexpr const char* kSettings = "glibc.malloc.hugetlb=1";
// Marks the second start: the settings it carries were added here.
constexpr const char* kMark = "TARNAVEL_ALLOCATOR_SETTINGS";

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
  if (std::getenv(kTunables) || !argv || !argv[0]) return;
  ::setenv(kTunables, kSettings, 1);
  ::setenv(kMark, kSettings, 1);
  ::execv("/proc/self/exe", argv);
  ::unsetenv(kTunables);
  ::unsetenv(kMark);
}

}  // namespace platform::process
