// A lane of at most N threads of the blocking pool. Batches of small blocking
// calls queued on it run in the order queued, each call on whichever of the
// lane's threads comes free first, so work queued early (while the rest of
// it is not known yet) and work queued later share one bound on threads.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <vector>

#include "platform/runtime/runtime.hpp"

namespace platform::runtime {

class BlockingLane {
 public:
  class Batch;

  // `threads` 0 is taken as 1.
  explicit BlockingLane(unsigned threads);

  // Queues fn(i) for every i of `order`, behind every call queued before.
  // `fn` must not throw; it may run on several threads at once.
  std::shared_ptr<Batch> post(std::vector<std::size_t> order, std::function<void(std::size_t)> fn);

  // Completes once every call of `batch` has returned or was dropped.
  static Task<void> wait(std::shared_ptr<Batch> batch);

  // Completes once no call queued on the lane is left: every one queued
  // before (and while) it waits has returned or was dropped.
  Task<void> idle() const;

  // Drops the calls of every batch that have not started yet; calls at work
  // run to their end.
  void drop_queued();

 private:
  struct State;
  std::shared_ptr<State> state_;
};

}  // namespace platform::runtime
