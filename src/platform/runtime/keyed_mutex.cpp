/*
 * Maps each key in use to a mutex and a count of the tasks interested in it. Locking first
 * registers a KeyUse, which finds or makes the entry, and then waits on the mutex without holding
 * the map's own lock. The Guard carries both the held lock and the KeyUse, so the entry outlasts
 * the lock.
 */
#include "platform/runtime/keyed_mutex.hpp"

#include <map>
#include <mutex>

namespace platform::runtime {
namespace detail {

struct KeyedMutexState {
  struct Entry {
    AsyncMutex mutex;
    std::size_t users = 0;  // tasks holding or waiting for this key
  };
  mutable std::mutex mu;
  std::map<std::string, Entry> entries;
};

// One task's interest in one key: counted while it lives, and the key's
// entry is dropped with the last interest.
struct KeyUse {
  KeyUse(std::shared_ptr<KeyedMutexState> s, std::string k) : state(std::move(s)), key(std::move(k)) {
    std::lock_guard lk(state->mu);
    auto& entry = state->entries[key];
    ++entry.users;
    mutex = entry.mutex;
  }
  KeyUse(const KeyUse&) = delete;
  KeyUse& operator=(const KeyUse&) = delete;
  ~KeyUse() {
    std::lock_guard lk(state->mu);
    auto it = state->entries.find(key);
    // Counted down under the same mutex that guards counting up, so a newcomer finds either a live
    // entry or none.
    if (it != state->entries.end() && --it->second.users == 0) state->entries.erase(it);
  }

  std::shared_ptr<KeyedMutexState> state;
  std::string key;
  AsyncMutex mutex;
};

}  // namespace detail

KeyedMutex::Guard& KeyedMutex::Guard::operator=(Guard&& other) noexcept {
  if (this != &other) {
    // The old lock must go before use_ is replaced, or its entry could be dropped while it is
    // still held.
    release();
    use_ = std::move(other.use_);
    lock_ = std::move(other.lock_);
  }
  return *this;
}

void KeyedMutex::Guard::release() {
  // With the order reversed, a newcomer could make a fresh entry and enter beside the current
  // holder.
  lock_.release();
  use_.reset();
}

KeyedMutex::KeyedMutex() : state_(std::make_shared<detail::KeyedMutexState>()) {}

Task<KeyedMutex::Guard> KeyedMutex::lock(std::string key) const {
  // Registered before the wait, so the entry survives it; a cancelled wait takes the count back as
  // the frame unwinds.
  auto use = std::make_shared<detail::KeyUse>(state_, std::move(key));
  auto locking = use->mutex.lock();
  auto held = co_await std::move(locking);
  co_return Guard(std::move(held), std::move(use));
}

Task<std::optional<KeyedMutex::Guard>> KeyedMutex::lock_for(std::string key,
                                                            std::chrono::steady_clock::duration limit) const {
  auto use = std::make_shared<detail::KeyUse>(state_, std::move(key));
  auto locking = use->mutex.lock_for(limit);
  auto held = co_await std::move(locking);
  if (!held) co_return std::nullopt;
  co_return Guard(std::move(*held), std::move(use));
}

std::size_t KeyedMutex::users(const std::string& key) const {
  std::lock_guard lk(state_->mu);
  auto it = state_->entries.find(key);
  return it == state_->entries.end() ? 0 : it->second.users;
}

std::size_t KeyedMutex::keys() const {
  std::lock_guard lk(state_->mu);
  return state_->entries.size();
}

}  // namespace platform::runtime
