// CurseForge file references made downloadable: a pack's pending files
// resolved in two requests (the files, then their projects' classes), the
// download URL of one file, and the official server pack of a pack file.
#pragma once

#include "app/args/pack_file.hpp"
#include "pack/curseforge/api.hpp"
#include "platform/error/error.hpp"
#include "platform/http/client.hpp"
#include "platform/runtime/runtime.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tarnavel::pack::curseforge {

struct Resolved {
  std::vector<app::args::PackFile> files;  // in manifest order
  std::vector<std::string> skipped;        // one text per file left out
};

// The reference "PROJECT.FILE" of a pending file; both numbers non-zero.
std::optional<std::pair<std::uint64_t, std::uint64_t>> parse_file_ref(std::string_view path);

platform::runtime::Task<platform::Result<Resolved>> resolve_curseforge_files(platform::http::Client client, Api api,
                                                                             std::vector<app::args::PackFile> pending);
platform::runtime::Task<platform::Result<std::string>> curseforge_download_url(platform::http::Client client, Api api,
                                                                               std::uint64_t project_id,
                                                                               std::uint64_t file_id);
platform::runtime::Task<platform::Result<std::optional<std::string>>> find_server_pack_url(
    platform::http::Client client, Api api, std::uint64_t project_id, std::uint64_t file_id, std::string game_version);

}  // namespace tarnavel::pack::curseforge
