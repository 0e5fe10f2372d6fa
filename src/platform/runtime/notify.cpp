/*
 * Parks each waiting task as a node in one shared list, which notify_waiters() empties under the
 * list's mutex. No flag or count of notifications is kept, so one that finds the list empty has no
 * effect.
 */
#include "platform/runtime/notify.hpp"

#include <boost/asio/experimental/awaitable_operators.hpp>

#include "platform/runtime/timer.hpp"
#include "platform/runtime/wait_queue.hpp"

namespace platform::runtime {
namespace detail {

struct NotifyState : Lockable {
  WaitList waiters;
};

}  // namespace detail

namespace {

// Takes the state by value: the coroutine's frame then keeps it alive for the raw pointer in the
// lambda, even if every Notify handle is gone.
Task<void> wait_on(std::shared_ptr<detail::NotifyState> st) {
  auto node = std::make_shared<detail::Waiter>();
  auto waiting = detail::suspend(st, node, [st = st.get()]() -> detail::WaitList* { return &st->waiters; });
  bool ok = co_await std::move(waiting);
  if (!ok) detail::throw_cancelled();
}

}  // namespace

Notify::Notify() : state_(std::make_shared<detail::NotifyState>()) {}

Task<void> Notify::wait() const { return wait_on(state_); }

void Notify::notify_waiters() const {
  std::lock_guard lk(state_->mu);
  while (detail::wake_front(state_->waiters)) {
  }
}

std::size_t Notify::waiting() const {
  std::lock_guard lk(state_->mu);
  return state_->waiters.size();
}

Task<bool> wait_notified_or_timeout(Notify signal, std::chrono::steady_clock::duration timeout) {
  using namespace boost::asio::experimental::awaitable_operators;
  // The loser of the race is cancelled: the timer stops, or the waiter
  // leaves the queue.
  auto which = co_await (signal.wait() || sleep_for(timeout));
  // Index 0 is the left operand, signal.wait().
  co_return which.index() == 0;
}

}  // namespace platform::runtime
