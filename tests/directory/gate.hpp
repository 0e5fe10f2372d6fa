// Holds a fake's answers back until the test lets them go: a held request
// blocks one of its fake's threads until open(), or until `together`
// requests are held at once. A long fallback lets a wrongly serialised
// client fail the test instead of hanging it. Declare the gate after the
// fakes that use it, so that it opens before they are taken down.
#pragma once

#include "fakes/fake_server.hpp"

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <thread>

namespace tarnavel::directory::testing {

class Gate {
 public:
  explicit Gate(std::size_t together = 0) : state_(std::make_shared<State>()) { state_->together = together; }
  Gate(const Gate&) = delete;
  Gate& operator=(const Gate&) = delete;
  ~Gate() { open(); }

  void open() {
    std::lock_guard lk(state_->mu);
    state_->open = true;
    state_->cv.notify_all();
  }

  // A route handler that waits at the gate, then answers `reply`.
  fakes::Handler hold(fakes::Reply reply) {
    return [state = state_, reply](const fakes::Seen&) {
      std::unique_lock lk(state->mu);
      ++state->held;
      if (state->together && state->held >= state->together) state->open = true;
      state->cv.notify_all();
      state->cv.wait_for(lk, std::chrono::seconds(30), [&] { return state->open; });
      return reply;
    };
  }

  std::size_t held() const {
    std::lock_guard lk(state_->mu);
    return state_->held;
  }

 private:
  struct State {
    mutable std::mutex mu;
    std::condition_variable cv;
    std::size_t together = 0;
    std::size_t held = 0;
    bool open = false;
  };
  std::shared_ptr<State> state_;
};

// Polls `cond` from the test thread for up to 30 seconds.
template <class F>
bool eventually(F cond) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!cond()) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

}  // namespace tarnavel::directory::testing
