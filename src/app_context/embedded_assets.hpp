// The page's files, built into the executable: Brotli streams keyed by their
// path in the front-end build output ("/index.html", "/assets/...").
// Generated at build time from the front-end build.
#pragma once

#include "platform/shell/asset_server.hpp"

#include <map>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tarnavel::app_context {

std::span<const platform::shell::EmbeddedAsset> embedded_assets();

// Key of the module script the page loads.
std::string_view bundle_key();

// "'sha256-<Base64 of the SHA-256 of the bundle>'", a policy script source.
std::string_view bundle_script_hash();

// Per page key: the script sources of its inline scripts (empty for a page
// without any).
const std::map<std::string, std::vector<std::string>>& page_script_hashes();

}  // namespace tarnavel::app_context
