// One cache of the account manager: an optional value behind its own
// asynchronous lock. The lock is held from the validity test until a fresh
// value is stored, so concurrent callers refresh at most once and then all
// read the new value. Callers always receive copies.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <utility>

#include "pellam/msa/auth_error.hpp"
#include "platform/runtime/async_mutex.hpp"
#include "platform/runtime/runtime.hpp"

namespace pellam {

template <class T>
class Cache {
 public:
  // Gets the expired (or absent) value and makes a new one.
  using Refresh = std::function<platform::runtime::Task<AuthResult<T>>(std::optional<T> current)>;
  using Valid = std::function<bool(const T&)>;

  Cache() : state_(std::make_shared<State>()) {}
  explicit Cache(std::optional<T> seed) : Cache() { state_->value = std::move(seed); }

  // A copy of the value while `valid` holds for it; otherwise the outcome
  // of `refresh`, which replaces the value only when it succeeds.
  platform::runtime::Task<AuthResult<T>> get_or_refresh(Valid valid, Refresh refresh) const {
    return run(state_, std::move(valid), std::move(refresh));
  }

 private:
  struct State {
    platform::runtime::AsyncMutex lock;
    std::optional<T> value;
  };

  static platform::runtime::Task<AuthResult<T>> run(std::shared_ptr<State> st, Valid valid, Refresh refresh) {
    auto guard = co_await st->lock.lock();
    if (st->value && valid(*st->value)) co_return *st->value;
    std::optional<T> current = st->value;
    AuthResult<T> made = co_await refresh(std::move(current));
    if (made) st->value = *made;
    co_return made;
  }

  std::shared_ptr<State> state_;
};

}  // namespace pellam
