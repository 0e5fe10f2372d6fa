// The part of an application handle that every tool without a window shares:
// there is no window "main", the UI thread is whoever holds the UI lock, file
// pickers get one fixed answer, and the memory size is the system's. Where
// events and links go is left to each tool.
#pragma once

#include "app/app_handle.hpp"

#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace tarnavel::tools {

class WindowlessApp : public app::AppHandle {
 public:
  void run_on_ui(std::function<void()> fn) final;
  bool has_main_window() final { return false; }
  platform::Result<void> close_main_window() final;
  platform::Result<void> minimize_main_window() final;
  platform::Result<bool> is_main_window_maximized() final;
  platform::Result<void> maximize_main_window() final;
  platform::Result<void> unmaximize_main_window() final;
  platform::Result<void> start_dragging_main_window() final;
  void pick_file(std::optional<app::FileFilter> filter, std::function<void(std::optional<std::string>)> done) final;
  std::uint64_t total_memory_bytes() final;
  // What later file pickers answer (nullopt cancels them).
  void set_pick(std::optional<std::string> pick);

 protected:
  // `pick` answers every file picker (nullopt cancels them all).
  explicit WindowlessApp(std::optional<std::string> pick) : pick_(std::move(pick)) {}
  // Told the window command behind each call of a window method, before it
  // fails for want of a window.
  virtual void window_asked(std::string_view /*command*/) {}

 private:
  std::mutex pick_lock_;
  std::optional<std::string> pick_;
  std::recursive_mutex ui_;
};

}  // namespace tarnavel::tools
