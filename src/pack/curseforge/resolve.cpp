/*
 * Turns project and file numbers into download URLs by asking the CurseForge API. Resolving a pack
 * parses every reference first, looks up all files in one request and their projects in a second,
 * then joins the two answers in the order of the pending files. The server pack search builds on
 * the single-file URL request and tries a direct link before a listing. Failures fall into two
 * groups: some end the whole call, others only cost one file, a folder choice or one candidate.
 */
#include "pack/curseforge/resolve.hpp"

#include "pack/curseforge/manifest.hpp"
#include "platform/http/reason_phrase.hpp"
#include "platform/json/json.hpp"

#include <charconv>
#include <unordered_map>

namespace tarnavel::pack::curseforge {
namespace {

using platform::http::Response;
using platform::runtime::Task;

// The whole text must be a decimal number that fits 64 bits. One leading plus is dropped because
// from_chars does not take it: "+7" gives 7, while "+", "++7", "-7" and "12x" give none.
std::optional<std::uint64_t> parse_u64(std::string_view s) {
  if (s.starts_with('+')) s.remove_prefix(1);
  if (s.empty()) return std::nullopt;
  std::uint64_t v = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
  return v;
}

// Falls back to "mods" for a project that is not in the map, which covers every file when the
// project lookup was refused.
std::string_view folder_of(const CfClassIds& classes, std::uint64_t mod_id) {
  auto it = classes.find(mod_id);
  if (it == classes.end()) return "mods";
  if (it->second == 6552) return "shaderpacks";
  if (it->second == 12) return "resourcepacks";
  return "mods";
}

// Client and request are taken by value, so they live in the coroutine's frame while it is
// suspended. An HTTP error status still arrives as a Response, so callers have to check ok()
// themselves.
Task<platform::Result<Response>> send(platform::http::Client client, platform::http::Request request) {
  auto sending = client.send(std::move(request));
  auto sent = co_await std::move(sending);
  co_return sent;
}

platform::Error status_error(std::string_view what, int status) {
  return platform::Error(std::string(what) + " failed: " + platform::http::status_text(status));
}

}  // namespace

std::optional<std::pair<std::uint64_t, std::uint64_t>> parse_file_ref(std::string_view path) {
  auto dot = path.find('.');
  if (dot == std::string_view::npos) return std::nullopt;
  std::string_view rest = path.substr(dot + 1);
  auto project = parse_u64(path.substr(0, dot));
  // Only the text up to a second dot counts: "12.34.jar" gives project 12 and file 34.
  auto file = parse_u64(rest.substr(0, rest.find('.')));
  if (!project || !file || *project == 0 || *file == 0) return std::nullopt;
  return std::pair{*project, *file};
}

Task<platform::Result<Resolved>> resolve_curseforge_files(platform::http::Client client, Api api,
                                                          std::vector<app::args::PackFile> pending) {
  // refs[i] belongs to pending[i]; the joining loop at the end relies on the two staying in step.
  std::vector<std::pair<std::uint64_t, std::uint64_t>> refs;
  std::vector<std::uint64_t> file_ids;
  for (const auto& f : pending) {
    auto ref = parse_file_ref(f.path);
    // One malformed reference ends the call before any request is sent.
    if (!ref) co_return platform::fail("unresolved pack file ref: " + f.path);
    refs.push_back(*ref);
    file_ids.push_back(ref->second);
  }

  auto files_sending = send(client, file_lookup_request(api, file_ids));
  CO_TRY(files_answer, co_await std::move(files_sending));
  if (!files_answer.ok()) co_return std::unexpected(status_error("curseforge file lookup", files_answer.status));
  CO_TRY(files_data, decode_data_member<std::vector<CfFileInfo>>(files_answer.body));
  std::vector<CfFileInfo> infos;
  if (files_data) infos = std::move(*files_data);
  // Points into `infos`, which must not grow, shrink or move from here on. If an id is answered
  // twice, the later record wins.
  std::unordered_map<std::uint64_t, const CfFileInfo*> by_id;
  std::vector<std::uint64_t> mod_ids;
  for (const auto& info : infos) {
    by_id.insert_or_assign(info.id, &info);
    mod_ids.push_back(info.mod_id);
  }

  auto mods_sending = send(client, mod_lookup_request(api, mod_ids));
  CO_TRY(mods_answer, co_await std::move(mods_sending));
  CfClassIds classes;
  // An error status is tolerated here, since the classes only choose the folder. A transport
  // failure or an unreadable body still ends the call.
  if (mods_answer.ok()) {
    CO_TRY(mods_data, read_data(mods_answer.body));
    if (mods_data)
      if (auto* list = mods_data->if_array()) collect_cf_class_ids(std::move(*list), classes);
  }

  Resolved out;
  for (std::size_t i = 0; i < pending.size(); ++i) {
    const auto [project, file] = refs[i];
    auto it = by_id.find(file);
    // The answer may leave out files that were asked for; each of those becomes a skipped text and
    // the rest go on.
    if (it == by_id.end()) {
      out.skipped.push_back("missing metadata for file " + std::to_string(file) + " (project " +
                            std::to_string(project) + ")");
      continue;
    }
    const CfFileInfo& info = *it->second;
    if (!info.download_url) {
      out.skipped.push_back(info.file_name + " (distribution disabled by author)");
      continue;
    }
    app::args::PackFile f;
    // The folder follows the project named in the answer, not the one in the reference, which only
    // serves the message above.
    f.path = std::string(folder_of(classes, info.mod_id)) + "/" + info.file_name;
    f.urls = {*info.download_url};
    f.sha1 = cf_sha1(info.hashes);
    f.size = info.file_length;
    // Only this flag is carried over from the pending entry; path, URL, hash and size come from
    // the lookup.
    f.required = pending[i].required;
    out.files.push_back(std::move(f));
  }
  co_return out;
}

Task<platform::Result<std::string>> curseforge_download_url(platform::http::Client client, Api api,
                                                            std::uint64_t project_id, std::uint64_t file_id) {
  auto sending = send(client, download_url_request(api, project_id, file_id));
  CO_TRY(answer, co_await std::move(sending));
  if (!answer.ok()) co_return std::unexpected(status_error("download-url", answer.status));
  CO_TRY(data, read_data(answer.body));
  // "data" that is absent, null or of another kind ends up here.
  if (!data || !data->is_string()) co_return platform::fail("empty download url");
  co_return *data->if_string();
}

// Tries the server pack the file itself names, then the server packs listed for the game version,
// and gives the first URL it obtains. None means nothing was found or the API refused the file or
// listing request; transport and decoding failures of those two requests are errors.
Task<platform::Result<std::optional<std::string>>> find_server_pack_url(platform::http::Client client, Api api,
                                                                        std::uint64_t project_id, std::uint64_t file_id,
                                                                        std::string game_version) {
  using Found = std::optional<std::string>;
  auto file_sending = send(client, file_request(api, project_id, file_id));
  CO_TRY(file_answer, co_await std::move(file_sending));
  if (!file_answer.ok()) co_return Found{};
  CO_TRY(info, parse_file_info(file_answer.body));
  if (info.server_pack_file_id) {
    auto asking = curseforge_download_url(client, api, project_id, *info.server_pack_file_id);
    auto url = co_await std::move(asking);
    // A failed URL request is dropped on purpose, here and in the loop below, so that the next
    // source gets its turn.
    if (url) co_return Found{std::move(*url)};
  }
  auto listing_sending = send(client, server_listing_request(api, project_id, game_version));
  CO_TRY(listing_answer, co_await std::move(listing_sending));
  if (!listing_answer.ok()) co_return Found{};
  CO_TRY(listing, parse_file_infos(listing_answer.body));
  for (const auto& candidate : listing) {
    if (!candidate.is_server_pack) continue;
    auto asking = curseforge_download_url(client, api, project_id, candidate.id);
    auto url = co_await std::move(asking);
    if (url) co_return Found{std::move(*url)};
  }
  co_return Found{};
}

}  // namespace tarnavel::pack::curseforge
