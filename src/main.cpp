// Process entry of the launcher: builds the application context on a thread
// with an 8 MiB stack, opens the window from it, connects the page's calls to
// the command table and runs the event loop until the window is closed. The
// one switch it reads, `--demo-services FILE`, is the demo world's and the
// tests' (demo_services.hpp). A second start of the program raises the
// running one's window instead of opening another (single_instance.hpp).
#include "app/app_commands.hpp"
#include "app/focus.hpp"
#include "app/instances.hpp"
#include "app_context/app_context.hpp"
#include "commands/command_list.hpp"
#include "demo_services.hpp"
#include "platform/process/open_files.hpp"
#include "platform/shell/shell.hpp"
#include "platform/shell/single_instance.hpp"
#include "shell_app.hpp"

#include <pthread.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>

namespace {

constexpr size_t kContextStack = 8 * 1024 * 1024;
constexpr int kFailureExit = 101;
constexpr int kBusSilentExit = 1;

struct ContextJob {
  std::optional<platform::Result<tarnavel::app_context::AppContext>> result;
};

void* build_context(void* data) {
  static_cast<ContextJob*>(data)->result = tarnavel::app_context::build_app_context();
  return nullptr;
}

// Called when the window gains the input focus: wakes the tasks waiting
// for it at this moment.
void on_window_focus() { tarnavel::app::focus_signal().notify_waiters(); }

}  // namespace

int main(int argc, char** argv) {
  auto demo = tarnavel::demo_services_from_args(argc, argv);
  if (!demo) {
    std::fprintf(stderr, "%s\n", platform::error_string(demo.error()).c_str());
    return 2;
  }
  platform::process::raise_open_file_limit();
  ContextJob job;
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, kContextStack);
  pthread_t thread;
  int rc = pthread_create(&thread, &attr, &build_context, &job);
  pthread_attr_destroy(&attr);
  if (rc != 0) {
    std::fprintf(stderr, "unable to create thread with 8MiB stack: %s\n", std::strerror(rc));
    return kFailureExit;
  }
  pthread_join(thread, nullptr);
  if (!job.result || !*job.result) {
    std::fprintf(stderr, "the generated application context failed during its creation%s%s\n", job.result ? ": " : "",
                 job.result ? platform::error_string(job.result->error()).c_str() : "");
    return kFailureExit;
  }
  const auto& context = **job.result;

  // One launcher per session: a second start raises the first one's window
  // and ends. A demo world is a program of its own here (its own id), so it
  // is never merged with the player's launcher. A first launcher that does
  // not answer (stopped, or busy) leaves this one to open a window of its
  // own; a session bus that does not answer ends the start here, before the
  // toolkit and the web view wait on the same bus with no bound.
  std::string app_id = context.identity.identifier;
  if (*demo) app_id += ".demo";
  auto instance = platform::shell::SingleInstance::start(app_id);
  if (!instance) {
    std::fprintf(stderr, "%s\n", platform::error_string(instance.error()).c_str());
    if (instance.error().find_detail<platform::shell::SingleInstance::BusSilent>()) return kBusSilentExit;
  }
  if (instance && (*instance)->handed_over()) return 0;
  if (instance && (*instance)->role() == platform::shell::SingleInstance::Role::kOnItsOwn)
    std::fprintf(
        stderr,
        "the launcher already running (%s on the session bus) does not answer; this one opens a window of its own\n",
        app_id.c_str());

  auto options = tarnavel::app_context::shell_options(context);
  if (*demo) options.window.title = std::string(tarnavel::kDemoWindowTitle);
  options.page_services = tarnavel::page_services(*demo ? **demo : tarnavel::app::production_endpoints());
  auto shell = platform::shell::Shell::open(std::move(options));
  if (!shell) {
    std::fprintf(stderr, "error while running the application: %s\n", platform::error_string(shell.error()).c_str());
    return kFailureExit;
  }
  std::shared_ptr<tarnavel::ShellApp> app;
  std::optional<tarnavel::app::CommandTable> demo_table;
  if (*demo) {
    // Against stand-in services no link leads anywhere worth a browser:
    // it is shown on the terminal instead.
    app = std::make_shared<tarnavel::ShellApp>(**shell, [](const std::string& url) -> platform::Result<void> {
      std::fprintf(stderr, "demo: not opening %s\n", url.c_str());
      return {};
    });
    demo_table = tarnavel::commands::build_command_table(**demo);
  } else {
    app = std::make_shared<tarnavel::ShellApp>(**shell);
  }
  (*shell)->set_focus_handler(on_window_focus);
  if (instance) (*instance)->set_raise_handler([window = shell->get()] { window->present_window(); });
  tarnavel::connect_commands(**shell, app, demo_table ? *demo_table : tarnavel::commands::command_table());
  // Instance folders an earlier run moved away but did not finish removing
  // (closed or killed meanwhile) go now, beside the window; one that fails
  // again is told to the page.
  tarnavel::app::finish_deletions_in_background(tarnavel::app::deletion_failures_to(app));
  (*shell)->run();
  // The window is gone: end the process now. Tasks still in flight on the
  // runtime's threads are dropped rather than left to run into the
  // destruction of the window and the command table; a game started by the
  // program is its own process and keeps running.
  std::fflush(nullptr);
  std::_Exit(0);
}
