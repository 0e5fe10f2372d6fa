// The Modrinth API (version 2) as the catalogue commands use it: the
// modpack search and a project's version list. Requests are built and
// answers decoded here; sending is the caller's.
#pragma once

#include "pack/modrinth/index.hpp"
#include "platform/error/error.hpp"
#include "platform/http/message.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarnavel::pack::modrinth {

// The one header every Modrinth request carries.
inline constexpr std::string_view kUserAgent = "Tarnavel/0.1.0 (modpack installer)";

struct MrHit {
  std::string project_id;
  std::string slug;
  std::string title;
  std::string author;
  std::optional<std::string> description;
  std::optional<std::string> icon_url;
  std::uint64_t downloads = 0;
};

struct MrSearchResp {
  std::vector<MrHit> hits;
};

struct MrVersionFile {
  std::string filename;
  std::string url;
  bool primary = false;
  MrHashes hashes;
};

struct MrVersion {
  std::string id;
  std::string name;
  std::string version_type;
  std::vector<std::string> game_versions;
  std::vector<std::string> loaders;
  std::vector<MrVersionFile> files;
  std::string date_published;
};

// GET {base}/search?query=..&limit=..&index=relevance&facets=[["project_type:modpack"]]
platform::http::Request search_request(std::string_view base, std::string_view query, std::uint32_t limit);
// GET {base}/project/{id}/version, with game_versions=["V"] when a game
// version is given. The id and the version go in unescaped, as given.
platform::http::Request versions_request(std::string_view base, std::string_view project_id,
                                         const std::optional<std::string>& game_version);

// Bodies of 2xx answers; errors are "error decoding response body" with the
// decoder's message as cause.
platform::Result<MrSearchResp> parse_search(std::string_view body);
platform::Result<std::vector<MrVersion>> parse_versions(std::string_view body);

}  // namespace tarnavel::pack::modrinth
