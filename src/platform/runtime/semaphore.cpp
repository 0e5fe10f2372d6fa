#include "platform/runtime/semaphore.hpp"

#include "platform/runtime/wait_queue.hpp"

namespace platform::runtime {
namespace detail {

struct SemaphoreState : Lockable {
  std::size_t available = 0;
  WaitList waiters;
};

}  // namespace detail

namespace {

Task<Semaphore::Permit> acquire_on(std::shared_ptr<detail::SemaphoreState> st,
                                   Semaphore::Permit (*wrap)(std::shared_ptr<detail::SemaphoreState>)) {
  // A free permit with nobody queued is taken without parking anything (a
  // task already asked to stop takes the parking road, which ends in
  // cancellation).
  auto cs = co_await boost::asio::this_coro::cancellation_state;
  if (cs.cancelled() == boost::asio::cancellation_type::none) {
    bool taken = false;
    {
      std::lock_guard lk(st->mu);
      if (st->waiters.empty() && st->available > 0) {
        --st->available;
        taken = true;
      }
    }
    if (taken) co_return wrap(st);
  }
  auto node = std::make_shared<detail::Waiter>();
  auto waiting = detail::suspend(st, node, [st = st.get()]() -> detail::WaitList* {
    if (st->waiters.empty() && st->available > 0) {
      --st->available;
      return nullptr;
    }
    return &st->waiters;
  });
  bool ok = co_await std::move(waiting);
  if (!ok) detail::throw_cancelled();
  co_return wrap(st);
}

}  // namespace

Semaphore::Semaphore(std::size_t permits) : state_(std::make_shared<detail::SemaphoreState>()) {
  state_->available = permits;
}

Semaphore::Permit& Semaphore::Permit::operator=(Permit&& other) noexcept {
  if (this != &other) {
    release();
    state_ = std::move(other.state_);
  }
  return *this;
}

void Semaphore::Permit::release() {
  auto st = std::move(state_);
  state_.reset();
  if (!st) return;
  // Hand the permit straight to the oldest waiter, so nobody can overtake
  // it; that waiter goes on at once, on this thread when it can.
  std::shared_ptr<detail::Waiter> next;
  {
    std::lock_guard lk(st->mu);
    if (st->waiters.empty()) {
      ++st->available;
      return;
    }
    next = st->waiters.front();
    next->unlink();
  }
  next->complete_now({});
}

Task<Semaphore::Permit> Semaphore::acquire() const {
  return acquire_on(state_, [](std::shared_ptr<detail::SemaphoreState> s) { return Permit(std::move(s)); });
}

std::optional<Semaphore::Permit> Semaphore::try_acquire() const {
  std::lock_guard lk(state_->mu);
  if (!state_->waiters.empty() || state_->available == 0) return std::nullopt;
  --state_->available;
  return Permit(state_);
}

std::size_t Semaphore::available() const {
  std::lock_guard lk(state_->mu);
  return state_->available;
}

std::size_t Semaphore::waiting() const {
  std::lock_guard lk(state_->mu);
  return state_->waiters.size();
}

}  // namespace platform::runtime
