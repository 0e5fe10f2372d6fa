#include "web_app.hpp"

#include "app/app_commands.hpp"
#include "platform/json/value.hpp"
#include "platform/json/writer.hpp"

#include <sys/sysinfo.h>

#include <thread>

namespace tarnavel::tools {

namespace json = platform::json;

void LineOutput::line(const std::string& text) {
  std::lock_guard lock(mutex_);
  std::fputs(text.c_str(), out_);
  std::fputc('\n', out_);
  std::fflush(out_);
}

void WebApp::emit(std::string event, std::string payload_json) {
  if (broadcast_) broadcast_(std::move(event), std::move(payload_json));
}

void WebApp::run_on_ui(std::function<void()> fn) {
  // The UI thread is whoever holds the lock, so functions run one at a time.
  std::lock_guard lock(ui_);
  fn();
}

namespace {
platform::Result<void> no_window() { return platform::fail(app::kMainWindowMissing); }
}  // namespace

platform::Result<void> WebApp::close_main_window() { return no_window(); }
platform::Result<void> WebApp::minimize_main_window() { return no_window(); }
platform::Result<bool> WebApp::is_main_window_maximized() { return platform::fail(app::kMainWindowMissing); }
platform::Result<void> WebApp::maximize_main_window() { return no_window(); }
platform::Result<void> WebApp::unmaximize_main_window() { return no_window(); }
platform::Result<void> WebApp::start_dragging_main_window() { return no_window(); }

void WebApp::pick_file(std::optional<app::FileFilter>, std::function<void(std::optional<std::string>)> done) {
  // Answered from a thread of its own, as a real dialog would.
  std::thread([done = std::move(done), pick = pick_] { done(pick); }).detach();
}

platform::Result<void> WebApp::open_url(std::string url) {
  out_.line(json::write(json::Value(json::Object{{"open_url", json::Value(std::move(url))}})));
  return {};
}

std::uint64_t WebApp::total_memory_bytes() {
  struct sysinfo info {};
  if (sysinfo(&info) != 0) return 0;
  return static_cast<std::uint64_t>(info.totalram) * info.mem_unit;
}

}  // namespace tarnavel::tools
