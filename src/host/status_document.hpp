// The status JSON of the server-list exchange, as the status record reads
// it: straight from the text, with every member no rule reads checked and
// skipped, never built, so a reply of any shape costs little to decode.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/error/error.hpp"

namespace tarnavel::host {

struct PlayerSampleEntry {
  std::string name;
  std::string id;
};

// What the record takes from the status JSON. A member that is missing, or
// of another type than the rule wants, or under a value that is no object,
// is null; the document's other members are checked and skipped, never
// built. The document must be one well-formed JSON value, judged as a full
// parse would judge it.
struct StatusDocument {
  std::optional<std::uint32_t> players;                         // "players" "online"
  std::optional<std::uint32_t> max_players;                     // "players" "max"
  std::optional<std::string> motd;                              // "description", or its "text"
  std::optional<std::vector<PlayerSampleEntry>> player_sample;  // "players" "sample"
};

// The status JSON text to its document.
platform::Result<StatusDocument> status_document(std::string_view json);

}  // namespace tarnavel::host
