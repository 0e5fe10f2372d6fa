/*
 * Decodes the vendor's version manifest from JSON and looks up single versions in it. The nested
 * records describe the newest ids and the list of entries, and the manifest record combines them.
 * Callers parse first and then search the result with find.
 */
#include "corvane/game/version_manifest.hpp"

#include "platform/json/codec.hpp"

using namespace corvane::game;

template <>
struct platform::json::Record<LatestVersions> {
  static constexpr std::string_view name = "LatestVersions";
  static constexpr auto fields = std::tuple{
      field("release", &LatestVersions::release),
      field("snapshot", &LatestVersions::snapshot),
  };
};

template <>
struct platform::json::Record<VersionEntry> {
  static constexpr std::string_view name = "VersionEntry";
  static constexpr auto fields = std::tuple{
      field("id", &VersionEntry::id),
      field("type", &VersionEntry::type),
      field("url", &VersionEntry::url),
      field("time", &VersionEntry::time),
      field("releaseTime", &VersionEntry::release_time),
  };
};

// Neither field is marked optional, unlike several in the version document.
template <>
struct platform::json::Record<MojangVersionManifest> {
  static constexpr std::string_view name = "MojangVersionManifest";
  static constexpr auto fields = std::tuple{
      field("latest", &MojangVersionManifest::latest),
      field("versions", &MojangVersionManifest::versions),
  };
};

namespace corvane::game {

// Scans in document order. The pointer refers into `versions`, so it is valid only while the
// manifest lives and that vector is not changed.
const VersionEntry* MojangVersionManifest::find(std::string_view id) const {
  for (const VersionEntry& e : versions)
    if (e.id == id) return &e;
  return nullptr;
}

platform::Result<MojangVersionManifest> parse_mojang_version_manifest(std::string_view text) {
  return platform::json::decode<MojangVersionManifest>(text);
}

}  // namespace corvane::game
