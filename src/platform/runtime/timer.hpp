// Sleeping on the runtime, and an injectable sleep for code whose waits
// tests want to skip (retry back-off, poll intervals).
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/runtime/runtime.hpp"

namespace platform::runtime {

using Duration = std::chrono::steady_clock::duration;

// Suspends the calling task for `d` without holding a thread. Cancellable:
// a cancelled sleep throws operation_aborted.
Task<void> sleep_for(Duration d);

// A sleep as a value, so callers can be handed a fake one.
using SleepFn = std::function<Task<void>(Duration)>;

// Sleeps by `sleep`, or for real when it is empty.
Task<void> sleep_with(SleepFn sleep, Duration d);

// A sleep that returns at once and records each requested duration, in the
// order requested; for tests of back-off schedules.
class RecordingSleep {
 public:
  RecordingSleep();
  SleepFn fn() const;
  std::vector<Duration> requests() const;

  struct State {
    mutable std::mutex mu;
    std::vector<Duration> requests;
  };

 private:
  std::shared_ptr<State> state_;
};

}  // namespace platform::runtime
