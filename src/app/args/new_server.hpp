// A new directory listing, as the front end sends it to create one.
#pragma once

#include "platform/json/codec_fwd.hpp"

#include <optional>
#include <string>
#include <vector>

namespace tarnavel::app::args {

struct NewServer {
  std::string name;
  std::optional<std::string> description;
  std::optional<std::string> banner_url;
  std::string manifest_url;
  std::string visibility;  // "public" or "private"
  std::string minecraft_version;
  std::string loader;
  std::vector<std::string> tags;  // absent: none

  friend bool operator==(const NewServer&, const NewServer&) = default;
};

// The body of the directory's create call: all eight keys in ascending byte
// order, compact, absent description and banner as null.
std::string new_server_body(const NewServer& server);

}  // namespace tarnavel::app::args

TARNAVEL_JSON_DECLARE_CODEC(tarnavel::app::args::NewServer);
