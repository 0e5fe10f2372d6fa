// The one batch runner: a body run over the items 0..count-1 of a list, at
// most `limit` bodies at once, each holding a place of a FIFO Semaphore, so
// items start in list order. What a failure does is a value of the plan:
//   stop_the_rest      the first failure is the batch's answer, at once; the
//                      batch's stop flag is raised before the failed item's
//                      place goes back, so no waiting item starts after it,
//                      and items that fail after the stop (most often
//                      cancelled by it) are secondary;
//   finish_every_item  a failure stops nothing: every item ends, and then
//                      the first failure in time is the answer.
// Tasks are made as earlier ones end, `kBatchQueued` more than may run at
// once, so a freed place always has a task waiting for it and a batch of
// thousands of items never holds thousands of suspended tasks. Values come
// in the order the items ended. Whichever way the batch returns (its answer,
// or its caller dropping it), the stop flag is raised before the tasks still
// there are cancelled.
#pragma once

#include <boost/asio/error.hpp>
#include <boost/system/system_error.hpp>

#include <atomic>
#include <cstddef>
#include <exception>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "platform/error/error.hpp"
#include "platform/runtime/channel.hpp"
#include "platform/runtime/runtime.hpp"
#include "platform/runtime/semaphore.hpp"
#include "platform/runtime/task_set.hpp"

namespace platform::runtime {

enum class OnFailure { stop_the_rest, finish_every_item };

// Tasks of a batch that exist beyond those that may run at once.
inline constexpr std::size_t kBatchQueued = 32;

using BatchStop = std::shared_ptr<std::atomic<bool>>;

// What one item's body holds while it runs: its place among those that run
// at once, and the batch's stop flag.
class BatchSlot {
 public:
  BatchSlot(Semaphore::Permit* place, BatchStop stop) : place_(place), stop_(std::move(stop)) {}
  // Gives the place back before the body ends (a transfer whose body has
  // arrived: checking it and putting it in place then run beside the next
  // item). Later calls do nothing.
  void release() const {
    if (place_) place_->release();
  }
  const BatchStop& stop() const { return stop_; }

 private:
  Semaphore::Permit* place_;  // in the item's task frame, which outlives the body
  BatchStop stop_;
};

// How an item's task ended when it threw instead of answering: the text of a
// standard exception (none for another kind), and whether it was a
// cancellation.
struct Thrown {
  std::optional<std::string> what;
  bool cancelled = false;
};

template <class T, class E>
struct BatchPlan {
  std::size_t count = 0;
  // Items at once; 0 is taken as 1.
  std::size_t limit = 1;
  OnFailure on_failure = OnFailure::stop_the_rest;
  std::function<Task<std::expected<T, E>>(std::size_t index, BatchSlot slot)> body;
  // The error of an item whose task threw (`index` == count: the batch's
  // own tasks were lost).
  std::function<E(std::size_t index, const Thrown& thrown)> thrown;
  // Run by the batch after each item ended while the batch is not stopped,
  // once the next task is made (rate readings, say).
  std::function<Task<void>()> after_each = {};
  // The batch's stop flag, shared with what the caller runs beside it;
  // made when empty.
  BatchStop stop = {};
};

template <class T>
using BatchValues = std::conditional_t<std::is_void_v<T>, void, std::vector<T>>;

namespace detail {

template <class T, class E>
struct ItemEnd {
  std::expected<T, E> result;
  // Failed after the batch was stopped by another item: that item's own end
  // carries the batch's answer, even when this one arrives first.
  bool after_stop = false;
};

template <class T, class E>
struct BatchShared {
  BatchShared(BatchPlan<T, E> p, std::size_t places) : plan(std::move(p)), slots(places), ends(plan.count) {}
  BatchPlan<T, E> plan;
  Semaphore slots;
  Channel<ItemEnd<T, E>> ends;
};

template <class T, class E>
Task<ItemEnd<T, E>> run_item(std::shared_ptr<BatchShared<T, E>> shared, std::size_t index) {
  auto acquire = shared->slots.acquire();
  auto place = co_await std::move(acquire);
  // A failure, or a frame dropped before it answered, raises the stop flag
  // before the place goes back (declared after it, so undone first): the
  // next waiting item would otherwise take the place and start before the
  // batch learns of the failure.
  struct StopUnlessDone {
    BatchStop flag;
    bool done = false;
    ~StopUnlessDone() {
      if (!done && flag) flag->store(true);
    }
  } halt{shared->plan.on_failure == OnFailure::stop_the_rest ? shared->plan.stop : nullptr};
  auto running = shared->plan.body(index, BatchSlot(&place, shared->plan.stop));
  auto result = co_await std::move(running);
  if (!result) co_return ItemEnd<T, E>{std::move(result), halt.flag && halt.flag->load()};
  halt.done = true;
  co_return ItemEnd<T, E>{std::move(result), false};
}

// One item's task: its end, or what it threw, goes to the batch.
template <class T, class E>
Task<Result<void>> item_task(std::shared_ptr<BatchShared<T, E>> shared, std::size_t index) {
  std::optional<Thrown> thrown;
  std::optional<ItemEnd<T, E>> end;
  try {
    auto item = run_item<T, E>(shared, index);
    end.emplace(co_await std::move(item));
  } catch (const boost::system::system_error& e) {
    thrown = Thrown{e.what(), e.code() == boost::asio::error::operation_aborted};
  } catch (const std::exception& e) {
    thrown = Thrown{e.what(), false};
  } catch (...) {
    thrown = Thrown{};
  }
  if (thrown) end.emplace(ItemEnd<T, E>{std::unexpected(shared->plan.thrown(index, *thrown)), false});
  shared->ends.try_send(std::move(*end));
  co_return Result<void>{};
}

}  // namespace detail

template <class T, class E>
Task<std::expected<BatchValues<T>, E>> run_batch(BatchPlan<T, E> plan) {
  using Answer = std::expected<BatchValues<T>, E>;
  const std::size_t count = plan.count;
  if (count == 0) co_return Answer{};
  const std::size_t places = plan.limit == 0 ? 1 : plan.limit;
  if (!plan.stop) plan.stop = std::make_shared<std::atomic<bool>>(false);
  const BatchStop stop = plan.stop;
  const bool stop_the_rest = plan.on_failure == OnFailure::stop_the_rest;
  auto shared = std::make_shared<detail::BatchShared<T, E>>(std::move(plan), places);
  struct StopOnExit {
    BatchStop flag;
    ~StopOnExit() { flag->store(true); }
  };
  // Each task on a strand of its own; the flag goes up before the set
  // cancels what still runs (declared after it).
  TaskSet<void> tasks;
  StopOnExit stop_on_exit{stop};
  const std::size_t window = places + kBatchQueued;
  std::size_t made = 0;
  for (; made < count && made < window; ++made) tasks.spawn(detail::item_task<T, E>(shared, made));

  [[maybe_unused]] std::conditional_t<std::is_void_v<T>, bool, std::vector<T>> values{};
  // finish_every_item: the first failure in time; stop_the_rest: the first
  // failure after the stop, answered only if the one that stopped the batch
  // never reports.
  std::optional<E> failure;
  for (std::size_t received = 0; received < made;) {
    auto next = shared->ends.receive();
    auto end = co_await std::move(next);
    // Never seen: nobody closes the channel while this frame holds it.
    if (!end) co_return std::unexpected(shared->plan.thrown(count, Thrown{"the batch's tasks ended unexpectedly"}));
    ++received;
    if (!end->result) {
      if (stop_the_rest && !end->after_stop) co_return std::unexpected(std::move(end->result).error());
      if (!failure) failure = std::move(end->result).error();
    } else if constexpr (!std::is_void_v<T>) {
      values.push_back(std::move(*end->result));
    }
    if (stop->load()) continue;
    if (made < count) {
      tasks.spawn(detail::item_task<T, E>(shared, made));
      ++made;
    }
    if (shared->plan.after_each) {
      auto after = shared->plan.after_each();
      co_await std::move(after);
    }
  }
  if (failure) co_return std::unexpected(std::move(*failure));
  if constexpr (std::is_void_v<T>)
    co_return Answer{};
  else
    co_return Answer{std::move(values)};
}

}  // namespace platform::runtime
