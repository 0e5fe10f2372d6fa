// Helpers for window tests: iterate the GTK loop until something happens,
// run an async function in the page and read its JSON result, save a
// screenshot of a window.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace shell_test {

// Iterates the default main context until `done` holds or the time is up.
inline bool run_until(const std::function<bool()>& done, std::chrono::milliseconds timeout = std::chrono::seconds(20)) {
  auto until = std::chrono::steady_clock::now() + timeout;
  while (!done()) {
    if (std::chrono::steady_clock::now() > until) return false;
    g_main_context_iteration(nullptr, FALSE);
    if (!g_main_context_pending(nullptr)) g_usleep(1000);
  }
  return true;
}

inline void wait_loaded(WebKitWebView* view) {
  run_until([&] { return !webkit_web_view_is_loading(view) && webkit_web_view_get_uri(view); });
}

struct EvalResult {
  bool done = false;
  std::optional<std::string> value;  // JSON text of the result
  std::string error;
};

// How long eval_async waits for the page's answer.
inline constexpr std::chrono::milliseconds kEvalWait = std::chrono::seconds(20);

// Runs `body` as an async function in the page (so it may await) and answers
// JSON.stringify of what it returns, or nullopt with the error text. The
// answer may come after the wait has ended (the page was held up, or the
// loop was blocked longer than the wait): the callback then writes into a
// result it owns with this call, never into a frame that has returned.
inline EvalResult eval_async(WebKitWebView* view, const std::string& body, std::chrono::milliseconds wait = kEvalWait) {
  auto result = std::make_shared<EvalResult>();
  std::string wrapped = "return (async () => { " + body +
                        " })().then((v) => JSON.stringify(v === undefined ? null : v));";
  GCancellable* cancel = g_cancellable_new();
  webkit_web_view_call_async_javascript_function(
      view, wrapped.c_str(), -1, nullptr, nullptr, nullptr, cancel,
      +[](GObject* source, GAsyncResult* res, gpointer data) {
        std::unique_ptr<std::shared_ptr<EvalResult>> held(static_cast<std::shared_ptr<EvalResult>*>(data));
        EvalResult& out = **held;
        GError* error = nullptr;
        JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), res, &error);
        if (value) {
          gchar* s = jsc_value_to_string(value);
          out.value = s;
          g_free(s);
          g_object_unref(value);
        } else {
          out.error = error ? error->message : "unknown error";
          g_clear_error(&error);
        }
        out.done = true;
      },
      new std::shared_ptr<EvalResult>(result));
  bool answered = run_until([&] { return result->done; }, wait);
  if (!answered) g_cancellable_cancel(cancel);
  g_object_unref(cancel);
  if (!answered)
    return EvalResult{false, std::nullopt, "the page did not answer within " + std::to_string(wait.count()) + " ms"};
  return *result;
}

// Saves a PNG of the window's contents into $TARNAVEL_ARTIFACTS (default
// /tmp) and answers the file's path.
inline std::string save_screenshot(GtkWidget* widget, const std::string& name) {
  const char* dir = std::getenv("TARNAVEL_ARTIFACTS");
  std::string path = std::string(dir && *dir ? dir : "/tmp") + "/" + name;
  // Let the web view paint, then read the screen where the window is.
  auto settle = std::chrono::steady_clock::now() + std::chrono::milliseconds(600);
  run_until([&] { return std::chrono::steady_clock::now() > settle; });
  GdkWindow* window = gtk_widget_get_window(widget);
  int x = 0, y = 0;
  gdk_window_get_origin(window, &x, &y);
  GdkPixbuf* shot = gdk_pixbuf_get_from_window(gdk_get_default_root_window(), x, y, gdk_window_get_width(window),
                                               gdk_window_get_height(window));
  if (!shot) return {};
  gdk_pixbuf_save(shot, path.c_str(), "png", nullptr, nullptr);
  g_object_unref(shot);
  return path;
}

}  // namespace shell_test
