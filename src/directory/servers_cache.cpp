/*
 * Reads and writes the cached server listing as a file next to the settings file. Loading passes
 * the text through a UTF-8 check, the parser and an address migration, and saves the result back
 * if the migration altered something; saving replaces the whole file.
 */
#include "directory/servers_cache.hpp"

#include "platform/fs/atomic_file.hpp"
#include "app/settings_file.hpp"
#include "platform/text/utf8.hpp"

#include <system_error>

namespace tarnavel::directory {

namespace fs = std::filesystem;

namespace {
constexpr const char* kNoSettingsDir = "cannot locate settings dir";
}

std::optional<fs::path> servers_cache_path() {
  auto settings = app::settings_file_path();
  if (!settings) return std::nullopt;
  return settings->parent_path() / "servers_cache.json";
}

platform::Result<std::vector<app::ServerListing>> load_servers_cache(const tarnavel::app::Endpoints& endpoints) {
  auto path = servers_cache_path();
  if (!path) return platform::fail(kNoSettingsDir);
  std::error_code ec;
  auto status = fs::status(*path, ec);
  if (ec || status.type() == fs::file_type::not_found) return std::vector<app::ServerListing>{};
  auto text = TRY(platform::fs::read_whole_file(*path));
  if (!platform::text::is_valid_utf8(text)) return platform::fail("stream did not contain valid UTF-8");
  auto listings = TRY(app::parse_server_listings(text));
  bool changed = false;
  for (auto& l : listings) {
    // The compound assignment evaluates its right side even when changed is already true, so later
    // addresses are migrated too; a short-circuiting or would skip them after the first hit.
    changed |= app::migrate_legacy_address(l.manifest_url, endpoints);
    if (l.source_directory) changed |= app::migrate_legacy_address(*l.source_directory, endpoints);
    if (l.banner_url) changed |= app::migrate_legacy_address(*l.banner_url, endpoints);
  }
  // The list being returned is already migrated in memory, so a failed save does not affect the
  // caller and the next load migrates again.
  if (changed) (void)save_servers_cache(listings);
  return listings;
}

platform::Result<void> save_servers_cache(const std::vector<app::ServerListing>& listings) {
  auto path = servers_cache_path();
  if (!path) return platform::fail(kNoSettingsDir);
  return platform::fs::write_file_atomic(*path, app::server_listings_pretty_json(listings));
}

}  // namespace tarnavel::directory
