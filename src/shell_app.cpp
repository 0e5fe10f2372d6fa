/*
 * Carries the application's requests to the window shell and the page's commands to the
 * application. ShellApp forwards each call to the shell, the link launcher or the system query,
 * converting types where the two sides differ. connect_commands installs the handler that turns a
 * page request into a Call, dispatches it and routes the answer back to the page.
 */
#include "shell_app.hpp"

#include <utility>

namespace tarnavel {

ShellApp::ShellApp(platform::shell::Shell& shell, platform::shell::UrlLauncher launcher)
    : shell_(shell), launcher_(std::move(launcher)) {}

void ShellApp::emit(std::string event, std::string payload_json) {
  shell_.emit(std::move(event), std::move(payload_json));
}

void ShellApp::run_on_ui(std::function<void()> fn) { shell_.post(std::move(fn)); }

// The label is asked for only when a window exists.
bool ShellApp::has_main_window() { return shell_.has_window() && shell_.window_label() == app::kMainWindowLabel; }

platform::Result<void> ShellApp::close_main_window() { return shell_.close_window(); }
platform::Result<void> ShellApp::minimize_main_window() { return shell_.minimize_window(); }
platform::Result<bool> ShellApp::is_main_window_maximized() { return shell_.is_maximized(); }
platform::Result<void> ShellApp::maximize_main_window() { return shell_.maximize_window(); }
platform::Result<void> ShellApp::unmaximize_main_window() { return shell_.unmaximize_window(); }
platform::Result<void> ShellApp::start_dragging_main_window() { return shell_.start_dragging(); }

void ShellApp::pick_file(std::optional<app::FileFilter> filter, std::function<void(std::optional<std::string>)> done) {
  std::optional<platform::shell::PickFilter> f;
  // Without a filter the shell receives an empty optional rather than a filter that has no
  // extensions.
  if (filter) f = platform::shell::PickFilter{filter->name, filter->extensions};
  shell_.pick_file(std::move(f), std::move(done));
}

platform::Result<void> ShellApp::open_url(std::string url) { return launcher_(url); }

// The qualified name matters: an unqualified call would find this method and recurse.
std::uint64_t ShellApp::total_memory_bytes() { return platform::shell::total_memory_bytes(); }

// The handler shares ownership of `app` but keeps only a reference to `table`, which must outlive
// it.
void connect_commands(platform::shell::Shell& shell, std::shared_ptr<ShellApp> app, const app::CommandTable& table) {
  shell.set_invoke_handler(
      [app = std::move(app), &table](platform::shell::InvokeRequest request, platform::shell::Responder responder) {
        app::Call call;
        call.name = std::move(request.name);
        if (auto* json = std::get_if<std::string>(&request.args)) {
          call.args_json = std::move(*json);
        } else {
          // Arguments that are not a string are not passed on; the command sees an empty object
          // and the flag.
          call.args_json = "{}";
          call.bytes_payload = true;
        }
        call.app = app;
        // Held by shared pointer so that copies of the respond callback all answer through the
        // same responder.
        auto shared = std::make_shared<platform::shell::Responder>(std::move(responder));
        call.respond = [shared](app::Answer answer) {
          // A failed answer goes to fail() when `failure` is filled, otherwise to reject() with
          // its value.
          if (answer.ok)
            shared->resolve(std::move(answer.value));
          else if (!answer.failure.empty())
            shared->fail(std::move(answer.failure));
          else
            shared->reject(std::move(answer.value));
        };
        app::dispatch(table, std::move(call));
      });
}

std::vector<std::pair<std::string, std::string>> page_services(const tarnavel::app::Endpoints& endpoints) {
  return {{"avatars", endpoints.web.avatars}, {"fileHost", endpoints.maker.file_host}};
}

}  // namespace tarnavel
