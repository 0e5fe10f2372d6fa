// Putting an opened pack on a server's file host: from the pack's official
// server pack, or from the pack's own files with every mod judged by the
// server scan. Files go up one at a time through the host's deploy upload.
#pragma once

#include "app/args/pack_descriptor.hpp"
#include "app/progress.hpp"
#include "platform/error/error.hpp"
#include "platform/http/client.hpp"
#include "platform/runtime/runtime.hpp"

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace tarnavel::pack::install {

struct DeployReport {
  std::uint64_t uploaded = 0;
  std::uint64_t skipped = 0;
  std::uint64_t mods_both = 0;
  std::uint64_t mods_server = 0;  // no scan verdict gives a mod the side "server"
  std::uint64_t mods_client_only = 0;
  std::uint64_t configs = 0;
  std::vector<std::string> warnings;

  friend bool operator==(const DeployReport&, const DeployReport&) = default;
};

// {"uploaded":..,"skipped":..,"modsBoth":..,"modsServer":..,"modsClientOnly":..,"configs":..,"warnings":[..]}
std::string deploy_report_json(const DeployReport& report);
platform::json::Value deploy_report_shape();

// The caller has run the registered-host guard on `manifest_url`. Every
// download and upload goes through `client`. The pack's work folder under
// `data` keeps what was fetched; "serverpack" and "_ovr" are emptied before
// they are extracted into, so only this pack's files of this run go up.
platform::runtime::Task<platform::Result<DeployReport>> deploy_server_pack(
    platform::http::Client client, std::string manifest_url, std::string access_token, std::filesystem::path data,
    app::args::PackDescriptor pack, app::ProgressSink sink, bool include_unknown);

}  // namespace tarnavel::pack::install
