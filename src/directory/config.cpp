/*
 * Turns the settings into the list of directory URLs that commands may use, and sorts failures by
 * searching their message text. Each URL goes through normalize_directory_url before it is stored
 * or compared, so spellings that differ only in outer blanks or trailing slashes count as one. The
 * resolver rebuilds the list for each lookup.
 */
#include "directory/config.hpp"

#include "app/settings_file.hpp"
#include "platform/text/whitespace.hpp"

#include <algorithm>
#include <cstdio>
#include <fmt/format.h>

namespace tarnavel::directory {

std::string normalize_directory_url(std::string_view url) {
  // Trimming comes first so that slashes followed by blanks are reached: " d// " becomes "d".
  // Input of slashes alone ends up empty, which push_unique_url then refuses.
  std::string_view s = platform::text::trim(url);
  while (!s.empty() && s.back() == '/') s.remove_suffix(1);
  return std::string(s);
}

void push_unique_url(std::vector<std::string>& list, std::string_view url) {
  std::string u = normalize_directory_url(url);
  if (u.empty() || std::find(list.begin(), list.end(), u) != list.end()) return;
  list.push_back(std::move(u));
}

std::vector<std::string> configured_directory_urls(std::string_view hint, const tarnavel::app::Endpoints& endpoints) {
  auto loaded = app::load_settings_file(endpoints);
  app::Settings settings = loaded ? std::move(*loaded) : app::default_settings(endpoints);
  std::vector<std::string> list;
  push_unique_url(list, settings.directory_url);
  for (const auto& url : settings.extra_directory_urls) push_unique_url(list, url);
  std::string h = normalize_directory_url(hint);
  if (!h.empty() && std::find(list.begin(), list.end(), h) == list.end())
    fmt::print(stderr, "ignoring unconfigured directory hint: {}\n", h);
  return list;
}

platform::Result<std::string> resolve_configured_directory(std::string_view url,
                                                           const tarnavel::app::Endpoints& endpoints) {
  std::string u = normalize_directory_url(url);
  // The empty hint normalises to nothing, so this lookup prints no notice about an unconfigured
  // directory.
  for (auto& entry : configured_directory_urls("", endpoints))
    if (entry == u) return entry;
  return platform::fail(fmt::format("{}: not a configured directory", u));
}

bool is_unauthorized(const platform::Error& error) { return error.message().find(": 401") != std::string::npos; }

bool is_not_found(const platform::Error& error) {
  const std::string& m = error.message();
  return m.find(": 404") != std::string::npos || platform::text::trim(m) == "Not found" ||
         m.find(R"("error":"Not found")") != std::string::npos;
}

}  // namespace tarnavel::directory
