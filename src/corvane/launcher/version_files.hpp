// Turning the requested version text into the version's document: the
// version manifest (fetched with a cache-busting query), the aliases for the
// newest release and snapshot, and the version's own JSON document.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "corvane/error/core_error.hpp"
#include "corvane/game/version.hpp"
#include "corvane/game/version_manifest.hpp"
#include "corvane/net/http.hpp"
#include "platform/http/client.hpp"
#include "platform/runtime/runtime.hpp"
#include "platform/runtime/timer.hpp"

namespace corvane::launcher {

// "r", "lr", "latest_release" give the newest release; "s", "ls",
// "latest_snapshot" the newest snapshot; any other text is returned as is.
std::string resolve_version_alias(std::string_view requested, const game::LatestVersions& latest);

// "{manifest}?_t={millis}".
std::string manifest_request_url(std::string_view manifest_url, std::uint64_t now_millis);

// Milliseconds since 1970 by the system clock; 0 for a clock set earlier.
std::uint64_t unix_millis_now();

struct VersionSource {
  // The manifest's address without query (the endpoints' version_manifest).
  std::string manifest_url;
  // Pauses between attempts; the real sleep when empty.
  platform::runtime::SleepFn sleep = {};
};

// Fetches the manifest, resolves `requested`, fetches and decodes the
// version document. Request and decoding failures are InvalidData, a missing
// version VersionNotFound; a document whose id is not a plain folder name is
// InvalidData too, since later steps place files under versions/<id>/.
platform::runtime::Task<error::CoreResult<game::MinecraftVersionJson>> fetch_version_document(
    platform::http::Client client, std::string requested, VersionSource source);

}  // namespace corvane::launcher
