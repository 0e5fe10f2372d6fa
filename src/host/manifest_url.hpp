// The file host's addresses from a server's manifest URL: the host base
// (scheme, host, non-default port) and the server id (the path segment
// before the manifest segment, after a "servers" segment). Pure functions.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/error/error.hpp"

namespace tarnavel::host {

struct HostAddress {
  std::string base;
  std::string server_id;
};

// "https://host[:port]" of a URL whose last path segment is "manifest"
// (any ASCII case, ".json" removed as often as it ends the segment).
std::optional<std::string> host_base_from_manifest_url(std::string_view manifest_url);
// The segment before the manifest segment, as the parsed URL writes it, when
// the one before it is "servers" (any ASCII case).
std::optional<std::string> server_id_from_manifest_url(std::string_view manifest_url);
// Both, failing with "URL de manifest invalide" (no host base, checked first)
// or "URL de manifest sans /servers/<id>" (no server id).
platform::Result<HostAddress> parse_manifest_url(std::string_view manifest_url);
// base (trailing '/' removed) + "/admin/servers/" + id + "/fs" + suffix,
// parsed, with the query pair path=<form-encoded path>.
platform::Result<std::string> host_fs_url(std::string_view base, std::string_view server_id, std::string_view suffix,
                                          std::string_view path);

// base + "/admin/servers/" + id + rest, unparsed.
std::string admin_url(const HostAddress& host, std::string_view rest);

}  // namespace tarnavel::host
