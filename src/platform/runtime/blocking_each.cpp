/*
 * Runs one batch of calls on a BlockingLane of its own and waits for it.
 */
#include "platform/runtime/blocking_each.hpp"

#include <algorithm>
#include <thread>
#include <utility>

#include "platform/runtime/blocking_lane.hpp"

namespace platform::runtime {

Task<void> run_blocking_each(std::vector<std::size_t> order, std::function<void(std::size_t)> fn, unsigned threads) {
  if (order.empty()) co_return;
  // hardware_concurrency may return 0 when the count is unknown, hence the floor of 1.
  if (threads == 0) threads = std::max(1u, std::thread::hardware_concurrency());
  // A lane of its own, holding this one batch.
  BlockingLane lane(threads);
  auto batch = lane.post(std::move(order), std::move(fn));
  auto done = BlockingLane::wait(std::move(batch));
  co_await std::move(done);
}

}  // namespace platform::runtime
