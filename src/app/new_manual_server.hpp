// A server the user adds by its address (read from the front end only).
#pragma once

#include "platform/json/codec_fwd.hpp"

#include <optional>
#include <string>

namespace tarnavel::app {

struct NewManualServer {
  std::string name;
  std::string address;  // host or IPv4, or [IPv6], optionally ":port"
  std::optional<std::string> manifest_url;
  std::string minecraft_version;
  std::string loader;

  friend bool operator==(const NewManualServer&, const NewManualServer&) = default;
};

}  // namespace tarnavel::app

TARNAVEL_JSON_DECLARE_CODEC(tarnavel::app::NewManualServer);
