// The launcher's real window (the shell, the embedded page, the command
// table on the production services, as the launcher opens them) reloaded
// RELOADS times with probe.js injected at the start of every load. After each
// load has shown its first screen it prints the probe's record as one JSON
// line ({"cold": B, "probe": RECORD}); first_paint.py counts the loads shown
// before their faces.
//   bench_first_frame PROBE_JS RELOADS
#include "app_context/app_context.hpp"
#include "commands/command_list.hpp"
#include "platform/shell/gui_helpers.hpp"
#include "shell_app.hpp"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

namespace {

// Stalls of the window's own main loop (the GTK thread: the page's commands,
// its asset requests, the hand-over of each painted frame): a timer asked for
// every 4 ms that ran more than 40 ms late, as [from, to] in ms of the wall
// clock, so they can be set beside the page's own times.
struct Stalls {
  std::int64_t last_us = g_get_real_time();
  std::string list;
};

gboolean beat(gpointer data) {
  auto* stalls = static_cast<Stalls*>(data);
  std::int64_t now = g_get_real_time();
  if (now - stalls->last_us > 40000) {
    if (!stalls->list.empty()) stalls->list += ",";
    stalls->list += "[" + std::to_string(stalls->last_us / 1000) + "," + std::to_string(now / 1000) + "]";
  }
  stalls->last_us = now;
  return G_SOURCE_CONTINUE;
}

// The probe's record once the load has shown its first screen, else "null".
// Asked every 50 ms, the window's loop running freely in between, so the
// asking holds back neither the page's calls nor its frames.
std::string record_when_settled(WebKitWebView* view) {
  std::string record = "null";
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (record == "null" && std::chrono::steady_clock::now() < until) {
    auto next = std::chrono::steady_clock::now() + std::chrono::milliseconds(50);
    shell_test::run_until([&] { return std::chrono::steady_clock::now() >= next; });
    auto r = shell_test::eval_async(view, "const p = window.__firstFrameProbe; return p && p.settled ? p : null;");
    if (r.value) record = *r.value;
  }
  return record;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fputs("usage: bench_first_frame PROBE_JS RELOADS\n", stderr);
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  std::string probe{std::istreambuf_iterator<char>(in), {}};
  int reloads = std::atoi(argv[2]);
  if (probe.empty() || reloads <= 0) {
    std::fputs("bench_first_frame: no probe script or no reload count\n", stderr);
    return 2;
  }

  auto context = tarnavel::app_context::build_app_context();
  if (!context) {
    std::fprintf(stderr, "bench_first_frame: %s\n", platform::error_string(context.error()).c_str());
    return 1;
  }
  auto options = tarnavel::app_context::shell_options(*context);
  options.page_services = tarnavel::page_services(tarnavel::app::production_endpoints());
  auto shell = platform::shell::Shell::open(std::move(options));
  if (!shell) {
    std::fprintf(stderr, "bench_first_frame: %s\n", platform::error_string(shell.error()).c_str());
    return 1;
  }
  auto app = std::make_shared<tarnavel::ShellApp>(**shell,
                                                  [](const std::string&) -> platform::Result<void> { return {}; });
  tarnavel::connect_commands(**shell, app, tarnavel::commands::command_table());

  WebKitWebView* view = (*shell)->web_view();
  const char* allow[] = {"app://localhost/*", nullptr};
  WebKitUserScript* script = webkit_user_script_new(probe.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                    WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow, nullptr);
  webkit_user_content_manager_add_script(webkit_web_view_get_user_content_manager(view), script);
  webkit_user_script_unref(script);

  // The window's first load, begun before the probe was added, is started
  // again at once in the still cold web process: the first line is that
  // load's, then one line for each reload.
  Stalls stalls;
  g_timeout_add(4, beat, &stalls);
  for (int i = 0; i <= reloads; ++i) {
    stalls.list.clear();
    webkit_web_view_reload(view);
    shell_test::run_until([&] { return webkit_web_view_is_loading(view); }, std::chrono::seconds(5));
    shell_test::wait_loaded(view);
    std::string record = record_when_settled(view);
    std::printf("{\"cold\":%s,\"probe\":%s,\"window_stalls\":[%s]}\n", i == 0 ? "true" : "false", record.c_str(),
                stalls.list.c_str());
    std::fflush(stdout);
  }
  std::fflush(nullptr);
  std::_Exit(0);
}
