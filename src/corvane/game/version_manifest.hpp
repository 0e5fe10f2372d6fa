// The game vendor's version manifest: the newest release and snapshot ids and
// every published version with the address of its own document.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/error/error.hpp"

namespace corvane::game {

struct LatestVersions {
  std::string release;
  std::string snapshot;
  friend bool operator==(const LatestVersions&, const LatestVersions&) = default;
};

struct VersionEntry {
  std::string id;
  std::string type;
  std::string url;
  std::string time;
  std::string release_time;
  friend bool operator==(const VersionEntry&, const VersionEntry&) = default;
};

struct MojangVersionManifest {
  LatestVersions latest;
  std::vector<VersionEntry> versions;

  // The first entry whose id equals `id` byte for byte, or nullptr.
  const VersionEntry* find(std::string_view id) const;
  friend bool operator==(const MojangVersionManifest&, const MojangVersionManifest&) = default;
};

platform::Result<MojangVersionManifest> parse_mojang_version_manifest(std::string_view text);

}  // namespace corvane::game
