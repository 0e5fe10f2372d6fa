// settings.json in the configuration folder: load (with the rewrite of
// retired service addresses), save, and the defaults used while there is no
// file.
#pragma once

#include "app/endpoints.hpp"
#include "app/settings.hpp"
#include "platform/error/error.hpp"

#include <filesystem>
#include <optional>
#include <string>

namespace tarnavel::app {

// <config folder>/settings.json, or nothing when the per-user folders cannot
// be found.
std::optional<std::filesystem::path> settings_file_path();

// The defaults: the primary directory, "<data folder>/game" ("./game" without
// per-user folders), 1024/4096 MB, 1280x720, the mirror directories.
Settings default_settings(const tarnavel::app::Endpoints& endpoints = tarnavel::app::production_endpoints());

// The file's record, or the defaults while there is none. Retired addresses
// are rewritten, and the file is saved back when any changed (a failure of
// that save is ignored).
platform::Result<Settings> load_settings_file(
    const tarnavel::app::Endpoints& endpoints = tarnavel::app::production_endpoints());

// Writes the record, pretty, replacing the file atomically.
platform::Result<void> save_settings_file(const Settings& settings);

// Rewrites a URL that points at a retired address of the maker's services
// ("http://" or "https://", the address, then nothing or "/...", white space
// and trailing slashes ignored) to "https://" + successor + rest. True when
// the URL changed; otherwise it is left exactly as it was.
bool migrate_legacy_address(std::string& url,
                            const tarnavel::app::Endpoints& endpoints = tarnavel::app::production_endpoints());

}  // namespace tarnavel::app
