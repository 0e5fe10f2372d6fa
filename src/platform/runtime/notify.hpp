// A notification tasks can wait on. notify_waiters() wakes every task that is
// waiting at that moment and stores nothing: a task that starts waiting
// afterwards waits for the next notification. A Notify is a handle; copies
// share one object.
#pragma once

#include <chrono>
#include <cstddef>
#include <memory>

#include "platform/runtime/runtime.hpp"

namespace platform::runtime {

namespace detail {
struct NotifyState;
}

class Notify {
 public:
  Notify();

  // Waits for the next notification; a cancelled wait throws operation_aborted.
  Task<void> wait() const;
  // Wakes the current waiters; callable from any thread, also outside the
  // runtime (a GUI callback, for instance).
  void notify_waiters() const;
  std::size_t waiting() const;

 private:
  std::shared_ptr<detail::NotifyState> state_;
};

// Waits until `timeout` has passed or `signal` is notified, whichever comes
// first. True when the notification ended the wait.
Task<bool> wait_notified_or_timeout(Notify signal, std::chrono::steady_clock::duration timeout);

}  // namespace platform::runtime
