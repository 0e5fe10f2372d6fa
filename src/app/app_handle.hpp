// The host application as the command dispatcher and the command bodies see
// it: events to the page, the UI thread, the "main" window, file dialogs, the
// system's link launcher and memory size. The window build implements it over
// GTK; test tools implement it without a window.
#pragma once

#include "platform/error/error.hpp"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tarnavel::app {

// The label of the one application window.
inline constexpr const char* kMainWindowLabel = "main";

// A file-type filter of an open-file dialog: a display name and the file-name
// extensions it offers, without the dot ("zip", "mrpack").
struct FileFilter {
  std::string name;
  std::vector<std::string> extensions;
};

class AppHandle {
 public:
  virtual ~AppHandle() = default;

  // Sends an event to every listener of the application (all windows).
  // `payload_json` is the payload as JSON text. Callable from any thread;
  // events are delivered in the order of the calls; a failure is dropped.
  virtual void emit(std::string event, std::string payload_json) = 0;

  // Runs `fn` on the UI thread. When called on the UI thread itself, `fn` runs
  // before this returns; otherwise it is queued and this returns at once.
  // Functions run one at a time, in the order they were handed over.
  virtual void run_on_ui(std::function<void()> fn) = 0;

  // Whether the window labelled "main" exists. UI thread only, like the
  // window requests below.
  virtual bool has_main_window() = 0;

  // Requests on the "main" window; each fails with the window system's error
  // text when it cannot be carried out.
  virtual platform::Result<void> close_main_window() = 0;
  virtual platform::Result<void> minimize_main_window() = 0;
  virtual platform::Result<bool> is_main_window_maximized() = 0;
  virtual platform::Result<void> maximize_main_window() = 0;
  virtual platform::Result<void> unmaximize_main_window() = 0;
  // Starts a system move of the window that follows the pointer until the
  // button is released.
  virtual platform::Result<void> start_dragging_main_window() = 0;

  // Shows an open-file dialog for one file (no owner window, no title, no
  // starting folder) on a thread of its own and calls `done` from that thread
  // with the chosen path, or nullopt when the user cancels. Without a filter
  // every file is offered. Returns at once. Callable from any thread.
  virtual void pick_file(std::optional<FileFilter> filter, std::function<void(std::optional<std::string>)> done) = 0;

  // Hands the URL unchanged to the system's default handler of its scheme;
  // succeeds once the system has accepted it. The caller checks the scheme.
  virtual platform::Result<void> open_url(std::string url) = 0;

  // Total physical memory in bytes; 0 when the system cannot tell.
  virtual std::uint64_t total_memory_bytes() = 0;
};

using AppHandlePtr = std::shared_ptr<AppHandle>;

}  // namespace tarnavel::app
