// The application handle of the windowed program: events, the UI thread,
// the "main" window, file dialogs, the link launcher and the memory size,
// carried out by the window shell.
#pragma once

#include "app/app_handle.hpp"
#include "app/dispatcher.hpp"
#include "app/endpoints.hpp"
#include "platform/shell/shell.hpp"
#include "platform/shell/system.hpp"

#include <memory>

namespace tarnavel {

class ShellApp : public app::AppHandle, public std::enable_shared_from_this<ShellApp> {
 public:
  // `shell` must outlive every call made through this handle.
  explicit ShellApp(platform::shell::Shell& shell,
                    platform::shell::UrlLauncher launcher = platform::shell::launch_with_default_handler);

  void emit(std::string event, std::string payload_json) override;
  void run_on_ui(std::function<void()> fn) override;
  bool has_main_window() override;
  platform::Result<void> close_main_window() override;
  platform::Result<void> minimize_main_window() override;
  platform::Result<bool> is_main_window_maximized() override;
  platform::Result<void> maximize_main_window() override;
  platform::Result<void> unmaximize_main_window() override;
  platform::Result<void> start_dragging_main_window() override;
  void pick_file(std::optional<app::FileFilter> filter, std::function<void(std::optional<std::string>)> done) override;
  platform::Result<void> open_url(std::string url) override;
  std::uint64_t total_memory_bytes() override;

 private:
  platform::shell::Shell& shell_;
  platform::shell::UrlLauncher launcher_;
};

// The outside services the page loads from itself (player heads, the file
// host that new servers' manifests default to), taken from the endpoints the
// program runs on, for the shell's "app.services" answer.
std::vector<std::pair<std::string, std::string>> page_services(const tarnavel::app::Endpoints& endpoints);

// Connects the page's command calls to the command table: each call goes to
// the dispatcher with `app` as the application handle.
void connect_commands(platform::shell::Shell& shell, std::shared_ptr<ShellApp> app, const app::CommandTable& table);

}  // namespace tarnavel
