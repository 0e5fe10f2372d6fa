// One file of a modpack that is fetched from the web: where it goes, how to
// check it, where to fetch it and which side needs it.
#pragma once

#include "platform/json/codec_fwd.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tarnavel::app::args {

// How much one side (client, server) needs a file.
enum class EnvSupport { required, optional, unsupported };

struct PackFile {
  std::string path;  // relative, "/" between components
  std::optional<std::string> sha1;
  std::optional<std::string> sha512;
  std::uint64_t size = 0;
  std::vector<std::string> urls;  // in order of preference
  EnvSupport env_client = EnvSupport::required;
  EnvSupport env_server = EnvSupport::required;
  bool required = true;
  bool needs_resolve = false;  // a catalogue reference not resolved yet

  friend bool operator==(const PackFile&, const PackFile&) = default;
};

}  // namespace tarnavel::app::args

TARNAVEL_JSON_DECLARE_CODEC(tarnavel::app::args::EnvSupport);
TARNAVEL_JSON_DECLARE_CODEC(tarnavel::app::args::PackFile);
