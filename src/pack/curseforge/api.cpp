/*
 * Builds the CurseForge API requests and decodes their answers, without sending anything itself.
 * Each request goes through one of two helpers, a GET with query fields or a POST with a list of
 * ids, and both attach the API key. Answers wrap their content in a "data" member, so the parse
 * functions share one decoder that reads this member and sorts out which error to report when it
 * fails.
 */
#include "pack/curseforge/api.hpp"

#include "platform/http/body.hpp"
#include "platform/http/form.hpp"
#include "platform/json/json.hpp"

namespace tarnavel::pack::curseforge {
namespace {

namespace json = platform::json;
using platform::http::Request;

// These are kept as text because they are only sent as query values.
constexpr std::string_view kGameId = "432";
constexpr std::string_view kModpackClass = "4471";
constexpr std::string_view kSortByPopularity = "2";

// Both request helpers end here, so a new request built through them carries the key without
// further work.
Request with_key(Request request, const Api& api) {
  request.headers.set("x-api-key", api.key);
  return request;
}

// `path` is appended directly to the base and so has to start with a slash; an empty `query` adds
// no fields.
Request get(const Api& api, std::string path, const platform::http::FormFields& query = {}) {
  return with_key(Request::get(platform::http::with_query(api.base + path, query)), api);
}

// Sends the ids as one JSON array under `key`: ids 11 and 12 with "fileIds" give
// {"fileIds":[11,12]}. An empty list is sent as an empty array.
Request post_ids(const Api& api, std::string path, std::string_view key, const std::vector<std::uint64_t>& ids) {
  json::Array list;
  list.reserve(ids.size());
  for (auto id : ids) list.emplace_back(id);
  json::Value body = json::Object{};
  body[key] = json::Value(std::move(list));
  return with_key(Request::post(api.base + path, platform::http::Body::json(json::write(body))), api);
}

// Project 7 and file 42 give "/mods/7/files/42".
std::string file_path(std::uint64_t project_id, std::uint64_t file_id) {
  return "/mods/" + std::to_string(project_id) + "/files/" + std::to_string(file_id);
}

}  // namespace

// Separates "no entry" from a stored key, so the rest of the code can hold the key as a plain
// string.
platform::Result<std::string> require_curseforge_key(std::optional<std::string> stored) {
  if (!stored) return platform::fail(std::string(kMissingKey));
  return std::move(*stored);
}

// Restricts the search to one game and one class, with the highest sort value first.
Request search_request(const Api& api, std::string_view query, std::uint32_t page_size) {
  return get(api, "/mods/search",
             {{"gameId", std::string(kGameId)},
              {"classId", std::string(kModpackClass)},
              {"searchFilter", std::string(query)},
              {"pageSize", std::to_string(page_size)},
              {"sortField", std::string(kSortByPopularity)},
              {"sortOrder", "desc"}});
}

Request files_request(const Api& api, std::string_view project_id, const std::optional<std::string>& game_version) {
  // One request asks for 50 files and no further page is fetched from here, so older files of a
  // long listing may not appear.
  platform::http::FormFields query{{"pageSize", "50"}};
  // The filter is left out altogether when absent, rather than sent empty.
  if (game_version) query.emplace_back("gameVersion", *game_version);
  return get(api, "/mods/" + std::string(project_id) + "/files", query);
}

// Looks up many files in one request, by file id alone, without their projects.
Request file_lookup_request(const Api& api, const std::vector<std::uint64_t>& file_ids) {
  return post_ids(api, "/mods/files", "fileIds", file_ids);
}

Request mod_lookup_request(const Api& api, const std::vector<std::uint64_t>& mod_ids) {
  return post_ids(api, "/mods", "modIds", mod_ids);
}

Request download_url_request(const Api& api, std::uint64_t project_id, std::uint64_t file_id) {
  return get(api, file_path(project_id, file_id) + "/download-url");
}

Request file_request(const Api& api, std::uint64_t project_id, std::uint64_t file_id) {
  return get(api, file_path(project_id, file_id));
}

// Like files_request, but with a numeric project id and a game version that is always sent.
Request server_listing_request(const Api& api, std::uint64_t project_id, std::string_view game_version) {
  return get(api, "/mods/" + std::to_string(project_id) + "/files",
             {{"gameVersion", std::string(game_version)}, {"pageSize", "50"}});
}

// Success may still hold an empty optional, which leaves the caller to decide what absent data
// means; decode_data and read_data treat it differently.
template <class T>
platform::Result<std::optional<T>> decode_data_member(std::string_view body) {
  auto decoded = json::decode_member<T>(body, "data");
  if (decoded) return decoded;
  // A fault of the text fails as the body. A record fault stands unless the
  // text after it is broken: the rest is checked as the decoder skips the
  // members it does not read (structure, strings and numbers; no nesting
  // limit, escapes not decoded), so only what the records read is judged
  // strictly, and a body that decodes also passes this check.
  if (json::is_malformed(decoded.error()))
    return platform::fail(platform::Error("error decoding response body", std::move(decoded).error()));
  if (auto text = json::check_skippable(body); !text)
    return platform::fail(platform::Error("error decoding response body", std::move(text).error()));
  // The text is sound, so the fault lies in a record and its own error says more than the general
  // message.
  return std::unexpected(std::move(decoded).error());
}

// Gives the member as a plain JSON value, for callers that inspect it themselves instead of
// decoding a record.
platform::Result<std::optional<json::Value>> read_data(std::string_view body) {
  return decode_data_member<json::Value>(body);
}

// Requires a value where decode_data_member allows none.
template <class T>
platform::Result<T> decode_data(std::string_view body) {
  auto data = TRY(decode_data_member<T>(body));
  if (data) return std::move(*data);
  // With no data, a default JSON value is decoded as T, so the type's own decoder decides whether
  // that is an error and words it.
  return json::decode_value<T>(json::Value());
}

// The templates are defined in this source file, so other sources can link only against the types
// instantiated here. Decoding a new type from elsewhere needs its own line for each template used.
template platform::Result<std::optional<std::vector<CfHit>>> decode_data_member(std::string_view);
template platform::Result<std::optional<std::vector<CfVer>>> decode_data_member(std::string_view);
template platform::Result<std::optional<std::vector<CfFileInfo>>> decode_data_member(std::string_view);
template platform::Result<std::optional<CfFileInfo>> decode_data_member(std::string_view);
template platform::Result<std::vector<CfHit>> decode_data(std::string_view);
template platform::Result<std::vector<CfVer>> decode_data(std::string_view);
template platform::Result<std::vector<CfFileInfo>> decode_data(std::string_view);
template platform::Result<CfFileInfo> decode_data(std::string_view);

// The parse functions fix the record type for each kind of answer, so callers need not name the
// template.
platform::Result<std::vector<CfHit>> parse_search(std::string_view body) {
  return decode_data<std::vector<CfHit>>(body);
}
platform::Result<std::vector<CfVer>> parse_files(std::string_view body) {
  return decode_data<std::vector<CfVer>>(body);
}
platform::Result<std::vector<CfFileInfo>> parse_file_infos(std::string_view body) {
  return decode_data<std::vector<CfFileInfo>>(body);
}
platform::Result<CfFileInfo> parse_file_info(std::string_view body) { return decode_data<CfFileInfo>(body); }

}  // namespace tarnavel::pack::curseforge
