// Choosing a NeoForge build from the Maven metadata of its two artifacts.
#pragma once

#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "corvane/error/core_error.hpp"

namespace corvane::loader {

// The texts of the "<version>" elements of a Maven metadata document, in
// document order, trimmed. A plain text search, not an XML parse: only the
// exact opening tag counts, and an unclosed element ends the list.
std::vector<std::string> maven_metadata_versions(std::string_view document);

// Whether a 200 answer is a Maven metadata document at all (an HTML page
// in its place is not): it names a metadata or version element and is no
// HTML page.
bool is_maven_metadata(std::string_view document);

// The build prefix of the current artifact for a game version: 1.21.1 gives
// "21.1.", 1.21 "21.0.", 26.1 "26.1.".
std::string neoforge_version_prefix(std::string_view game_version);

std::vector<std::string> filter_versions_by_prefix(std::vector<std::string> versions, std::string_view prefix);

// "recommended": the last build without "beta" (the last build when all
// are); "latest": the last build; anything else exactly. `versions` is not
// empty.
std::expected<std::string, error::LoaderError> select_neoforge_version(const std::string& requested,
                                                                       const std::vector<std::string>& versions);

}  // namespace corvane::loader
