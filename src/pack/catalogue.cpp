/*
 * Answers the two catalogue commands, pack_search and pack_versions, for both catalogues with one
 * pair of record types. The command looks up its source by name in a fixed table and calls that
 * row's function, which builds the client and, for CurseForge, first obtains the API key. The
 * catalogue's own request is then sent through one shared fetch, its body parsed, and the parsed
 * entries mapped to the shared records. Every step reports failure as an error result, and the
 * first one ends the chain. The mapping functions do no I/O, so they can be used on parsed entries
 * alone.
 */
#include "pack/catalogue.hpp"

#include "platform/http/reason_phrase.hpp"
#include "platform/json/json.hpp"
#include "platform/text/case.hpp"

#include <algorithm>

using tarnavel::pack::PackSearchHit;
using tarnavel::pack::PackVersion;

// Pairs each JSON member name with the field it carries. The names are what the other side reads,
// so renaming a C++ field is harmless while changing a string here changes the answer's format.
template <>
struct platform::json::Record<PackSearchHit> {
  static constexpr std::string_view name = "PackSearchHit";
  static constexpr auto fields = std::tuple{
      field("source", &PackSearchHit::source),    field("id", &PackSearchHit::id),
      field("slug", &PackSearchHit::slug),        field("name", &PackSearchHit::name),
      field("author", &PackSearchHit::author),    field("summary", &PackSearchHit::summary),
      field("iconUrl", &PackSearchHit::icon_url), field("downloads", &PackSearchHit::downloads),
  };
};
TARNAVEL_JSON_RECORD_CODEC(PackSearchHit)
TARNAVEL_JSON_RECORD_SHAPE(PackSearchHit)

template <>
struct platform::json::Record<PackVersion> {
  static constexpr std::string_view name = "PackVersion";
  static constexpr auto fields = std::tuple{
      field("fileRef", &PackVersion::file_ref),         field("name", &PackVersion::name),
      field("mcVersion", &PackVersion::mc_version),     field("loader", &PackVersion::loader),
      field("releaseType", &PackVersion::release_type), field("isServerPack", &PackVersion::is_server_pack),
  };
};
TARNAVEL_JSON_RECORD_CODEC(PackVersion)
TARNAVEL_JSON_RECORD_SHAPE(PackVersion)

namespace tarnavel::pack {
namespace {

namespace json = platform::json;
namespace cf = curseforge;
namespace mr = modrinth;

// A null object, a missing key and a value that is not a string all give the empty string, so
// callers can chain lookups without checking each step.
std::string string_member(const json::Value* object, std::string_view key) {
  const json::Value* v = object ? object->find(key) : nullptr;
  const std::string* s = v ? v->if_string() : nullptr;
  return s ? *s : std::string();
}

// Walks like string_member but keeps absence apart from an empty string, which an optional field
// needs.
std::optional<std::string> optional_string_member(const json::Value* object, std::string_view key) {
  const json::Value* v = object ? object->find(key) : nullptr;
  if (const std::string* s = v ? v->if_string() : nullptr) return *s;
  return std::nullopt;
}

bool ends_with(std::string_view s, std::string_view suffix) { return s.ends_with(suffix); }

// Maps CurseForge's numeric release type to the words used in PackVersion. Any number other than 1
// or 2, an unknown one included, becomes "alpha", the most cautious label.
std::string_view release_name(std::uint8_t type) {
  switch (type) {
    case 1: return "release";
    case 2: return "beta";
    default: return "alpha";
  }
}

// Tells game versions from other labels in CurseForge's mixed list: "1.20.1" passes, "Forge" and
// the empty string do not.
bool starts_with_digit(const std::string& s) { return !s.empty() && s[0] >= '0' && s[0] <= '9'; }

// Sends the request; a status outside 2xx fails with `what` and the status.
TaskResult<std::string> fetch(platform::http::Client client, platform::http::Request request, std::string what) {
  auto sending = client.send(std::move(request));
  auto sent = co_await std::move(sending);
  // A request that got no response passes its error on unchanged; only a bad status is worded with
  // `what`, as in "modrinth search failed: " followed by the status text.
  if (!sent) co_return std::unexpected(std::move(sent).error());
  if (!sent->ok()) co_return platform::fail(what + " failed: " + platform::http::status_text(sent->status));
  co_return std::move(sent->body);
}

}  // namespace

// Takes the hit by value so its strings can be moved out. A missing description becomes an empty
// summary, while a missing icon stays absent.
PackSearchHit hit_from_modrinth(mr::MrHit hit) {
  return PackSearchHit{
      .source = app::PackSource::modrinth,
      .id = std::move(hit.project_id),
      .slug = std::move(hit.slug),
      .name = std::move(hit.title),
      .author = std::move(hit.author),
      .summary = hit.description.value_or(""),
      .icon_url = std::move(hit.icon_url),
      .downloads = hit.downloads,
  };
}

PackSearchHit hit_from_curseforge(cf::CfHit hit) {
  // Only the first listed author is shown. The pointer reaches into `hit`, so it must be used
  // while `hit` still holds its authors; with no authors it is null and the name comes out empty.
  const json::Value* first_author = hit.authors.empty() ? nullptr : &hit.authors.front();
  return PackSearchHit{
      .source = app::PackSource::curse_forge,
      .id = std::to_string(hit.id),
      .slug = std::move(hit.slug),
      .name = std::move(hit.name),
      .author = string_member(first_author, "name"),
      .summary = hit.summary.value_or(""),
      .icon_url = optional_string_member(hit.logo ? &*hit.logo : nullptr, "url"),
      .downloads = hit.download_count,
  };
}

std::vector<PackVersion> versions_from_modrinth(std::vector<mr::MrVersion> versions) {
  // Dates are compared as text, greatest first, so "2024-05-02" precedes "2024-05-01". This is
  // time order only while the dates share one format and zone. Versions with equal dates keep the
  // order of the answer.
  std::stable_sort(versions.begin(), versions.end(),
                   [](const mr::MrVersion& a, const mr::MrVersion& b) { return a.date_published > b.date_published; });
  std::vector<PackVersion> out;
  for (auto& v : versions) {
    // A version may list several game versions and loaders, but the record holds one of each: the
    // last game version and the first loader. For "1.20" then "1.20.1" that is "1.20.1". They are
    // copied because each file of the version needs them again.
    const std::string mc = v.game_versions.empty() ? "" : v.game_versions.back();
    const std::string loader = v.loaders.empty() ? "" : v.loaders.front();
    for (auto& f : v.files) {
      const bool server = platform::text::ascii_lower(f.filename).find("server") != std::string::npos;
      // A .mrpack is always kept; any other file is kept only when its name contains "server" in
      // any letter case, so "Pack-Server.zip" stays and "notes.txt" is dropped.
      if (!ends_with(f.filename, ".mrpack") && !server) continue;
      // The name is moved from here, so the tests on it above have to run first. The version type
      // is copied, since later files of the same version use it too.
      out.push_back(PackVersion{std::move(f.url), std::move(f.filename), mc, loader, v.version_type, server});
    }
  }
  return out;
}

std::vector<PackVersion> versions_from_curseforge(std::string_view project_id, std::vector<cf::CfVer> files) {
  // The same text ordering as for Modrinth, here on each file's own date, because CurseForge lists
  // files directly rather than versions holding files.
  std::stable_sort(files.begin(), files.end(),
                   [](const cf::CfVer& a, const cf::CfVer& b) { return a.file_date > b.file_date; });
  std::vector<PackVersion> out;
  for (auto& f : files) {
    // The suffix test is case-sensitive, and the server flag does not exempt a file from it as it
    // does for Modrinth.
    if (!ends_with(f.file_name, ".zip") && !ends_with(f.file_name, ".mrpack")) continue;
    // CurseForge puts game versions and other labels in one list. The first entry starting with a
    // digit is taken as the Minecraft version and the first that does not as the loader, so
    // "Forge", "1.20.1" gives "1.20.1" and "forge". Either search may reach the end, which becomes
    // an empty string below.
    auto mc = std::find_if(f.game_versions.begin(), f.game_versions.end(), starts_with_digit);
    auto loader = std::find_if_not(f.game_versions.begin(), f.game_versions.end(), starts_with_digit);
    out.push_back(PackVersion{
        .file_ref = "cf:" + std::string(project_id) + ":" + std::to_string(f.id),
        .name = f.display_name.empty() ? f.file_name : f.display_name,
        .mc_version = mc == f.game_versions.end() ? "" : *mc,
        .loader = loader == f.game_versions.end() ? "" : platform::text::to_lower(*loader),
        .release_type = std::string(release_name(f.release_type)),
        .is_server_pack = f.is_server_pack,
    });
  }
  return out;
}

TaskResult<std::vector<PackSearchHit>> modrinth_search(platform::http::Client client, std::string base,
                                                       std::string query, std::uint32_t limit) {
  // The request is built from `base` and `query` before the first suspension. The parameters are
  // taken by value, so the coroutine owns them however long the answer takes.
  auto fetching = fetch(std::move(client), mr::search_request(base, query, limit), "modrinth search");
  CO_TRY(body, co_await std::move(fetching));
  // A body that does not parse ends the search with the parser's error; no partial list is
  // returned.
  CO_TRY(answer, mr::parse_search(body));
  std::vector<PackSearchHit> hits;
  hits.reserve(answer.hits.size());
  for (auto& h : answer.hits) hits.push_back(hit_from_modrinth(std::move(h)));
  co_return hits;
}

TaskResult<std::vector<PackSearchHit>> curseforge_search(platform::http::Client client, cf::Api api, std::string query,
                                                         std::uint32_t page_size) {
  // Here `api` brings both the address and the key, so the key must already have been obtained by
  // the caller.
  auto fetching = fetch(std::move(client), cf::search_request(api, query, page_size), "curseforge search");
  CO_TRY(body, co_await std::move(fetching));
  CO_TRY(answer, cf::parse_search(body));
  std::vector<PackSearchHit> hits;
  hits.reserve(answer.size());
  for (auto& h : answer) hits.push_back(hit_from_curseforge(std::move(h)));
  co_return hits;
}

TaskResult<std::vector<PackVersion>> modrinth_versions(platform::http::Client client, std::string base,
                                                       std::string project_id,
                                                       std::optional<std::string> game_version) {
  // An absent game version is passed on as absent, leaving it to the request builder how to ask
  // without that filter.
  auto fetching = fetch(std::move(client), mr::versions_request(base, project_id, game_version), "modrinth versions");
  CO_TRY(body, co_await std::move(fetching));
  CO_TRY(answer, mr::parse_versions(body));
  co_return versions_from_modrinth(std::move(answer));
}

TaskResult<std::vector<PackVersion>> curseforge_files(platform::http::Client client, cf::Api api,
                                                      std::string project_id, std::optional<std::string> game_version) {
  auto fetching = fetch(std::move(client), cf::files_request(api, project_id, game_version), "curseforge files");
  CO_TRY(body, co_await std::move(fetching));
  CO_TRY(answer, cf::parse_files(body));
  // The project id is not moved into the request because it is needed again here to form each file
  // reference.
  co_return versions_from_curseforge(project_id, std::move(answer));
}

namespace {

platform::Error unknown_source(const std::string& source) { return platform::Error("unknown source: " + source); }

// A catalogue's two commands, from the endpoints and the credential store.
struct CatalogueSource {
  // Compared exactly with the `source` argument of the commands.
  std::string_view name;
  // Both catalogues share one signature so that a row can hold plain function pointers; the
  // Modrinth functions take the credentials and ignore them.
  TaskResult<std::vector<PackSearchHit>> (*search)(tarnavel::app::Endpoints endpoints, app::Credentials credentials,
                                                   std::string query);
  TaskResult<std::vector<PackVersion>> (*versions)(tarnavel::app::Endpoints endpoints, app::Credentials credentials,
                                                   std::string project_id, std::optional<std::string> mc_version);
};

// Not a coroutine itself: it returns the task of modrinth_search, which holds its own copies of
// the address and the query, as `endpoints` here ends with the return.
TaskResult<std::vector<PackSearchHit>> search_modrinth(tarnavel::app::Endpoints endpoints, app::Credentials,
                                                       std::string query) {
  return modrinth_search(pack_client(endpoints), endpoints.catalogues.modrinth_api, std::move(query), kSearchLimit);
}

TaskResult<std::vector<PackVersion>> list_modrinth(tarnavel::app::Endpoints endpoints, app::Credentials,
                                                   std::string project_id, std::optional<std::string> mc_version) {
  return modrinth_versions(pack_client(endpoints), endpoints.catalogues.modrinth_api, std::move(project_id),
                           std::move(mc_version));
}

// CurseForge asks for its key first.
TaskResult<std::vector<PackSearchHit>> search_curseforge(tarnavel::app::Endpoints endpoints,
                                                         app::Credentials credentials, std::string query) {
  // `endpoints` is copied, not moved, because the client is built from it after the key has
  // arrived. If the key cannot be had, the search ends before any catalogue request is made.
  auto asking = curseforge_api(endpoints, std::move(credentials));
  CO_TRY(api, co_await std::move(asking));
  auto searching = curseforge_search(pack_client(endpoints), std::move(api), std::move(query), kSearchLimit);
  auto result = co_await std::move(searching);
  co_return result;
}

TaskResult<std::vector<PackVersion>> list_curseforge(tarnavel::app::Endpoints endpoints, app::Credentials credentials,
                                                     std::string project_id, std::optional<std::string> mc_version) {
  // The key step comes first, as in search_curseforge, and `endpoints` must survive it for
  // pack_client.
  auto asking = curseforge_api(endpoints, std::move(credentials));
  CO_TRY(api, co_await std::move(asking));
  auto listing = curseforge_files(pack_client(endpoints), std::move(api), std::move(project_id), std::move(mc_version));
  auto result = co_await std::move(listing);
  co_return result;
}

// The only place that ties a source name to its functions; a further catalogue needs a row here to
// be reachable from the commands.
constexpr CatalogueSource kSources[] = {
    {"modrinth", search_modrinth, list_modrinth},
    {"curseforge", search_curseforge, list_curseforge},
};

// Matching is exact, so "Modrinth" finds nothing and gives null. A pointer returned refers to the
// constant table and stays valid for the whole run.
const CatalogueSource* source_named(std::string_view name) {
  for (const CatalogueSource& source : kSources)
    if (source.name == name) return &source;
  return nullptr;
}

}  // namespace

TaskResult<std::vector<PackSearchHit>> pack_search(tarnavel::app::Endpoints endpoints, app::Credentials credentials,
                                                   std::string source, std::string query) {
  const CatalogueSource* from = source_named(source);
  // An unknown name fails here, before the credentials or the network are touched.
  if (!from) co_return std::unexpected(unknown_source(source));
  auto searching = from->search(std::move(endpoints), std::move(credentials), std::move(query));
  auto result = co_await std::move(searching);
  co_return result;
}

TaskResult<std::vector<PackVersion>> pack_versions(tarnavel::app::Endpoints endpoints, app::Credentials credentials,
                                                   std::string source, std::string project_id,
                                                   std::optional<std::string> mc_version) {
  // `from` stays usable across the suspension below, since it points into the constant table.
  const CatalogueSource* from = source_named(source);
  if (!from) co_return std::unexpected(unknown_source(source));
  auto listing = from->versions(std::move(endpoints), std::move(credentials), std::move(project_id),
                                std::move(mc_version));
  auto result = co_await std::move(listing);
  co_return result;
}

}  // namespace tarnavel::pack
