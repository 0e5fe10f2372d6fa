// window-driver: the program's real window (WebKitGTK) on the embedded page,
// with the command table pointed at the given outside services, driven line
// by line from standard input so a script can look at screens as a user sees
// them.
//
//   window-driver [--endpoints FILE | --demo-services FILE] [--size WxH]
//
// --demo-services is the launcher's own demo switch: the services of FILE
// and the demo window title.
// Prints {"ready": true} once the page has mounted, then answers each stdin
// line with one JSON line:
//   {"eval": JS}        runs JS as an async function in the page
//                       -> {"value": RESULT} or {"error": TEXT}
//   {"resize": [W, H]}  asks for that inner size -> {"size": [W, H]} as given
//   {"shot": NAME}      saves a PNG of the window into $TARNAVEL_ARTIFACTS
//                       (default /tmp) -> {"shot": PATH}
//   {"window": true}    -> {"origin": [X, Y], "size": [W, H], "maximized": B}
//                       (the window's place on the screen, its inner size)
//   {"tooltip": true}   -> {"tooltip": null} or {"tooltip": {"text": T,
//                       "origin": [X, Y], "size": [W, H]}}: the toolkit's
//                       tooltip on screen, placed in the window's inner area
// Real input through the X server's test extension, as a user's devices
// give it (the window manager sees it too); each answers {"done": true}
// after letting the window take it:
//   {"move": [X, Y]}    the pointer to (X, Y) of the window's inner area
//   {"press": N} / {"release": N}   pointer button N
//   {"clicks": N}       N clicks of the primary button in quick succession
//   {"key": NAME}       a key by its X name ("Escape", "Tab", "Return");
//                       "shift+Tab" holds Shift around it
// Ends when stdin closes or the window is closed. As the launcher does, it
// first finishes in the background the removals an earlier run left.
#include "app/app_commands.hpp"
#include "app_context/app_context.hpp"
#include "commands/command_list.hpp"
#include "common/endpoints_file.hpp"
#include "common/line_output.hpp"
#include "demo_services.hpp"
#include "platform/json/decoder.hpp"
#include "platform/json/value.hpp"
#include "platform/json/writer.hpp"
#include "platform/shell/gui_helpers.hpp"
#include "shell_app.hpp"

#include <X11/extensions/XTest.h>
#include <gdk/gdkx.h>

#include <cstdio>
#include <deque>
#include <iostream>
#include <mutex>
#include <string>
#include <thread>

namespace {

namespace json = platform::json;

int usage() {
  std::fputs("usage: window-driver [--endpoints FILE | --demo-services FILE] [--size WxH]\n", stderr);
  return 2;
}

// Lines read from stdin, taken by the GTK thread between loop iterations.
struct Inbox {
  std::mutex mutex;
  std::deque<std::string> lines;
  bool closed = false;
};

std::string error_line(const std::string& text) {
  return json::write(json::Value(json::Object{{"error", json::Value(text)}}));
}

// Lets the window take what the X server delivers.
void pump(int ms) {
  auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  shell_test::run_until([&] { return std::chrono::steady_clock::now() > until; });
}

std::string real_input(const json::Value& line, GtkWindow* window) {
  Display* display = GDK_DISPLAY_XDISPLAY(gdk_display_get_default());
  if (const json::Value* at = line.find("move"); at && at->is_array()) {
    const auto& xy = *at->if_array();
    if (xy.size() != 2 || !xy[0].as_i64() || !xy[1].as_i64()) return error_line("move takes [X, Y]");
    int x = 0, y = 0;
    gdk_window_get_origin(gtk_widget_get_window(GTK_WIDGET(window)), &x, &y);
    int scale = gtk_widget_get_scale_factor(GTK_WIDGET(window));
    XTestFakeMotionEvent(display, -1, (x + static_cast<int>(*xy[0].as_i64())) * scale,
                         (y + static_cast<int>(*xy[1].as_i64())) * scale, CurrentTime);
  } else if (const json::Value* b = line.find("press"); b && b->as_i64()) {
    XTestFakeButtonEvent(display, static_cast<unsigned>(*b->as_i64()), True, CurrentTime);
  } else if (const json::Value* b = line.find("release"); b && b->as_i64()) {
    XTestFakeButtonEvent(display, static_cast<unsigned>(*b->as_i64()), False, CurrentTime);
  } else if (const json::Value* n = line.find("clicks"); n && n->as_i64()) {
    // Clicks of the primary button in quick succession, well inside any
    // double-click time however slow the machine is.
    for (std::int64_t i = 0; i < *n->as_i64(); ++i) {
      XTestFakeButtonEvent(display, 1, True, CurrentTime);
      XTestFakeButtonEvent(display, 1, False, CurrentTime);
      XFlush(display);
      pump(30);
    }
  } else if (const json::Value* k = line.find("key"); k && k->is_string()) {
    std::string name = *k->if_string();
    bool shift = name.starts_with("shift+");
    if (shift) name = name.substr(6);
    KeySym sym = XStringToKeysym(name.c_str());
    if (sym == NoSymbol) return error_line("no key named " + name);
    KeyCode shift_code = XKeysymToKeycode(display, XK_Shift_L);
    if (shift) XTestFakeKeyEvent(display, shift_code, True, CurrentTime);
    XTestFakeKeyEvent(display, XKeysymToKeycode(display, sym), True, CurrentTime);
    XTestFakeKeyEvent(display, XKeysymToKeycode(display, sym), False, CurrentTime);
    if (shift) XTestFakeKeyEvent(display, shift_code, False, CurrentTime);
  } else {
    return {};
  }
  XFlush(display);
  pump(120);
  return "{\"done\":true}";
}

// The text of the first label inside `widget`.
std::string label_text(GtkWidget* widget) {
  if (GTK_IS_LABEL(widget)) return gtk_label_get_text(GTK_LABEL(widget));
  if (!GTK_IS_CONTAINER(widget)) return {};
  GList* children = gtk_container_get_children(GTK_CONTAINER(widget));
  std::string found;
  for (GList* c = children; c && found.empty(); c = c->next) found = label_text(GTK_WIDGET(c->data));
  g_list_free(children);
  return found;
}

// The tooltip window the toolkit shows, if one is on screen.
std::string shown_tooltip(GtkWindow* window) {
  int wx = 0, wy = 0;
  gdk_window_get_origin(gtk_widget_get_window(GTK_WIDGET(window)), &wx, &wy);
  GList* toplevels = gtk_window_list_toplevels();
  std::string out = "{\"tooltip\":null}";
  for (GList* t = toplevels; t; t = t->next) {
    auto* tip = GTK_WINDOW(t->data);
    if (!gtk_widget_get_mapped(GTK_WIDGET(tip)) || gtk_window_get_type_hint(tip) != GDK_WINDOW_TYPE_HINT_TOOLTIP)
      continue;
    int x = 0, y = 0;
    gdk_window_get_origin(gtk_widget_get_window(GTK_WIDGET(tip)), &x, &y);
    json::Object o{
        {"text", json::Value(label_text(GTK_WIDGET(tip)))},
        {"origin", json::Value(json::Array{json::Value(std::int64_t{x - wx}), json::Value(std::int64_t{y - wy})})},
        {"size",
         json::Value(json::Array{json::Value(std::int64_t{gtk_widget_get_allocated_width(GTK_WIDGET(tip))}),
                                 json::Value(std::int64_t{gtk_widget_get_allocated_height(GTK_WIDGET(tip))})})}};
    out = json::write(json::Value(json::Object{{"tooltip", json::Value(std::move(o))}}));
    break;
  }
  g_list_free(toplevels);
  return out;
}

std::string handle(const std::string& text, platform::shell::Shell& shell) {
  auto line = json::parse(text);
  if (!line) return error_line("not JSON: " + platform::error_string(line.error()));
  WebKitWebView* view = shell.web_view();
  GtkWindow* window = shell.gtk_window();
  if (const json::Value* js = line->find("eval"); js && js->is_string()) {
    auto result = shell_test::eval_async(view, *js->if_string());
    if (!result.value) return error_line(result.error);
    return "{\"value\":" + *result.value + "}";
  }
  if (const json::Value* size = line->find("resize"); size && size->is_array()) {
    const auto& wh = *size->if_array();
    if (wh.size() != 2 || !wh[0].as_i64() || !wh[1].as_i64()) return error_line("resize takes [W, H]");
    int w = static_cast<int>(*wh[0].as_i64()), h = static_cast<int>(*wh[1].as_i64());
    gtk_window_resize(window, w, h);
    shell_test::run_until(
        [&] {
          return gtk_widget_get_allocated_width(GTK_WIDGET(view)) == w &&
                 gtk_widget_get_allocated_height(GTK_WIDGET(view)) == h;
        },
        std::chrono::seconds(5));
    return "{\"size\":[" + std::to_string(gtk_widget_get_allocated_width(GTK_WIDGET(view))) + "," +
           std::to_string(gtk_widget_get_allocated_height(GTK_WIDGET(view))) + "]}";
  }
  if (line->find("window")) {
    int x = 0, y = 0;
    gdk_window_get_origin(gtk_widget_get_window(GTK_WIDGET(window)), &x, &y);
    return "{\"origin\":[" + std::to_string(x) + "," + std::to_string(y) + "],\"size\":[" +
           std::to_string(gtk_widget_get_allocated_width(GTK_WIDGET(view))) + "," +
           std::to_string(gtk_widget_get_allocated_height(GTK_WIDGET(view))) +
           "],\"maximized\":" + (gtk_window_is_maximized(window) ? "true" : "false") + "}";
  }
  if (line->find("tooltip")) return shown_tooltip(window);
  if (std::string input = real_input(*line, window); !input.empty()) return input;
  if (const json::Value* name = line->find("shot"); name && name->is_string()) {
    std::string path = shell_test::save_screenshot(GTK_WIDGET(window), *name->if_string());
    if (path.empty()) return error_line("no screenshot");
    return json::write(json::Value(json::Object{{"shot", json::Value(path)}}));
  }
  return error_line("unknown line: " + text);
}

}  // namespace

int main(int argc, char** argv) {
  tarnavel::app::Endpoints endpoints = tarnavel::app::production_endpoints();
  int width = 1100, height = 700;
  bool demo = false;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (i + 1 >= argc) return usage();
    std::string value = argv[++i];
    if (arg == "--endpoints") {
      auto loaded = tarnavel::tools::load_endpoints("window-driver", value);
      if (!loaded) return 2;
      endpoints = std::move(*loaded);
    } else if (arg == tarnavel::kDemoServicesFlag) {
      auto loaded = tarnavel::load_demo_services(value);
      if (!loaded) {
        std::fprintf(stderr, "window-driver: %s\n", platform::error_string(loaded.error()).c_str());
        return 2;
      }
      endpoints = std::move(*loaded);
      demo = true;
    } else if (arg == "--size") {
      if (std::sscanf(value.c_str(), "%dx%d", &width, &height) != 2) return usage();
    } else {
      return usage();
    }
  }

  auto context = tarnavel::app_context::build_app_context();
  if (!context) {
    std::fprintf(stderr, "window-driver: %s\n", platform::error_string(context.error()).c_str());
    return 1;
  }
  auto options = tarnavel::app_context::shell_options(*context);
  options.window.width = width;
  options.window.height = height;
  if (demo) options.window.title = std::string(tarnavel::kDemoWindowTitle);
  options.page_services = tarnavel::page_services(endpoints);
  auto shell = platform::shell::Shell::open(std::move(options));
  if (!shell) {
    std::fprintf(stderr, "window-driver: %s\n", platform::error_string(shell.error()).c_str());
    return 1;
  }
  const tarnavel::app::CommandTable table = tarnavel::commands::build_command_table(endpoints);
  auto app = std::make_shared<tarnavel::ShellApp>(**shell,
                                                  [](const std::string&) -> platform::Result<void> { return {}; });
  tarnavel::connect_commands(**shell, app, table);
  // As the launcher does: what an earlier run left to remove goes now, and
  // a removal that fails again is told to the page.
  tarnavel::app::finish_deletions_in_background(tarnavel::app::deletion_failures_to(app));

  tarnavel::tools::LineOutput out(stdout);
  shell_test::wait_loaded((*shell)->web_view());
  bool mounted = shell_test::run_until([&] {
    return shell_test::eval_async((*shell)->web_view(), "return !!document.querySelector('[data-testid=titlebar]');")
               .value == "true";
  });
  out.line(mounted ? "{\"ready\":true}" : error_line("the page did not mount"));

  Inbox inbox;
  std::thread([&inbox] {
    std::string text;
    while (std::getline(std::cin, text)) {
      std::lock_guard lock(inbox.mutex);
      inbox.lines.push_back(text);
    }
    std::lock_guard lock(inbox.mutex);
    inbox.closed = true;
  }).detach();

  while ((*shell)->has_window()) {
    std::string next;
    bool done = false;
    {
      std::lock_guard lock(inbox.mutex);
      if (!inbox.lines.empty()) {
        next = std::move(inbox.lines.front());
        inbox.lines.pop_front();
      } else {
        done = inbox.closed;
      }
    }
    if (done) break;
    if (next.find_first_not_of(" \t\r") != std::string::npos) {
      out.line(handle(next, **shell));
      continue;
    }
    g_main_context_iteration(nullptr, FALSE);
    if (!g_main_context_pending(nullptr)) g_usleep(2000);
  }
  std::fflush(nullptr);
  std::_Exit(0);
}
