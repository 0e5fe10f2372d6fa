#include "platform/runtime/huge_pages.hpp"

#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>

// The end of the program's data: the main heap lies above it, up to the
// program break.
extern char end;

namespace platform::runtime {
namespace {

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kOwnAllocator = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kOwnAllocator = true;
#else
constexpr bool kOwnAllocator = false;
#endif
#else
constexpr bool kOwnAllocator = false;
#endif

constexpr std::uintptr_t kHugePage = std::uintptr_t{2} << 20;
// glibc reserves each heap of a thread's arena as one mapping of this size,
// at an address that is a multiple of it.
constexpr std::uintptr_t kThreadHeap = std::uintptr_t{64} << 20;

void advise(std::uintptr_t from, std::uintptr_t to) {
  from = (from + kHugePage - 1) & ~(kHugePage - 1);
  to &= ~(kHugePage - 1);
  if (from < to) (void)::madvise(reinterpret_cast<void*>(from), to - from, MADV_HUGEPAGE);
}

}  // namespace

void set_up_allocator() {
  mallopt(M_MMAP_THRESHOLD, 4 * 1024 * 1024);
  mallopt(M_TRIM_THRESHOLD, 64 * 1024 * 1024);
  mallopt(M_TOP_PAD, 16 * 1024 * 1024);
  heap_prefers_huge_pages();
}

void heap_prefers_huge_pages() {
  // The sanitizer's allocator lays out its memory in its own way.
  if (kOwnAllocator) return;
  void* probe = std::malloc(64);
  if (probe == nullptr) return;
  const auto at = reinterpret_cast<std::uintptr_t>(probe);
  std::free(probe);
  const auto heap_start = reinterpret_cast<std::uintptr_t>(&end);
  const auto brk = reinterpret_cast<std::uintptr_t>(::sbrk(0));
  if (at >= heap_start && at < brk) {
    // The main arena: what it has taken from the break so far (its top pad
    // included) is still mostly untouched.
    advise(at, brk);
    return;
  }
  const std::uintptr_t base = at & ~(kThreadHeap - 1);
  advise(base, base + kThreadHeap);
  // The heap's first pages were written when the arena was made, before the
  // advice, and the kernel keeps small pages where some are already mapped.
  // The rest of that first stretch is taken once and never given back, so
  // that the thread's allocations start on the first huge page; its pages
  // are never touched and cost no memory.
  if (const std::uintptr_t first = base + kHugePage; at + 4096 < first) {
    static thread_local void* skipped = nullptr;
    if (skipped == nullptr) skipped = std::malloc(first - at - 64);
  }
}

}  // namespace platform::runtime
