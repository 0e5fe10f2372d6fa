#include "common/windowless_app.hpp"

#include "app/app_commands.hpp"

#include <sys/sysinfo.h>

#include <thread>

namespace tarnavel::tools {

void WindowlessApp::run_on_ui(std::function<void()> fn) {
  // The UI thread is whoever holds the lock, so functions run one at a time;
  // the lock is recursive, so a call from the UI thread runs at once.
  std::lock_guard lock(ui_);
  fn();
}

namespace {
platform::Result<void> no_window() { return platform::fail(app::kMainWindowMissing); }
}  // namespace

platform::Result<void> WindowlessApp::close_main_window() {
  window_asked("close_window");
  return no_window();
}
platform::Result<void> WindowlessApp::minimize_main_window() {
  window_asked("minimize_window");
  return no_window();
}
// The maximize toggle asks this first, and goes no further without a window.
platform::Result<bool> WindowlessApp::is_main_window_maximized() {
  window_asked("toggle_maximize_window");
  return platform::fail(app::kMainWindowMissing);
}
platform::Result<void> WindowlessApp::maximize_main_window() { return no_window(); }
platform::Result<void> WindowlessApp::unmaximize_main_window() { return no_window(); }
platform::Result<void> WindowlessApp::start_dragging_main_window() {
  window_asked("start_dragging");
  return no_window();
}

void WindowlessApp::pick_file(std::optional<app::FileFilter>, std::function<void(std::optional<std::string>)> done) {
  std::optional<std::string> pick;
  {
    std::lock_guard lock(pick_lock_);
    pick = pick_;
  }
  // Answered from a thread of its own, as a real dialog would.
  std::thread([done = std::move(done), pick = std::move(pick)] { done(pick); }).detach();
}

void WindowlessApp::set_pick(std::optional<std::string> pick) {
  std::lock_guard lock(pick_lock_);
  pick_ = std::move(pick);
}

std::uint64_t WindowlessApp::total_memory_bytes() {
  struct sysinfo info {};
  if (sysinfo(&info) != 0) return 0;
  return static_cast<std::uint64_t>(info.totalram) * info.mem_unit;
}

}  // namespace tarnavel::tools
