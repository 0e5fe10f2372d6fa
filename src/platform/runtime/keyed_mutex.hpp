// Asynchronous locks named by a key: tasks that lock the same key take turns
// in arrival order, tasks that lock different keys never wait for each
// other. A key's lock exists only while some task holds it or waits for it,
// so keys that come and go leave nothing behind. A KeyedMutex is a handle;
// copies share one set of locks.
#pragma once

#include <chrono>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>

#include "platform/runtime/async_mutex.hpp"
#include "platform/runtime/runtime.hpp"

namespace platform::runtime {

namespace detail {
struct KeyedMutexState;
struct KeyUse;
}  // namespace detail

class KeyedMutex {
 public:
  // Owns one key's lock until destroyed or release()d.
  class Guard {
   public:
    Guard() = default;
    Guard(Guard&&) noexcept = default;
    Guard& operator=(Guard&& other) noexcept;
    Guard(const Guard&) = delete;
    Guard& operator=(const Guard&) = delete;
    ~Guard() { release(); }

    // Gives the lock back early; a released or empty guard does nothing.
    void release();
    explicit operator bool() const { return static_cast<bool>(lock_); }

   private:
    friend class KeyedMutex;
    Guard(AsyncMutex::Guard lock, std::shared_ptr<detail::KeyUse> use) : use_(std::move(use)), lock_(std::move(lock)) {}
    // Declared first so that it goes last: the lock is handed on before the
    // key's entry may be dropped.
    std::shared_ptr<detail::KeyUse> use_;
    AsyncMutex::Guard lock_;
  };

  KeyedMutex();

  // Waits for the key's lock. A cancelled wait throws operation_aborted and
  // takes no lock.
  Task<Guard> lock(std::string key) const;
  // Waits at most `limit` for the key's lock; nothing when it was not had by
  // then (the abandoned wait takes no lock). A cancelled wait throws
  // operation_aborted.
  Task<std::optional<Guard>> lock_for(std::string key, std::chrono::steady_clock::duration limit) const;

  // How many tasks hold or wait for the key's lock now.
  std::size_t users(const std::string& key) const;
  // How many keys are held or waited for now.
  std::size_t keys() const;

 private:
  std::shared_ptr<detail::KeyedMutexState> state_;
};

}  // namespace platform::runtime
