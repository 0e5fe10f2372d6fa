/*
 * Maps the server manifest and its nested records to and from JSON. Each Record specialization
 * lists its fields as pairs of JSON key and member, and the generic codec works from those lists.
 * They must be declared before the codec is first used for their type, so they come ahead of the
 * macros and the two functions at the end.
 */
#include "sync/manifest.hpp"

#include "platform/json/json.hpp"

using tarnavel::sync::ManifestEntry;
using tarnavel::sync::MinecraftInfo;
using tarnavel::sync::ModLoader;
using tarnavel::sync::ServerManifest;

namespace platform::json {

template <>
struct Record<ModLoader> {
  static constexpr std::string_view name = "ModLoader";
  static constexpr auto fields = std::tuple{
      field("type", &ModLoader::type),
      field("version", &ModLoader::version),
  };
};

template <>
struct Record<MinecraftInfo> {
  static constexpr std::string_view name = "MinecraftInfo";
  static constexpr auto fields = std::tuple{
      field("version", &MinecraftInfo::version),
      field("loader", &MinecraftInfo::loader),
  };
};

template <>
struct Record<ManifestEntry> {
  static constexpr std::string_view name = "ManifestEntry";
  // The quoted keys are the external format; a member can be renamed without changing it, a key
  // cannot.
  static constexpr auto fields = std::tuple{
      field("id", &ManifestEntry::id),
      field("name", &ManifestEntry::name),
      field("filename", &ManifestEntry::filename),
      field("url", &ManifestEntry::url),
      field("sha1", &ManifestEntry::sha1),
      field("size", &ManifestEntry::size),
      field("side", &ManifestEntry::side),
      field("category", &ManifestEntry::category),
      field("required", &ManifestEntry::required),
  };
};

// `description` and `icon` may be absent from the object form but take a
// place in the array form; `id`, `banner` and `manifestVersion` may also be
// missing from the end of an array.
template <>
struct Record<ServerManifest> {
  static constexpr std::string_view name = "ServerManifest";
  // The order of this list is the order of values in the array form, so moving a field or
  // inserting one in the middle changes how existing arrays are read. The defaulted `id` comes
  // first, so an array can leave it out only when nothing follows.
  static constexpr auto fields = std::tuple{
      field("id", &ServerManifest::id).defaulted(),
      field("name", &ServerManifest::name),
      field("description", &ServerManifest::description).optional(),
      field("address", &ServerManifest::address),
      field("port", &ServerManifest::port),
      field("icon", &ServerManifest::icon).optional(),
      field("banner", &ServerManifest::banner).defaulted(),
      field("manifestVersion", &ServerManifest::manifest_version).defaulted(),
      field("minecraft", &ServerManifest::minecraft),
      field("files", &ServerManifest::files),
  };
};

}  // namespace platform::json

TARNAVEL_JSON_RECORD_CODEC(ServerManifest)
TARNAVEL_JSON_RECORD_SHAPE(ServerManifest)

namespace tarnavel::sync {

// Decoding failures come back in the Result as the codec reports them; the values themselves get
// no further check here.
platform::Result<ServerManifest> deserialize_server_manifest(std::string_view text) {
  return platform::json::decode<ServerManifest>(text);
}

std::string serialize_server_manifest(const ServerManifest& manifest) { return platform::json::encode(manifest); }

}  // namespace tarnavel::sync
