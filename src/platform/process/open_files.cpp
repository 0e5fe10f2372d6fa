/*
 * Reads and raises the soft open-file limit, giving it as a plain count.
 */
#include "platform/process/open_files.hpp"

#include <sys/resource.h>

#include <limits>

namespace platform::process {

namespace {

std::size_t as_count(rlim_t v) {
  // Unlimited, or a value too wide for size_t, becomes the largest size_t.
  if (v == RLIM_INFINITY || v > std::numeric_limits<std::size_t>::max()) return std::numeric_limits<std::size_t>::max();
  return static_cast<std::size_t>(v);
}

}  // namespace

std::size_t raise_open_file_limit() {
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return open_file_limit();
  if (limit.rlim_cur != limit.rlim_max) {
    rlimit raised = limit;
    raised.rlim_cur = limit.rlim_max;
    // The soft limit read before still holds when raising it fails.
    if (::setrlimit(RLIMIT_NOFILE, &raised) != 0) return as_count(limit.rlim_cur);
    return as_count(raised.rlim_cur);
  }
  return as_count(limit.rlim_cur);
}

std::size_t open_file_limit() {
  rlimit limit{};
  // A fallback figure, used when the limit cannot be read.
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return 1024;
  return as_count(limit.rlim_cur);
}

}  // namespace platform::process
