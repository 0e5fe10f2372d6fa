// The application window: one GTK window holding a WebKit web view that shows
// the embedded page from the app:// origin, with the command channel and the
// event channel between the page and the program. Generic: the program's
// commands reach it only as (name, args, responder) through the handler.
#pragma once

#include "platform/error/error.hpp"
#include "platform/shell/asset_server.hpp"
#include "platform/shell/bridge.hpp"
#include "platform/shell/ui_queue.hpp"
#include "platform/shell/window_config.hpp"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

typedef struct _GtkWidget GtkWidget;
typedef struct _GtkWindow GtkWindow;
typedef struct _WebKitWebView WebKitWebView;
typedef union _GdkEvent GdkEvent;
typedef struct _GMainLoop GMainLoop;

namespace platform::shell {

// A filter of an open-file dialog: display name and extensions without dot.
struct PickFilter {
  std::string name;
  std::vector<std::string> extensions;
};

struct ShellOptions {
  WindowConfig window;
  AppIdentity identity;
  Capability capability;
  std::shared_ptr<const AssetServer> assets;
  // Addresses of outside services the page itself loads from, answered to
  // the page's "app.services" query as one JSON object of strings, so the
  // page follows the services the program was started on.
  std::vector<std::pair<std::string, std::string>> page_services;
};

class Shell {
 public:
  // The scheme and host of the page's origin.
  static constexpr const char* kScheme = "app";
  static constexpr const char* kHost = "localhost";

  // Initialises GTK on the calling thread (which becomes the GTK thread),
  // creates and shows the window and starts loading the page.
  static platform::Result<std::unique_ptr<Shell>> open(ShellOptions options);
  ~Shell();
  Shell(const Shell&) = delete;
  Shell& operator=(const Shell&) = delete;

  // Handler of the page's command calls; runs on the GTK thread.
  void set_invoke_handler(InvokeHandler handler);
  // Called on the GTK thread whenever the window gains the input focus.
  void set_focus_handler(std::function<void()> handler);

  // Sends an event to the page's listeners. Any thread; events from one
  // thread arrive in the order they were sent.
  void emit(std::string event, std::string payload_json);
  // Runs `fn` on the GTK thread (at once when already there).
  void post(std::function<void()> fn);
  bool on_ui_thread() const { return ui_->on_ui_thread(); }

  // Window requests; GTK thread only.
  bool has_window() const;
  const std::string& window_label() const { return options_.window.label; }
  platform::Result<void> close_window();
  platform::Result<void> minimize_window();
  platform::Result<bool> is_maximized();
  platform::Result<void> maximize_window();
  platform::Result<void> unmaximize_window();
  // Brings the window to the front (out of the task bar when minimised).
  void present_window();
  // Starts a system move from the last button press inside the window.
  platform::Result<void> start_dragging();

  // Shows a non-modal open-file dialog for one file; `done` runs on the GTK
  // thread with the path (as UTF-8, unknown bytes replaced by U+FFFD) or
  // nullopt when cancelled. Any thread.
  void pick_file(std::optional<PickFilter> filter, std::function<void(std::optional<std::string>)> done);

  // Runs the GTK main loop until the window is closed.
  void run();

  // "app://localhost"
  static std::string origin();

  GtkWindow* gtk_window() const { return window_; }
  WebKitWebView* web_view() const { return view_; }

 private:
  explicit Shell(ShellOptions options);
  platform::Result<void> build();
  void handle_message(std::string name, InvokeArgs args, Responder responder);
  void handle_facility(const std::string& facility, Responder responder);
  bool page_is_trusted() const;
  platform::Result<GtkWindow*> require_window() const;

  friend struct ShellCallbacks;

  ShellOptions options_;
  // Shared so that a late answer from another thread finds out the shell is
  // gone instead of touching freed memory.
  std::shared_ptr<UiQueue> ui_;
  InvokeHandler invoke_handler_;
  std::function<void()> focus_handler_;
  GtkWindow* window_ = nullptr;
  WebKitWebView* view_ = nullptr;
  GdkEvent* last_press_ = nullptr;
  // Tooltips are off since the page changed route, until the pointer moves.
  bool tooltip_held_ = false;
  GMainLoop* loop_ = nullptr;
};

// JSON string literal of a UTF-8 text (quotes included).
std::string json_quote(std::string_view text);

}  // namespace platform::shell
