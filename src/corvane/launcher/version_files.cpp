/*
 * Turns a requested version text into a checked version document through two downloads in a row.
 * The manifest supplies the alias targets and the document's address, and the document is then
 * fetched from there. Each failed step ends fetch_version_document early with a CoreError, so a
 * caller gets either one error or a document whose id passed the folder-name check.
 */
#include "corvane/launcher/version_files.hpp"

#include <fmt/format.h>

#include <chrono>

#include "corvane/launcher/remote_path.hpp"

namespace corvane::launcher {

using error::CoreError;
using error::CoreResult;

std::string resolve_version_alias(std::string_view requested, const game::LatestVersions& latest) {
  if (requested == "r" || requested == "lr" || requested == "latest_release") return latest.release;
  if (requested == "s" || requested == "ls" || requested == "latest_snapshot") return latest.snapshot;
  return std::string(requested);
}

std::string manifest_request_url(std::string_view manifest_url, std::uint64_t now_millis) {
  return fmt::format("{}?_t={}", manifest_url, now_millis);
}

std::uint64_t unix_millis_now() {
  auto since = std::chrono::system_clock::now().time_since_epoch();
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(since).count();
  return ms < 0 ? 0 : static_cast<std::uint64_t>(ms);
}

platform::runtime::Task<CoreResult<game::MinecraftVersionJson>> fetch_version_document(platform::http::Client client,
                                                                                       std::string requested,
                                                                                       VersionSource source) {
  auto url = manifest_request_url(source.manifest_url, unix_millis_now());
  auto manifest = co_await net::get_json_with_retry<game::MojangVersionManifest>(
      client, url, [](std::string_view t) { return game::parse_mojang_version_manifest(t); }, source.sleep);
  if (!manifest) co_return error::core_fail(net::invalid_document(std::move(manifest).error()));

  auto id = resolve_version_alias(requested, manifest->latest);
  // The alias is resolved against the manifest just fetched: with a latest release of 1.21, "lr"
  // looks up the entry 1.21.
  const auto* entry = manifest->find(id);
  if (entry == nullptr) co_return error::core_fail(CoreError::VersionNotFound{std::move(id)});

  auto doc = co_await net::get_json_with_retry<game::MinecraftVersionJson>(
      client, entry->url, [](std::string_view t) { return game::parse_minecraft_version_json(t); }, source.sleep);
  if (!doc) co_return error::core_fail(net::invalid_document(std::move(doc).error()));
  // The id checked is the one inside the document, not the one asked for: the two come from
  // different downloads, and nothing above makes them agree.
  if (!is_safe_path_segment(doc->id))
    co_return error::core_fail(
        CoreError::InvalidData{fmt::format("GET {}: version id '{}' is not a plain folder name", entry->url, doc->id)});
  co_return std::move(*doc);
}

}  // namespace corvane::launcher
