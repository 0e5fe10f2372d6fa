/*
 * Turns the text of a Maven metadata document into build names and picks one. The functions share
 * no state; a caller tests the document, extracts its versions, keeps those with the wanted prefix
 * and then selects. Document order is kept up to the selection, which prefers the end of the list,
 * so sorting in between would change the choice.
 */
#include "corvane/loader/neoforge_builds.hpp"

#include <algorithm>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "platform/text/case.hpp"
#include "platform/text/whitespace.hpp"

namespace corvane::loader {

using error::LoaderError;

std::vector<std::string> maven_metadata_versions(std::string_view document) {
  constexpr std::string_view open = "<version>";
  constexpr std::string_view close = "</version>";
  std::vector<std::string> out;
  std::size_t at = 0;
  for (;;) {
    std::size_t start = document.find(open, at);
    if (start == std::string_view::npos) break;
    start += open.size();
    std::size_t end = document.find(close, start);
    if (end == std::string_view::npos) break;
    out.push_back(std::string(platform::text::trim(document.substr(start, end - start))));
    // Continuing after the closing tag means each pass moves forward, so the loop ends.
    at = end + close.size();
  }
  return out;
}

bool is_maven_metadata(std::string_view document) {
  const std::string lower = platform::text::ascii_lower(document);
  if (lower.find("<html") != std::string::npos) return false;
  // "<version" also matches "<versions>" and "<versioning>", so a document can pass here and still
  // yield no builds.
  return document.find("<metadata") != std::string_view::npos || document.find("<version") != std::string_view::npos;
}

std::string neoforge_version_prefix(std::string_view game_version) {
  std::vector<std::string_view> parts;
  std::size_t at = 0;
  for (;;) {
    std::size_t dot = game_version.find('.', at);
    // At least one part is stored, even for empty text, so parts[0] below exists.
    parts.push_back(game_version.substr(at, dot == std::string_view::npos ? std::string_view::npos : dot - at));
    if (dot == std::string_view::npos) break;
    at = dot + 1;
  }
  std::string_view major = parts[0];
  std::string_view minor = parts.size() > 1 ? parts[1] : "0";
  std::string_view patch = parts.size() > 2 ? parts[2] : "0";
  // The closing dot matters: "21.1." does not match "21.10.5", which "21.1" would.
  if (major == "1") return fmt::format("{}.{}.", minor, patch);
  return fmt::format("{}.{}.", major, minor);
}

std::vector<std::string> filter_versions_by_prefix(std::vector<std::string> versions, std::string_view prefix) {
  std::erase_if(versions, [&](const std::string& v) { return !v.starts_with(prefix); });
  return versions;
}

std::expected<std::string, LoaderError> select_neoforge_version(const std::string& requested,
                                                                const std::vector<std::string>& versions) {
  if (requested == "recommended") {
    // Searched from the end: of "21.1.1" and "21.1.2-beta", the first is returned.
    for (auto it = versions.rbegin(); it != versions.rend(); ++it)
      if (it->find("beta") == std::string::npos) return *it;
    return versions.back();
  }
  if (requested == "latest") return versions.back();
  if (std::find(versions.begin(), versions.end(), requested) != versions.end()) return requested;
  return std::unexpected(LoaderError{LoaderError::VersionNotFound{
      fmt::format("NeoForge build {} not found. Available: {}", requested, fmt::join(versions, ", "))}});
}

}  // namespace corvane::loader
