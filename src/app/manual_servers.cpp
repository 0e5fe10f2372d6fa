/*
 * Turns a server the user typed in into a listing and keeps it in the settings' manual_servers.
 * Adding builds the listing first, so refused input returns before the settings are read. Both
 * adding and removing load the whole settings, change that one list and write everything back.
 */
#include "app/manual_servers.hpp"

#include "app/settings_file.hpp"
#include "platform/text/whitespace.hpp"
#include "platform/url/url_safety.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>

namespace tarnavel::app {

namespace text = platform::text;

// Cuts at the first colon, or at the closing bracket for a bracketed IPv6 address:
// "localhost:25565" gives "localhost", "[::1]:25565" gives "::1". Without a port the whole address
// is the host.
std::string manual_server_host(std::string_view address) {
  std::string_view host;
  if (address.starts_with('[')) {
    host = address.substr(1);
    host = host.substr(0, host.find(']'));
  } else {
    host = address.substr(0, address.find(':'));
  }
  return std::string(text::trim(host));
}

std::string derived_manifest_url(std::string_view host) {
  auto ip = platform::url::parse_ip_address(host);
  bool local = host == "localhost" || (ip && platform::url::is_local_address(*ip));
  // An IPv6 host arrives here without its brackets and needs them back, or its colons would read
  // as a port separator.
  std::string shown = ip && ip->v6 ? fmt::format("[{}]", host) : std::string(host);
  return fmt::format("{}://{}/manifest", local ? "http" : "https", shown);
}

// The clock value is passed in, so the result depends on the arguments alone. Blank optional
// fields count as absent and get defaults.
platform::Result<ServerListing> make_manual_listing(const NewManualServer& input, std::int64_t now_ms) {
  std::string_view name = text::trim(input.name);
  std::string_view address = text::trim(input.address);
  if (name.empty() || address.empty()) return platform::fail("Name and address are required.");
  std::string_view version = text::trim(input.minecraft_version);
  std::string_view manifest = input.manifest_url ? text::trim(*input.manifest_url) : std::string_view();

  ServerListing s;
  s.id = fmt::format("manual-{}", now_ms);
  s.name = std::string(name);
  s.description = fmt::format("Added manually ({})", address);
  s.minecraft_version = version.empty() ? std::string("1.20.1") : std::string(version);
  s.loader = input.loader;
  s.manifest_url = manifest.empty() ? derived_manifest_url(manual_server_host(address)) : std::string(manifest);
  s.visibility = "public";
  s.is_owner = true;
  s.is_manual = true;
  s.address = std::string(address);
  return s;
}

platform::Result<ServerListing> add_manual_server(const NewManualServer& input) {
  auto now = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch());
  ServerListing listing = TRY(make_manual_listing(input, now.count()));
  Settings settings = TRY(load_settings_file());
  settings.manual_servers.push_back(listing);
  if (auto r = save_settings_file(settings); !r) return std::unexpected(std::move(r).error());
  return listing;
}

// Matches by id; an unknown id removes nothing, yet the settings are still saved and the result is
// that save's.
platform::Result<void> remove_manual_server(std::string_view id) {
  Settings settings = TRY(load_settings_file());
  std::erase_if(settings.manual_servers, [&](const ServerListing& s) { return s.id == id; });
  return save_settings_file(settings);
}

}  // namespace tarnavel::app
