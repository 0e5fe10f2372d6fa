#include "platform/runtime/blocking_lane.hpp"

#include <boost/asio/associated_executor.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <algorithm>
#include <deque>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

namespace platform::runtime {

class BlockingLane::Batch {
 public:
  Batch(std::vector<std::size_t> order, std::function<void(std::size_t)> fn)
      : order_(std::move(order)), fn_(std::move(fn)), remaining_(order_.size()) {}

  // Counts `n` calls as over; the waiter, if any, resumes after the last.
  void settle(std::size_t n) {
    std::optional<std::function<void()>> resume;
    {
      std::lock_guard hold(mu_);
      remaining_ -= n;
      if (remaining_ == 0 && waiter_) resume = std::exchange(waiter_, std::nullopt);
    }
    if (resume) (*resume)();
  }

  // Runs `resume` once every call is over (at once when they are).
  void on_done(std::function<void()> resume) {
    {
      std::lock_guard hold(mu_);
      if (remaining_ != 0) {
        waiter_ = std::move(resume);
        return;
      }
    }
    resume();
  }

 private:
  friend class BlockingLane;

  std::vector<std::size_t> order_;
  std::function<void(std::size_t)> fn_;
  std::size_t next_ = 0;  // guarded by the lane's mutex
  std::mutex mu_;
  std::size_t remaining_;  // guarded by mu_
  std::optional<std::function<void()>> waiter_;
};

struct BlockingLane::State : std::enable_shared_from_this<State> {
  explicit State(unsigned threads) : limit(std::max(threads, 1u)) {}

  // Runs queued calls until none is left, then ends this thread of the lane.
  // The calls a thread ran are counted as over in one step when it moves on
  // from their batch (to the next batch, or to its end): the batch's waiter
  // resumes after its last call either way, and the threads of a survey of
  // thousands of quick calls do not meet on the batch's lock after each one.
  void work() {
    std::shared_ptr<Batch> batch;
    std::size_t ran = 0;
    for (;;) {
      std::shared_ptr<Batch> moved;
      std::size_t index = 0;
      bool more = false;
      {
        std::lock_guard hold(mu);
        while (!queue.empty() && queue.front()->next_ == queue.front()->order_.size()) queue.pop_front();
        if (queue.empty()) {
          --running;
        } else {
          more = true;
          Batch& front = *queue.front();
          index = front.order_[front.next_++];
          if (&front != batch.get()) moved = queue.front();
        }
      }
      if (!more || moved) {
        if (batch && ran != 0) {
          batch->settle(ran);
          settle(ran);
        }
        ran = 0;
        if (!more) return;
        batch = std::move(moved);
      }
      batch->fn_(index);
      ++ran;
    }
  }

  // Counts `n` calls of the lane as over; the idle waiters resume after the
  // last one queued.
  void settle(std::size_t n) {
    std::vector<std::function<void()>> resume;
    {
      std::lock_guard hold(mu);
      pending -= n;
      if (pending == 0) resume.swap(idle_waiters);
    }
    for (auto& r : resume) r();
  }

  std::mutex mu;
  std::deque<std::shared_ptr<Batch>> queue;
  unsigned running = 0;
  const unsigned limit;
  std::size_t pending = 0;  // calls queued or at work, guarded by mu
  std::vector<std::function<void()>> idle_waiters;
};

BlockingLane::BlockingLane(unsigned threads) : state_(std::make_shared<State>(threads)) {}

std::shared_ptr<BlockingLane::Batch> BlockingLane::post(std::vector<std::size_t> order,
                                                        std::function<void(std::size_t)> fn) {
  auto batch = std::make_shared<Batch>(std::move(order), std::move(fn));
  if (batch->order_.empty()) return batch;
  std::size_t start = 0;
  {
    std::lock_guard hold(state_->mu);
    state_->queue.push_back(batch);
    state_->pending += batch->order_.size();
    start = std::min<std::size_t>(state_->limit - state_->running, batch->order_.size());
    state_->running += static_cast<unsigned>(start);
  }
  for (std::size_t i = 0; i < start; ++i) boost::asio::post(blocking_pool(), [state = state_] { state->work(); });
  return batch;
}

Task<void> BlockingLane::wait(std::shared_ptr<Batch> batch) {
  auto initiate = [&batch](auto handler) {
    // The waiting task resumes on its own executor, never on a pool thread.
    auto held = std::make_shared<decltype(handler)>(std::move(handler));
    batch->on_done([held] {
      auto ex = boost::asio::get_associated_executor(*held);
      boost::asio::post(ex, std::move(*held));
    });
  };
  auto done = boost::asio::async_initiate<const boost::asio::use_awaitable_t<>&, void()>(std::move(initiate),
                                                                                         boost::asio::use_awaitable);
  co_await std::move(done);
}

Task<void> BlockingLane::idle() const {
  auto initiate = [state = state_](auto handler) {
    auto held = std::make_shared<decltype(handler)>(std::move(handler));
    auto resume = [held] {
      auto ex = boost::asio::get_associated_executor(*held);
      boost::asio::post(ex, std::move(*held));
    };
    {
      std::lock_guard hold(state->mu);
      if (state->pending != 0) {
        state->idle_waiters.push_back(std::move(resume));
        return;
      }
    }
    resume();
  };
  auto done = boost::asio::async_initiate<const boost::asio::use_awaitable_t<>&, void()>(std::move(initiate),
                                                                                         boost::asio::use_awaitable);
  co_await std::move(done);
}

void BlockingLane::drop_queued() {
  std::deque<std::pair<std::shared_ptr<Batch>, std::size_t>> dropped;
  {
    std::lock_guard hold(state_->mu);
    for (auto& batch : state_->queue) {
      dropped.emplace_back(batch, batch->order_.size() - batch->next_);
      batch->next_ = batch->order_.size();
    }
    state_->queue.clear();
  }
  std::size_t total = 0;
  for (auto& [batch, n] : dropped) {
    if (n != 0) batch->settle(n);
    total += n;
  }
  if (total != 0) state_->settle(total);
}

}  // namespace platform::runtime
