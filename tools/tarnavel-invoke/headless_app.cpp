#include "headless_app.hpp"

#include "platform/json/decoder.hpp"
#include "platform/json/writer.hpp"

namespace tarnavel::tools {

namespace json = platform::json;

void HeadlessApp::emit(std::string event, std::string payload_json) {
  auto payload = json::parse(payload_json);
  json::Object line{{"event", json::Value(std::move(event))}};
  line.push_back("payload", payload ? std::move(*payload) : json::Value(payload_json));
  out_.line(json::write(json::Value(std::move(line))));
}

platform::Result<void> HeadlessApp::open_url(std::string) {
  // Nothing is launched without a desktop; the link counts as handed over.
  return {};
}

}  // namespace tarnavel::tools
