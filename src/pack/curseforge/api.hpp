// The CurseForge API (version 1) requests of the catalogue and pack
// commands, and the reading of their answers. Every request carries the
// user's key in "x-api-key" and no other header of ours; sending is the
// caller's.
#pragma once

#include "pack/curseforge/records.hpp"
#include "platform/error/error.hpp"
#include "platform/http/message.hpp"
#include "platform/json/value.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarnavel::pack::curseforge {

inline constexpr std::string_view kMissingKey = "CurseForge API key missing \xE2\x80\x94 add it in Settings";

// The key as the credential store gave it, or the missing-key error.
platform::Result<std::string> require_curseforge_key(std::optional<std::string> stored);

struct Api {
  std::string base;  // no trailing slash
  std::string key;
};

// GET /mods/search: modpacks of the game, by popularity, one page.
platform::http::Request search_request(const Api& api, std::string_view query, std::uint32_t page_size);
// GET /mods/{project}/files?pageSize=50[&gameVersion=V]; the project id goes
// in as given.
platform::http::Request files_request(const Api& api, std::string_view project_id,
                                      const std::optional<std::string>& game_version);
// POST /mods/files {"fileIds":[...]}
platform::http::Request file_lookup_request(const Api& api, const std::vector<std::uint64_t>& file_ids);
// POST /mods {"modIds":[...]}
platform::http::Request mod_lookup_request(const Api& api, const std::vector<std::uint64_t>& mod_ids);
// GET /mods/{project}/files/{file}/download-url
platform::http::Request download_url_request(const Api& api, std::uint64_t project_id, std::uint64_t file_id);
// GET /mods/{project}/files/{file}
platform::http::Request file_request(const Api& api, std::uint64_t project_id, std::uint64_t file_id);
// GET /mods/{project}/files?gameVersion=V&pageSize=50
platform::http::Request server_listing_request(const Api& api, std::uint64_t project_id, std::string_view game_version);

// The member "data" of the body's top-level object, decoded as T straight
// from the text (a repeated "data", or a repeated key of a record, fails
// with "duplicate field `key`"); none when the body is no object or has no
// "data". A body that is no JSON fails with "error decoding response body"
// and the decoder's message; a record that breaks its rules with the
// decoder's message alone. Only the members the records read are judged
// strictly: the others are checked as skipped (no nesting limit, escapes
// not decoded). Messages carry the line and column.
template <class T>
platform::Result<std::optional<T>> decode_data_member(std::string_view body);

// "data" as a generic value.
platform::Result<std::optional<platform::json::Value>> read_data(std::string_view body);

template <class T>
platform::Result<T> decode_data(std::string_view body);

platform::Result<std::vector<CfHit>> parse_search(std::string_view body);
platform::Result<std::vector<CfVer>> parse_files(std::string_view body);
platform::Result<std::vector<CfFileInfo>> parse_file_infos(std::string_view body);
platform::Result<CfFileInfo> parse_file_info(std::string_view body);

}  // namespace tarnavel::pack::curseforge
