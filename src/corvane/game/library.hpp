// One entry of a version's "libraries" list: the Maven coordinate, its
// downloads, its natives table and the rules that make it conditional.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "corvane/game/ordered_map.hpp"
#include "platform/json/codec_fwd.hpp"
#include "platform/json/value.hpp"

namespace corvane::game {

enum class RuleAction { allow, disallow };

struct OsRule {
  std::optional<std::string> name;
  std::optional<std::string> version;
  std::optional<std::string> arch;
  friend bool operator==(const OsRule&, const OsRule&) = default;
};

struct LibraryRule {
  RuleAction action = RuleAction::allow;
  std::optional<OsRule> os;
  // The feature condition as parsed JSON (object keys sorted, each once).
  std::optional<platform::json::Value> features;
  friend bool operator==(const LibraryRule&, const LibraryRule&) = default;
};

struct ArtifactInfo {
  std::optional<std::string> sha1;
  std::optional<std::uint64_t> size;
  std::optional<std::string> path;
  std::string url;
  friend bool operator==(const ArtifactInfo&, const ArtifactInfo&) = default;
};

struct LibraryDownloads {
  std::optional<ArtifactInfo> artifact;
  std::optional<OrderedMap<ArtifactInfo>> classifiers;
  friend bool operator==(const LibraryDownloads&, const LibraryDownloads&) = default;
};

struct Library {
  std::string name;
  std::optional<std::vector<LibraryRule>> rules;
  // Operating-system name to the classifier holding its native code; a
  // value may contain "${arch}".
  std::optional<OrderedMap<std::string>> natives;
  std::optional<LibraryDownloads> downloads;
  std::optional<std::string> url;
  std::optional<std::string> loader;
  friend bool operator==(const Library&, const Library&) = default;
};

// Writes the "clientreq" member of a loader-library object: the key, then
// true, false or null when absent. The writer places the separating comma.
void write_clientreq_key(platform::json::Writer& w, const std::optional<bool>& clientreq);

}  // namespace corvane::game

TARNAVEL_JSON_DECLARE_CODEC(corvane::game::Library);
TARNAVEL_JSON_DECLARE_CODEC(corvane::game::LibraryRule);
TARNAVEL_JSON_DECLARE_CODEC(corvane::game::OsRule);
TARNAVEL_JSON_DECLARE_CODEC(corvane::game::ArtifactInfo);
