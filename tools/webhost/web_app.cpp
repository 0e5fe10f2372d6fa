/*
 * Passes events to the broadcast function and writes requested links and window commands to the
 * output as JSON lines, without opening anything itself.
 */
#include "web_app.hpp"

#include "platform/json/value.hpp"
#include "platform/json/writer.hpp"

namespace tarnavel::tools {

namespace json = platform::json;

void WebApp::emit(std::string event, std::string payload_json) {
  // Events emitted before set_broadcast has supplied a function are dropped.
  if (broadcast_) broadcast_(std::move(event), std::move(payload_json));
}

platform::Result<void> WebApp::open_url(std::string url) {
  out_.line(json::write(json::Value(json::Object{{"open_url", json::Value(std::move(url))}})));
  return {};
}

void WebApp::window_asked(std::string_view command) {
  out_.line(json::write(json::Value(json::Object{{"window", json::Value(command)}})));
}

}  // namespace tarnavel::tools
