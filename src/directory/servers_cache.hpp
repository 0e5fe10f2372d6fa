// servers_cache.json beside settings.json: the last merged server listing,
// shown when no directory answers and read by the file-host checks.
#pragma once

#include "app/endpoints.hpp"
#include "app/server_listing.hpp"
#include "platform/error/error.hpp"

#include <filesystem>
#include <optional>
#include <vector>

namespace tarnavel::directory {

// <config folder>/servers_cache.json, or nothing without per-user folders.
std::optional<std::filesystem::path> servers_cache_path();

// The cached listing: empty when there is no file (none is created). Retired
// directory addresses are brought up to date and the file is saved back when
// any changed (a failure of that save is ignored). A file that fails to read
// or decode is reported and left untouched.
platform::Result<std::vector<app::ServerListing>> load_servers_cache(
    const tarnavel::app::Endpoints& endpoints = tarnavel::app::production_endpoints());

// Replaces the file with the listing in its pretty form ("[]" when empty).
// The bytes go to a temporary file in the same folder that is renamed into
// place, so an interrupted or overlapping save leaves the old file whole.
platform::Result<void> save_servers_cache(const std::vector<app::ServerListing>& listings);

}  // namespace tarnavel::directory
