// A counting semaphore for tasks with a fixed number of permits. Waiters are
// served strictly in arrival order: a released permit goes to the oldest
// waiter, and a newcomer never overtakes a queue. A Semaphore is a handle;
// copies share one set of permits.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>

#include "platform/runtime/runtime.hpp"

namespace platform::runtime {

namespace detail {
struct SemaphoreState;
}

class Semaphore {
 public:
  // Holds one permit and gives it back when destroyed.
  class Permit {
   public:
    Permit() = default;
    Permit(Permit&& other) noexcept : state_(std::move(other.state_)) {}
    Permit& operator=(Permit&& other) noexcept;
    Permit(const Permit&) = delete;
    Permit& operator=(const Permit&) = delete;
    ~Permit() { release(); }

    // Gives the permit back early; a released or empty permit does nothing.
    void release();
    explicit operator bool() const { return state_ != nullptr; }

   private:
    friend class Semaphore;
    explicit Permit(std::shared_ptr<detail::SemaphoreState> s) : state_(std::move(s)) {}
    std::shared_ptr<detail::SemaphoreState> state_;
  };

  explicit Semaphore(std::size_t permits);

  // Waits for a permit. A cancelled wait throws operation_aborted and takes
  // no permit.
  Task<Permit> acquire() const;
  // A permit now, or nothing when none is free or others are already waiting.
  std::optional<Permit> try_acquire() const;

  std::size_t available() const;
  std::size_t waiting() const;

 private:
  std::shared_ptr<detail::SemaphoreState> state_;
};

}  // namespace platform::runtime
