// Opening a pack: an archive on disk read into its descriptor, CurseForge
// references resolved with the stored key.
#pragma once

#include "app/args/pack_descriptor.hpp"
#include "app/credentials_thread.hpp"
#include "app/endpoints.hpp"
#include "platform/error/error.hpp"
#include "platform/runtime/runtime.hpp"

#include <string>
#include <string_view>

namespace tarnavel::pack::install {

platform::runtime::Task<platform::Result<app::args::PackDescriptor>> pack_open(tarnavel::app::Endpoints endpoints,
                                                                               app::Credentials credentials,
                                                                               std::string path);

// Characters outside ASCII letters, digits and "-._" become "-", one per
// Unicode scalar value.
std::string sanitize_path_part(std::string_view text);

struct RemotePack {
  std::string source;  // "modrinth" names the bare server pack's catalogue
  std::string project_id;
  std::string file_ref;  // "cf:PROJECT:FILE" or a download URL
  std::string file_name;
  bool is_server_pack = false;
};

// Downloads the catalogue file into packs/_cache (kept and reused) and
// opens it; a server pack without an index answers a bare descriptor.
platform::runtime::Task<platform::Result<app::args::PackDescriptor>> pack_open_remote(
    tarnavel::app::Endpoints endpoints, app::Credentials credentials, RemotePack remote);

}  // namespace tarnavel::pack::install
