#include "platform/runtime/huge_pages.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

// The huge pages (kB) of the mapping of this process that holds `at`.
long huge_kib_at(const void* at) {
  std::ifstream smaps("/proc/self/smaps");
  const auto want = reinterpret_cast<std::uintptr_t>(at);
  std::string line;
  bool inside = false;
  while (std::getline(smaps, line)) {
    unsigned long from = 0, to = 0;
    char dash = 0;
    std::istringstream head(line);
    if (head >> std::hex >> from >> dash >> to && dash == '-' && line.find(':') > line.find(' ')) {
      inside = from <= want && want < to;
      continue;
    }
    if (inside && line.rfind("AnonHugePages:", 0) == 0) return std::stol(line.substr(14));
  }
  return -1;
}

// How often the kernel could not find a huge page where one was asked for.
long huge_page_fallbacks() {
  std::ifstream vmstat("/proc/vmstat");
  std::string name;
  long count = 0;
  while (vmstat >> name >> count)
    if (name == "thp_fault_fallback") return count;
  return 0;
}

bool kernel_gives_huge_pages() {
  std::ifstream enabled("/sys/kernel/mm/transparent_hugepage/enabled");
  std::string modes;
  std::getline(enabled, modes);
  return modes.find("[madvise]") != std::string::npos || modes.find("[always]") != std::string::npos;
}

// A thread that fills some megabytes of small allocations, as a
// preparation's tasks do, with the allocator and its heap set up the
// runtime's way: the memory lies on huge pages.
TEST(HugePages, AThreadsSmallAllocationsLieOnHugePages) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the sanitizer's allocator keeps its own layout";
#endif
  if (!kernel_gives_huge_pages()) GTEST_SKIP() << "this kernel gives no transparent huge pages on advice";
  platform::runtime::set_up_allocator();
  const long fallbacks = huge_page_fallbacks();
  long huge = -1;
  std::thread([&huge] {
    platform::runtime::heap_prefers_huge_pages();
    std::vector<std::string> items;
    items.reserve(60000);
    for (int i = 0; i < 60000; ++i) items.emplace_back(100, 'x');
    huge = huge_kib_at(items.back().data());
  }).join();
  // With no free huge page anywhere (memory fragmented) the kernel gives
  // small ones, and says so.
  if (huge == 0 && huge_page_fallbacks() > fallbacks) GTEST_SKIP() << "the kernel had no huge page to give";
  EXPECT_GT(huge, 0);
}

}  // namespace
