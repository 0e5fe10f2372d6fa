// A memory credential store whose calls wait while its gate is shut, as a
// keyring does while its activation hangs or its unlock prompt is open. It
// counts the calls that reached it.
#pragma once

#include "app/credentials_memory.hpp"

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <mutex>

namespace tarnavel::app::testing {

class GatedStore final : public CredentialStore {
 public:
  MemoryCredentialStore memory;

  void shut() {
    std::lock_guard lock(mu_);
    open_ = false;
  }
  void open() {
    std::lock_guard lock(mu_);
    open_ = true;
    changed_.notify_all();
  }
  // Waits until `n` calls have reached the store (they may still wait at the
  // gate); false after a long guard against a hang.
  bool reached(std::size_t n) {
    std::unique_lock lock(mu_);
    return changed_.wait_for(lock, std::chrono::seconds(30), [&] { return calls_ >= n; });
  }
  std::size_t calls() {
    std::lock_guard lock(mu_);
    return calls_;
  }

  platform::Result<std::string> get(std::string_view name) override {
    pass();
    return memory.get(name);
  }
  platform::Result<void> set(std::string_view name, std::string_view value) override {
    pass();
    return memory.set(name, value);
  }
  platform::Result<void> remove(std::string_view name) override {
    pass();
    return memory.remove(name);
  }

 private:
  void pass() {
    std::unique_lock lock(mu_);
    ++calls_;
    changed_.notify_all();
    changed_.wait(lock, [&] { return open_; });
  }

  std::mutex mu_;
  std::condition_variable changed_;
  bool open_ = true;
  std::size_t calls_ = 0;
};

}  // namespace tarnavel::app::testing
