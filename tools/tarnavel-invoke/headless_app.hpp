// An application handle without a window: events and answers go to one
// output as JSON lines, the UI thread is whoever holds the UI lock, there is
// no window "main", and file dialogs are cancelled at once.
#pragma once

#include "app/app_handle.hpp"

#include <cstdio>
#include <functional>
#include <mutex>

namespace tarnavel::tools {

class LineOutput {
 public:
  explicit LineOutput(std::FILE* out) : out_(out) {}
  // Writes one line and flushes; lines never interleave.
  void line(const std::string& text);

 private:
  std::mutex mutex_;
  std::FILE* out_;
};

class HeadlessApp final : public app::AppHandle {
 public:
  explicit HeadlessApp(LineOutput& out) : out_(out) {}

  void emit(std::string event, std::string payload_json) override;
  void run_on_ui(std::function<void()> fn) override;
  bool has_main_window() override { return false; }
  platform::Result<void> close_main_window() override;
  platform::Result<void> minimize_main_window() override;
  platform::Result<bool> is_main_window_maximized() override;
  platform::Result<void> maximize_main_window() override;
  platform::Result<void> unmaximize_main_window() override;
  platform::Result<void> start_dragging_main_window() override;
  void pick_file(std::optional<app::FileFilter> filter,
                 std::function<void(std::optional<std::string>)> done) override;
  platform::Result<void> open_url(std::string url) override;
  std::uint64_t total_memory_bytes() override;

 private:
  LineOutput& out_;
  std::recursive_mutex ui_;
};

}  // namespace tarnavel::tools
