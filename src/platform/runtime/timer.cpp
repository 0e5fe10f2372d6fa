#include "platform/runtime/timer.hpp"

#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

namespace platform::runtime {

Task<void> sleep_for(Duration d) {
  boost::asio::steady_timer timer(co_await boost::asio::this_coro::executor, d);
  co_await timer.async_wait(boost::asio::use_awaitable);
}

Task<void> sleep_with(SleepFn sleep, Duration d) {
  if (sleep) {
    auto t = sleep(d);
    co_await std::move(t);
  } else {
    auto t = sleep_for(d);
    co_await std::move(t);
  }
}

RecordingSleep::RecordingSleep() : state_(std::make_shared<State>()) {}

namespace {

// A free coroutine, so the frame owns its state and not the lambda that
// made it (a lambda coroutine keeps only a pointer to its captures).
Task<void> record_sleep(std::shared_ptr<RecordingSleep::State> st, Duration d) {
  {
    std::lock_guard lk(st->mu);
    st->requests.push_back(d);
  }
  co_return;
}

}  // namespace

SleepFn RecordingSleep::fn() const {
  return [st = state_](Duration d) { return record_sleep(st, d); };
}

std::vector<Duration> RecordingSleep::requests() const {
  std::lock_guard lk(state_->mu);
  return state_->requests;
}

}  // namespace platform::runtime
