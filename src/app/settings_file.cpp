/*
 * Loads and saves the settings file and moves retired server addresses to their successors. A load
 * falls back to defaults when there is no file; otherwise it reads, checks and decodes the text,
 * then rewrites outdated URLs and saves the result if any changed. The endpoints passed in supply
 * both the defaults and the table of retired addresses.
 */
#include "app/settings_file.hpp"

#include "platform/fs/atomic_file.hpp"
#include "app/folders.hpp"
#include "platform/text/case.hpp"
#include "platform/text/utf8.hpp"
#include "platform/text/whitespace.hpp"

#include <system_error>

namespace tarnavel::app {

namespace fs = std::filesystem;

namespace {

constexpr const char* kNoSettingsDir = "cannot locate settings dir";

// Tries every URL of the record; true when at least one changed.
bool migrate_settings(Settings& s, const tarnavel::app::Endpoints& e) {
  // The results are joined with |= rather than ||, which would skip the remaining URLs after the
  // first change.
  bool changed = migrate_legacy_address(s.directory_url, e);
  for (std::string& url : s.extra_directory_urls) changed |= migrate_legacy_address(url, e);
  for (ServerListing& server : s.manual_servers) {
    changed |= migrate_legacy_address(server.manifest_url, e);
    if (server.source_directory) changed |= migrate_legacy_address(*server.source_directory, e);
    if (server.banner_url) changed |= migrate_legacy_address(*server.banner_url, e);
  }
  return changed;
}

}  // namespace

std::optional<fs::path> settings_file_path() {
  auto dirs = project_dirs();
  if (!dirs) return std::nullopt;
  return dirs->config / "settings.json";
}

Settings default_settings(const tarnavel::app::Endpoints& e) {
  Settings s;
  s.directory_url = e.maker.primary_directory;
  auto data = app_data_dir();
  // Without a data folder the game goes to a path relative to the working directory.
  s.game_dir = data ? (*data / "game").string() : std::string("./game");
  s.memory_min_mb = 1024;
  s.memory_max_mb = 4096;
  s.width = 1280;
  s.height = 720;
  s.extra_directory_urls = e.maker.mirror_directory_urls();
  return s;
}

platform::Result<Settings> load_settings_file(const tarnavel::app::Endpoints& e) {
  auto path = settings_file_path();
  if (!path) return platform::fail(kNoSettingsDir);
  std::error_code ec;
  auto status = fs::status(*path, ec);
  // The defaults are only returned here, not written; the file first appears with a save.
  if (ec || status.type() == fs::file_type::not_found) return default_settings(e);
  auto text = TRY(platform::fs::read_whole_file(*path));
  if (!platform::text::is_valid_utf8(text)) return platform::fail("stream did not contain valid UTF-8");
  Settings s = TRY(deserialize_settings(text));
  // A failed save is ignored on purpose: the caller still gets the migrated settings, and the next
  // load finds the old addresses in the file and migrates them again.
  if (migrate_settings(s, e)) (void)save_settings_file(s);
  return s;
}

platform::Result<void> save_settings_file(const Settings& settings) {
  auto path = settings_file_path();
  if (!path) return platform::fail(kNoSettingsDir);
  std::string text = serialize_settings_pretty(settings);
  // Checked before anything is written, so a bad path leaves the existing file as it was.
  if (!platform::text::is_valid_utf8(settings.game_dir) ||
      (settings.java_path && !platform::text::is_valid_utf8(*settings.java_path)))
    return platform::fail("path contains invalid UTF-8 characters");
  return platform::fs::write_file_atomic(*path, text);
}

bool migrate_legacy_address(std::string& url, const tarnavel::app::Endpoints& e) {
  std::string_view work = platform::text::trim(url);
  while (!work.empty() && work.back() == '/') work.remove_suffix(1);
  for (const auto& row : e.maker.retired_addresses) {
    for (std::string_view scheme : {"http://", "https://"}) {
      std::string prefix = std::string(scheme) + row.retired;
      if (!platform::text::istarts_with_ascii(work, prefix)) continue;
      std::string_view rest = work.substr(prefix.size());
      if (!rest.empty() && rest.front() != '/') continue;
      // `rest` still points into `url`, so the new string is built completely before the
      // assignment replaces the old text.
      url = "https://" + row.successor + std::string(rest);
      return true;
    }
  }
  return false;
}

}  // namespace tarnavel::app
