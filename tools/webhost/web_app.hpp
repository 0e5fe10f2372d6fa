// The application handle of the web host: no window "main", events handed to
// every connected page, file pickers answered from a script, and links
// recorded on the output instead of launched.
#pragma once

#include "app/app_handle.hpp"

#include <cstdio>
#include <functional>
#include <mutex>
#include <optional>
#include <string>

namespace tarnavel::tools {

// Writes whole lines to one stream; lines never interleave.
class LineOutput {
 public:
  explicit LineOutput(std::FILE* out) : out_(out) {}
  void line(const std::string& text);

 private:
  std::mutex mutex_;
  std::FILE* out_;
};

class WebApp final : public app::AppHandle {
 public:
  using Broadcast = std::function<void(std::string event, std::string payload_json)>;

  // `pick` answers every file picker (nullopt cancels them all).
  WebApp(LineOutput& out, std::optional<std::string> pick) : out_(out), pick_(std::move(pick)) {}

  // Where events go; set once before the first call is served.
  void set_broadcast(Broadcast broadcast) { broadcast_ = std::move(broadcast); }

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
  std::optional<std::string> pick_;
  Broadcast broadcast_;
  std::recursive_mutex ui_;
};

}  // namespace tarnavel::tools
