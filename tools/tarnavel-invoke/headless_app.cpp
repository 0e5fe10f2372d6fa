#include "headless_app.hpp"

#include "app/app_commands.hpp"
#include "platform/json/decoder.hpp"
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

void HeadlessApp::emit(std::string event, std::string payload_json) {
  auto payload = json::parse(payload_json);
  json::Object line{{"event", json::Value(std::move(event))}};
  line.push_back("payload", payload ? std::move(*payload) : json::Value(payload_json));
  out_.line(json::write(json::Value(std::move(line))));
}

void HeadlessApp::run_on_ui(std::function<void()> fn) {
  std::lock_guard lock(ui_);
  fn();
}

namespace {
platform::Result<void> no_window() { return platform::fail(app::kMainWindowMissing); }
}  // namespace

platform::Result<void> HeadlessApp::close_main_window() { return no_window(); }
platform::Result<void> HeadlessApp::minimize_main_window() { return no_window(); }
platform::Result<bool> HeadlessApp::is_main_window_maximized() { return platform::fail(app::kMainWindowMissing); }
platform::Result<void> HeadlessApp::maximize_main_window() { return no_window(); }
platform::Result<void> HeadlessApp::unmaximize_main_window() { return no_window(); }
platform::Result<void> HeadlessApp::start_dragging_main_window() { return no_window(); }

void HeadlessApp::pick_file(std::optional<app::FileFilter>, std::function<void(std::optional<std::string>)> done) {
  // No one can choose: the dialog is cancelled, from a thread of its own as
  // a real dialog would answer.
  std::thread([done = std::move(done)] { done(std::nullopt); }).detach();
}

platform::Result<void> HeadlessApp::open_url(std::string) {
  // Nothing is launched without a desktop; the link counts as handed over.
  return {};
}

std::uint64_t HeadlessApp::total_memory_bytes() {
  struct sysinfo info {};
  if (sysinfo(&info) != 0) return 0;
  return static_cast<std::uint64_t>(info.totalram) * info.mem_unit;
}

}  // namespace tarnavel::tools
