// The configured directories every directory command talks to, and the two
// tests that sort a directory call's failure.
#pragma once

#include "app/endpoints.hpp"
#include "platform/error/error.hpp"

#include <string>
#include <string_view>
#include <vector>

namespace tarnavel::directory {

// A directory URL in normal form: white space trimmed, every trailing '/'
// removed.
std::string normalize_directory_url(std::string_view url);

// Appends the normalised URL unless it is empty or already listed.
void push_unique_url(std::vector<std::string>& list, std::string_view url);

// The primary directory of the settings, then the extra ones, normalised and
// without duplicates. The settings are read on every call; when they cannot
// be loaded the defaults are used. A hint from the front end never adds a
// directory: an unconfigured one is reported on stderr and ignored.
std::vector<std::string> configured_directory_urls(
    std::string_view hint, const tarnavel::app::Endpoints& endpoints = tarnavel::app::production_endpoints());

// The configured directory equal to the normalised URL, or
// "{}: not a configured directory".
platform::Result<std::string> resolve_configured_directory(
    std::string_view url, const tarnavel::app::Endpoints& endpoints = tarnavel::app::production_endpoints());

// Both look only at the error's own message, never at its causes.
// Unauthorized: the message holds ": 401".
bool is_unauthorized(const platform::Error& error);
// Not found: ": 404", a message that trims to "Not found", or the JSON member
// "error":"Not found".
bool is_not_found(const platform::Error& error);

}  // namespace tarnavel::directory
