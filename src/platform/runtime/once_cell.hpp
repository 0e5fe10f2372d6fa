// A value computed once and then shared: the first caller of get_or_init runs
// the initialiser, concurrent callers wait for its outcome instead of running
// their own. A failed initialiser stores nothing: its caller gets the error,
// and the next waiting (or later) caller runs the initialiser again, so a
// passing network fault is not remembered for the life of the process. A
// OnceCell is a handle; copies share one value.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

#include "platform/error/error.hpp"
#include "platform/runtime/async_mutex.hpp"
#include "platform/runtime/runtime.hpp"

namespace platform::runtime {

template <class T>
class OnceCell {
 public:
  using Init = std::function<Task<Result<T>>()>;

  OnceCell() : state_(std::make_shared<State>()) {}

  // The value, running `init` when no value is stored yet. Callers are served
  // one at a time in arrival order while no value is stored.
  Task<Result<T>> get_or_init(Init init) const { return get_or_init_on(state_, std::move(init)); }

  // The stored value, if any, without waiting.
  std::optional<T> get() const {
    std::lock_guard lk(state_->mu);
    return state_->value;
  }

 private:
  struct State {
    std::mutex mu;
    std::optional<T> value;
    AsyncMutex init_lock;
  };

  static Task<Result<T>> get_or_init_on(std::shared_ptr<State> st, Init init) {
    {
      std::lock_guard lk(st->mu);
      if (st->value) co_return *st->value;
    }
    auto guard = co_await st->init_lock.lock();
    {
      std::lock_guard lk(st->mu);
      if (st->value) co_return *st->value;
    }
    Result<T> made = co_await init();
    if (made) {
      std::lock_guard lk(st->mu);
      st->value = *made;
    }
    co_return made;
  }

  std::shared_ptr<State> state_;
};

}  // namespace platform::runtime
