// The application handle of the web host: no window "main", events handed to
// every connected page, file pickers answered from a script, and links
// recorded on the output instead of launched.
#pragma once

#include "common/line_output.hpp"
#include "common/windowless_app.hpp"

#include <functional>
#include <optional>
#include <string>

namespace tarnavel::tools {

class WebApp final : public WindowlessApp {
 public:
  using Broadcast = std::function<void(std::string event, std::string payload_json)>;

  // `pick` answers every file picker (nullopt cancels them all).
  WebApp(LineOutput& out, std::optional<std::string> pick) : WindowlessApp(std::move(pick)), out_(out) {}

  // Where events go; set once before the first call is served.
  void set_broadcast(Broadcast broadcast) { broadcast_ = std::move(broadcast); }

  void emit(std::string event, std::string payload_json) override;
  platform::Result<void> open_url(std::string url) override;

 protected:
  void window_asked(std::string_view command) override;

 private:
  LineOutput& out_;
  Broadcast broadcast_;
};

}  // namespace tarnavel::tools
