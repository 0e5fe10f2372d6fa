// Reading a server's manifest from its file host, anonymously or with the
// account's token, answered as the normalised manifest record.
#pragma once

#include <string>

#include "host/request_frame.hpp"
#include "platform/error/error.hpp"
#include "platform/runtime/runtime.hpp"
#include "sync/manifest.hpp"

namespace tarnavel::host {

// GET of the manifest URL with no credentials; a failed status gives
// "manifest fetch failed: <status>".
platform::runtime::Task<platform::Result<sync::ServerManifest>> fetch_manifest(HostContext context,
                                                                               std::string manifest_url);

// The guard, then GET with the bearer token; a failed status gives
// "manifest fetch with auth failed: <status>".
platform::runtime::Task<platform::Result<sync::ServerManifest>> fetch_manifest_with_auth(HostContext context,
                                                                                         std::string manifest_url,
                                                                                         std::string token);

}  // namespace tarnavel::host
