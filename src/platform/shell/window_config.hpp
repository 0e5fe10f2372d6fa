// What the shell needs to open its one window and to police its page: the
// window's settings, the icon, the page's origin and which of the shell's own
// facilities the page may call.
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <vector>

namespace platform::shell {

struct WindowIcon {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> rgba;  // width * height * 4 bytes, row by row
};

struct WindowConfig {
  std::string label = "main";
  std::string title;
  int width = 800;  // inner size, logical pixels
  int height = 600;
  int min_width = 0;  // smallest inner size; 0: no limit
  int min_height = 0;
  bool decorated = true;
  bool resizable = true;
  WindowIcon icon;
  // Colour (CSS syntax) of the window and the web view until the page paints
  // its own; empty keeps the system's.
  std::string background;
  // First page, on the shell's application origin.
  std::string start_path = "/index.html";
};

// The room a window has on its monitor, logical pixels; 0: unknown.
struct WorkArea {
  int width = 0;
  int height = 0;
};

// The first and the smallest inner size of the window, each cut down to the
// work area so that the window fits on its monitor at any scale.
struct WindowSizes {
  int width = 0;
  int height = 0;
  int min_width = 0;
  int min_height = 0;
};

inline WindowSizes fit_to_work_area(const WindowConfig& cfg, WorkArea area) {
  auto fit = [](int wanted, int room) { return room > 0 && wanted > room ? room : wanted; };
  return {fit(cfg.width, area.width), fit(cfg.height, area.height), fit(cfg.min_width, area.width),
          fit(cfg.min_height, area.height)};
}

// Which of the shell's own facilities ("event.listen", "window.title", ...)
// the page may call: only from the named window and only while it shows a
// page of the application origin. The application's own commands are not
// governed by it.
struct Capability {
  std::string name;
  std::string window_label;
  std::set<std::string> granted;
};

// Identity answered to the page's application-information queries.
struct AppIdentity {
  std::string name;
  std::string version;
  std::string identifier;
};

}  // namespace platform::shell
