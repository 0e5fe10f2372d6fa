// Servers the user adds by address, kept in the settings' manual_servers.
#pragma once

#include "app/new_manual_server.hpp"
#include "app/server_listing.hpp"
#include "platform/error/error.hpp"

#include <cstdint>
#include <string>
#include <string_view>

namespace tarnavel::app {

// The host part of an address: inside "[...]" or up to the first ":".
std::string manual_server_host(std::string_view address);
// "http://host/manifest" for "localhost" and local IP addresses, else https;
// an IPv6 host in brackets.
std::string derived_manifest_url(std::string_view host);

// The listing for the user's input, its id made from `now_ms`; fails with
// "Name and address are required." when either is blank.
platform::Result<ServerListing> make_manual_listing(const NewManualServer& input, std::int64_t now_ms);

// Appends a new listing (id from the system clock) to the settings file.
platform::Result<ServerListing> add_manual_server(const NewManualServer& input);
// Drops every listing with this exact id and saves the settings.
platform::Result<void> remove_manual_server(std::string_view id);

}  // namespace tarnavel::app
