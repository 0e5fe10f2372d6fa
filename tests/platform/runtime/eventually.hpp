// Waiting in a test for what the runtime's threads do.
#pragma once

#include <chrono>
#include <thread>

namespace platform::runtime::testing {

// Polls `cond` from the test thread once a millisecond, at most `tries`
// times; true as soon as it holds.
template <class F>
bool eventually(F cond, int tries = 2000) {
  for (int i = 0; i < tries; ++i) {
    if (cond()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return cond();
}

}  // namespace platform::runtime::testing
