// A mutual-exclusion lock for tasks that may be held across co_await.
// Waiters get the lock in arrival order. An AsyncMutex is a handle; copies
// share one lock.
#pragma once

#include <chrono>
#include <optional>

#include "platform/runtime/runtime.hpp"
#include "platform/runtime/semaphore.hpp"

namespace platform::runtime {

class AsyncMutex {
 public:
  // Owns the lock until destroyed or unlock()ed.
  using Guard = Semaphore::Permit;

  AsyncMutex() : sem_(1) {}

  // Waits for the lock; a cancelled wait throws operation_aborted.
  Task<Guard> lock() const { return sem_.acquire(); }
  // Waits at most `limit`; nothing when the lock was not had by then (the
  // abandoned wait takes no lock).
  Task<std::optional<Guard>> lock_for(std::chrono::steady_clock::duration limit) const;
  std::optional<Guard> try_lock() const { return sem_.try_acquire(); }
  bool locked() const { return sem_.available() == 0; }

 private:
  Semaphore sem_;
};

}  // namespace platform::runtime
