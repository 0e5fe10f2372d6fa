#include "platform/runtime/blocking_each.hpp"

#include <boost/asio/post.hpp>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>

#include "platform/runtime/blocking.hpp"

namespace platform::runtime {

namespace {

struct Batch {
  std::vector<std::size_t> order;
  std::function<void(std::size_t)> fn;
  std::atomic<std::size_t> next{0};
  std::size_t done = 0;  // guarded by mu
  std::mutex mu;
  std::condition_variable all_done;

  // Takes indices until none is left. A helper that starts late finds
  // nothing and returns at once, so waiting only for the claimed calls never
  // depends on a helper that is still queued behind other pool work.
  void work() {
    std::size_t finished = 0;
    for (;;) {
      const std::size_t k = next.fetch_add(1, std::memory_order_relaxed);
      if (k >= order.size()) break;
      fn(order[k]);
      ++finished;
    }
    if (finished == 0) return;
    std::lock_guard hold(mu);
    done += finished;
    if (done == order.size()) all_done.notify_all();
  }
};

}  // namespace

Task<void> run_blocking_each(std::vector<std::size_t> order, std::function<void(std::size_t)> fn,
                             unsigned threads) {
  if (order.empty()) co_return;
  if (threads == 0) threads = std::max(1u, std::thread::hardware_concurrency());
  auto batch = std::make_shared<Batch>();
  batch->order = std::move(order);
  batch->fn = std::move(fn);
  const std::size_t helpers = std::min<std::size_t>(threads, batch->order.size()) - 1;
  auto job = run_blocking([batch, helpers] {
    for (std::size_t h = 0; h < helpers; ++h) boost::asio::post(blocking_pool(), [batch] { batch->work(); });
    batch->work();
    std::unique_lock hold(batch->mu);
    batch->all_done.wait(hold, [&] { return batch->done == batch->order.size(); });
  });
  co_await std::move(job);
}

}  // namespace platform::runtime
