/*
 * Turns catalogue queries into HTTP requests and their answers into records, without sending
 * anything. Both request builders end in one helper that sets the User-Agent, and both parsers go
 * through one decoding helper that gives failures the same outer message. The Record
 * specializations tell the JSON decoder which key fills which member; they must stand before the
 * parsers, whose instantiation looks them up.
 */
#include "pack/modrinth/api.hpp"

#include "platform/http/form.hpp"
#include "platform/json/json.hpp"

using namespace tarnavel::pack::modrinth;

// The three fields marked defaulted are the two optionals and the download count, which starts at
// 0; the other four carry no such mark.
template <>
struct platform::json::Record<MrHit> {
  static constexpr std::string_view name = "MrHit";
  static constexpr auto fields = std::tuple{
      field("project_id", &MrHit::project_id),
      field("slug", &MrHit::slug),
      field("title", &MrHit::title),
      field("author", &MrHit::author),
      field("description", &MrHit::description).defaulted(),
      field("icon_url", &MrHit::icon_url).defaulted(),
      field("downloads", &MrHit::downloads).defaulted(),
  };
};

template <>
struct platform::json::Record<MrSearchResp> {
  static constexpr std::string_view name = "MrSearchResp";
  static constexpr auto fields = std::tuple{field("hits", &MrSearchResp::hits)};
};

// The hashes member relies on the MrHashes codec declared in index.hpp, so its field table is not
// repeated here.
template <>
struct platform::json::Record<MrVersionFile> {
  static constexpr std::string_view name = "MrVersionFile";
  static constexpr auto fields = std::tuple{
      field("filename", &MrVersionFile::filename),
      field("url", &MrVersionFile::url),
      field("primary", &MrVersionFile::primary),
      field("hashes", &MrVersionFile::hashes),
  };
};

template <>
struct platform::json::Record<MrVersion> {
  static constexpr std::string_view name = "MrVersion";
  static constexpr auto fields = std::tuple{
      field("id", &MrVersion::id),
      field("name", &MrVersion::name),
      field("version_type", &MrVersion::version_type),
      field("game_versions", &MrVersion::game_versions),
      field("loaders", &MrVersion::loaders),
      field("files", &MrVersion::files),
      field("date_published", &MrVersion::date_published),
  };
};

namespace tarnavel::pack::modrinth {
namespace {

// Facets are a JSON array of arrays: the outer level is joined by AND, the inner one by OR. One
// group with one entry restricts the search to modpacks.
constexpr std::string_view kModpackFacets = R"([["project_type:modpack"]])";

platform::http::Request get(std::string url) {
  auto request = platform::http::Request::get(std::move(url));
  request.headers.set("User-Agent", std::string(kUserAgent));
  return request;
}

// The fixed message wraps the decoder's error as its cause, so callers get a stable text and can
// still reach the detail.
template <class T>
platform::Result<T> decode_body(std::string_view body) {
  auto r = platform::json::decode<T>(body);
  if (!r) return platform::fail(platform::Error("error decoding response body", r.error()));
  return r;
}

}  // namespace

platform::http::Request search_request(std::string_view base, std::string_view query, std::uint32_t limit) {
  return get(platform::http::with_query(std::string(base) + "/search", {
                                                                           {"query", std::string(query)},
                                                                           {"limit", std::to_string(limit)},
                                                                           {"index", "relevance"},
                                                                           {"facets", std::string(kModpackFacets)},
                                                                       }));
}

platform::http::Request versions_request(std::string_view base, std::string_view project_id,
                                         const std::optional<std::string>& game_version) {
  std::string url = std::string(base) + "/project/" + std::string(project_id) + "/version";
  // The filter's value is itself a JSON array, so 1.20.1 becomes ["1.20.1"]. Without a game
  // version no parameter is added and the URL ends in /version.
  if (game_version)
    url = platform::http::with_query(std::move(url), {{"game_versions", "[\"" + *game_version + "\"]"}});
  return get(std::move(url));
}

platform::Result<MrSearchResp> parse_search(std::string_view body) { return decode_body<MrSearchResp>(body); }

platform::Result<std::vector<MrVersion>> parse_versions(std::string_view body) {
  return decode_body<std::vector<MrVersion>>(body);
}

}  // namespace tarnavel::pack::modrinth
