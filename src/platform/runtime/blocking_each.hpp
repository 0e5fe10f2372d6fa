// Many small blocking jobs (stat and hash a few thousand files) spread over
// the blocking pool's threads, claimed in the caller's order.
#pragma once

#include <cstddef>
#include <functional>
#include <vector>

#include "platform/runtime/runtime.hpp"

namespace platform::runtime {

// Runs fn(i) once for every i of `order` on up to `threads` threads of the
// blocking pool (0: as many as the machine has processors), and completes
// when every call has returned. Threads take the next index of `order` as
// they become free, so putting the largest jobs first evens out the end.
// `fn` must not throw; it may run on several threads at once.
Task<void> run_blocking_each(std::vector<std::size_t> order, std::function<void(std::size_t)> fn, unsigned threads = 0);

}  // namespace platform::runtime
