// The list form of a version's game and JVM arguments.
#pragma once

#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "platform/json/codec_fwd.hpp"
#include "platform/json/value.hpp"

namespace corvane::game {

// One element of "arguments"."game": a plain string, or any other JSON value
// kept whole (in practice a conditional object with "rules" and "value").
struct GameArgEntry {
  std::variant<std::string, platform::json::Value> form;

  const std::string* plain() const { return std::get_if<std::string>(&form); }
  const platform::json::Value* value() const { return std::get_if<platform::json::Value>(&form); }
  friend bool operator==(const GameArgEntry&, const GameArgEntry&) = default;
};

struct Arguments {
  std::optional<std::vector<GameArgEntry>> game;
  // Each element kept whole: a string, or an object with "rules" and "value".
  std::optional<std::vector<platform::json::Value>> jvm;
  friend bool operator==(const Arguments&, const Arguments&) = default;
};

}  // namespace corvane::game

TARNAVEL_JSON_DECLARE_CODEC(corvane::game::GameArgEntry);
TARNAVEL_JSON_DECLARE_CODEC(corvane::game::Arguments);
