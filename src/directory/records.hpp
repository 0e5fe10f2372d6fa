// The records a directory service answers with: the server list, admins and
// whitelist entries, the session exchange and the registered file hosts.
#pragma once

#include "app/server_listing.hpp"
#include "platform/error/error.hpp"
#include "platform/json/codec_fwd.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarnavel::directory {

struct ListResponse {
  std::vector<app::ServerListing> servers;
  friend bool operator==(const ListResponse&, const ListResponse&) = default;
};

// One administrator, or one whitelisted player, of a server.
struct AdminEntry {
  std::string uuid;
  std::optional<std::string> username;
  friend bool operator==(const AdminEntry&, const AdminEntry&) = default;
};

struct WhitelistEntry {
  std::string uuid;
  std::optional<std::string> username;
  friend bool operator==(const WhitelistEntry&, const WhitelistEntry&) = default;
};

struct AdminsList {
  std::vector<AdminEntry> admins;
  std::optional<std::string> owner_uuid;
  std::optional<std::string> owner_username;
  friend bool operator==(const AdminsList&, const AdminsList&) = default;
};

struct WhitelistListResponse {
  std::vector<WhitelistEntry> players;
  friend bool operator==(const WhitelistListResponse&, const WhitelistListResponse&) = default;
};

struct DirSession {
  std::string token;
  friend bool operator==(const DirSession&, const DirSession&) = default;
};

// The base URLs of the file hosts a directory knows.
struct Hosts {
  std::vector<std::string> hosts;
  friend bool operator==(const Hosts&, const Hosts&) = default;
};

// Whole answer bodies; messages end with " at line L column C".
platform::Result<ListResponse> parse_list_response(std::string_view text);
platform::Result<AdminsList> parse_admins_list(std::string_view text);
platform::Result<WhitelistListResponse> parse_whitelist_list(std::string_view text);
platform::Result<AdminEntry> parse_admin_entry(std::string_view text);
platform::Result<WhitelistEntry> parse_whitelist_entry(std::string_view text);
platform::Result<DirSession> parse_dir_session(std::string_view text);
platform::Result<Hosts> parse_hosts(std::string_view text);

// Compact forms for the front end: entries "uuid" then "username" (null when
// absent); the admin list "admins", "owner_uuid", "owner_username".
std::string whitelist_entry_json(const WhitelistEntry& entry);
std::string whitelist_entries_json(const std::vector<WhitelistEntry>& entries);
std::string admins_list_json(const AdminsList& list);

}  // namespace tarnavel::directory

TARNAVEL_JSON_DECLARE_CODEC(tarnavel::directory::ListResponse);
TARNAVEL_JSON_DECLARE_CODEC(tarnavel::directory::AdminEntry);
TARNAVEL_JSON_DECLARE_CODEC(tarnavel::directory::WhitelistEntry);
TARNAVEL_JSON_DECLARE_CODEC(tarnavel::directory::AdminsList);
TARNAVEL_JSON_DECLARE_CODEC(tarnavel::directory::WhitelistListResponse);
TARNAVEL_JSON_DECLARE_CODEC(tarnavel::directory::DirSession);
TARNAVEL_JSON_DECLARE_CODEC(tarnavel::directory::Hosts);
