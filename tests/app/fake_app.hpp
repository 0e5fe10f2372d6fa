// An application handle for tests: records events and window requests, runs
// UI work inline, and answers file dialogs with a preset path.
#pragma once

#include "app/app_handle.hpp"

#include <functional>
#include <mutex>
#include <thread>

namespace tarnavel::app::testing {

class FakeApp final : public AppHandle {
 public:
  struct Event {
    std::string name;
    std::string payload;
  };

  bool main_window = true;
  bool maximized = false;
  std::uint64_t memory = 0;
  std::optional<std::string> picked;  // what the dialog answers
  std::optional<FileFilter> last_filter;
  std::vector<std::string> requests;  // window requests and opened links
  std::vector<Event> events;
  // Runs at the start of every emit, on the emitting thread (a slow page).
  std::function<void()> before_emit;

  void emit(std::string name, std::string payload) override {
    if (before_emit) before_emit();
    std::lock_guard lock(mutex_);
    events.push_back({std::move(name), std::move(payload)});
  }
  // A copy of the events so far, safe to take while other threads emit.
  std::vector<Event> events_now() {
    std::lock_guard lock(mutex_);
    return events;
  }
  void run_on_ui(std::function<void()> fn) override { fn(); }
  bool has_main_window() override { return main_window; }
  platform::Result<void> close_main_window() override { return note("close"); }
  platform::Result<void> minimize_main_window() override { return note("minimize"); }
  platform::Result<bool> is_main_window_maximized() override { return maximized; }
  platform::Result<void> maximize_main_window() override {
    maximized = true;
    return note("maximize");
  }
  platform::Result<void> unmaximize_main_window() override {
    maximized = false;
    return note("unmaximize");
  }
  platform::Result<void> start_dragging_main_window() override { return note("drag"); }
  void pick_file(std::optional<FileFilter> filter, std::function<void(std::optional<std::string>)> done) override {
    last_filter = std::move(filter);
    std::thread([done = std::move(done), path = picked] { done(path); }).detach();
  }
  platform::Result<void> open_url(std::string url) override { return note("open " + url); }
  std::uint64_t total_memory_bytes() override { return memory; }

 private:
  platform::Result<void> note(std::string what) {
    std::lock_guard lock(mutex_);
    requests.push_back(std::move(what));
    return {};
  }
  std::mutex mutex_;
};

}  // namespace tarnavel::app::testing
