// Catalogue search and version listing over both catalogues: the front
// end's records and the operations that fetch them.
#pragma once

#include "app/credentials_thread.hpp"
#include "app/endpoints.hpp"
#include "app/pack_source.hpp"
#include "pack/curseforge/access.hpp"
#include "pack/curseforge/api.hpp"
#include "pack/modrinth/api.hpp"
#include "platform/error/error.hpp"
#include "platform/http/client.hpp"
#include "platform/json/codec_fwd.hpp"
#include "platform/runtime/runtime.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tarnavel::pack {

// Results per search, on both catalogues.
inline constexpr std::uint32_t kSearchLimit = 24;

// One search result in a form common to both catalogues, filled by the two hit_from functions.
struct PackSearchHit {
  app::PackSource source = app::PackSource::modrinth;
  // Modrinth's project id as given, or CurseForge's numeric id written in decimal.
  std::string id;
  std::string slug;
  std::string name;
  std::string author;
  // Empty when the catalogue gives none.
  std::string summary;
  // Absent, rather than empty, when there is no icon.
  std::optional<std::string> icon_url;
  std::uint64_t downloads = 0;

  friend bool operator==(const PackSearchHit&, const PackSearchHit&) = default;
};

// One downloadable file, not one release: a Modrinth version with two accepted files yields two of
// these, sharing game version, loader and release type.
struct PackVersion {
  std::string file_ref;  // a Modrinth file URL, or "cf:PROJECT:FILE"
  // The file name on Modrinth; on CurseForge the display name, or the file name when that is
  // empty.
  std::string name;
  // A single game version, empty when the catalogue lists none.
  std::string mc_version;
  // Empty when unknown; lowercased for CurseForge, as written for Modrinth.
  std::string loader;
  // Modrinth's own word, or the word release_name gives for CurseForge's number.
  std::string release_type;
  // Read from the file name on Modrinth, from the catalogue's own flag on CurseForge.
  bool is_server_pack = false;

  friend bool operator==(const PackVersion&, const PackVersion&) = default;
};

PackSearchHit hit_from_modrinth(modrinth::MrHit hit);
PackSearchHit hit_from_curseforge(curseforge::CfHit hit);
// Newest first (stable on the raw date text); pack and server files only.
std::vector<PackVersion> versions_from_modrinth(std::vector<modrinth::MrVersion> versions);
// `project_id` goes into each file reference, because the files are listed without it being read
// from them. Newest first, .zip and .mrpack files only.
std::vector<PackVersion> versions_from_curseforge(std::string_view project_id, std::vector<curseforge::CfVer> files);

using platform::runtime::Task;
// A task whose outcome is a value or an error, so failures reach the awaiting caller as results.
template <class T>
using TaskResult = Task<platform::Result<T>>;

TaskResult<std::vector<PackSearchHit>> modrinth_search(platform::http::Client client, std::string base,
                                                       std::string query, std::uint32_t limit);
TaskResult<std::vector<PackSearchHit>> curseforge_search(platform::http::Client client, curseforge::Api api,
                                                         std::string query, std::uint32_t page_size);
// Without a game version no filter is asked for.
TaskResult<std::vector<PackVersion>> modrinth_versions(platform::http::Client client, std::string base,
                                                       std::string project_id, std::optional<std::string> game_version);
TaskResult<std::vector<PackVersion>> curseforge_files(platform::http::Client client, curseforge::Api api,
                                                      std::string project_id, std::optional<std::string> game_version);

// The commands' bodies: `source` is "modrinth" or "curseforge" exactly.
TaskResult<std::vector<PackSearchHit>> pack_search(tarnavel::app::Endpoints endpoints, app::Credentials credentials,
                                                   std::string source, std::string query);
// `project_id` must belong to the catalogue named by `source`; it is not checked here against the
// other one.
TaskResult<std::vector<PackVersion>> pack_versions(tarnavel::app::Endpoints endpoints, app::Credentials credentials,
                                                   std::string source, std::string project_id,
                                                   std::optional<std::string> mc_version);

}  // namespace tarnavel::pack

TARNAVEL_JSON_DECLARE_CODEC(tarnavel::pack::PackSearchHit);
TARNAVEL_JSON_DECLARE_CODEC(tarnavel::pack::PackVersion);
