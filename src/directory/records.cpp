/*
 * Describes to the JSON layer how each directory record maps to its keys, then offers thin parse
 * and encode functions over json::decode and json::encode. Each Record specialization pairs key
 * names with struct members, and the functions at the end choose one by their template argument. A
 * key changed here therefore changes what is read and, for the encoded records, what is written.
 */
#include "directory/records.hpp"

#include "platform/json/json.hpp"

namespace d = tarnavel::directory;

// The specializations stand at global scope because a template of platform::json cannot be
// specialized from inside tarnavel::directory. The alias `d` exists for them.
template <>
struct platform::json::Record<d::ListResponse> {
  static constexpr std::string_view name = "ListResponse";
  static constexpr auto fields = std::tuple{field("servers", &d::ListResponse::servers)};
};
TARNAVEL_JSON_RECORD_CODEC(d::ListResponse)

template <>
struct platform::json::Record<d::AdminEntry> {
  static constexpr std::string_view name = "AdminEntry";
  // The header promises the front end "uuid" before "username", so keep this order. Only the
  // username is marked defaulted.
  static constexpr auto fields = std::tuple{
      field("uuid", &d::AdminEntry::uuid),
      field("username", &d::AdminEntry::username).defaulted(),
  };
};
TARNAVEL_JSON_RECORD_CODEC(d::AdminEntry)
TARNAVEL_JSON_RECORD_SHAPE(d::AdminEntry)

template <>
struct platform::json::Record<d::WhitelistEntry> {
  static constexpr std::string_view name = "WhitelistEntry";
  // Same keys as AdminEntry, but a separate type with its own Record: a change to one does not
  // reach the other.
  static constexpr auto fields = std::tuple{
      field("uuid", &d::WhitelistEntry::uuid),
      field("username", &d::WhitelistEntry::username).defaulted(),
  };
};
TARNAVEL_JSON_RECORD_CODEC(d::WhitelistEntry)
TARNAVEL_JSON_RECORD_SHAPE(d::WhitelistEntry)

template <>
struct platform::json::Record<d::AdminsList> {
  static constexpr std::string_view name = "AdminsList";
  // The owner is two flat optional members beside the list, not an AdminEntry within it.
  static constexpr auto fields = std::tuple{
      field("admins", &d::AdminsList::admins).defaulted(),
      field("owner_uuid", &d::AdminsList::owner_uuid).defaulted(),
      field("owner_username", &d::AdminsList::owner_username).defaulted(),
  };
};
TARNAVEL_JSON_RECORD_CODEC(d::AdminsList)
TARNAVEL_JSON_RECORD_SHAPE(d::AdminsList)

template <>
struct platform::json::Record<d::WhitelistListResponse> {
  static constexpr std::string_view name = "WhitelistListResponse";
  // The key is "players", although the type and the request path speak of a whitelist.
  static constexpr auto fields = std::tuple{field("players", &d::WhitelistListResponse::players)};
};
TARNAVEL_JSON_RECORD_CODEC(d::WhitelistListResponse)

template <>
struct platform::json::Record<d::DirSession> {
  static constexpr std::string_view name = "DirSession";
  static constexpr auto fields = std::tuple{field("token", &d::DirSession::token)};
};
TARNAVEL_JSON_RECORD_CODEC(d::DirSession)

template <>
struct platform::json::Record<d::Hosts> {
  static constexpr std::string_view name = "Hosts";
  static constexpr auto fields = std::tuple{field("hosts", &d::Hosts::hosts)};
};
TARNAVEL_JSON_RECORD_CODEC(d::Hosts)

namespace tarnavel::directory {

namespace json = platform::json;

platform::Result<ListResponse> parse_list_response(std::string_view text) { return json::decode<ListResponse>(text); }
platform::Result<AdminsList> parse_admins_list(std::string_view text) { return json::decode<AdminsList>(text); }
platform::Result<WhitelistListResponse> parse_whitelist_list(std::string_view text) {
  return json::decode<WhitelistListResponse>(text);
}
platform::Result<AdminEntry> parse_admin_entry(std::string_view text) { return json::decode<AdminEntry>(text); }
platform::Result<WhitelistEntry> parse_whitelist_entry(std::string_view text) {
  return json::decode<WhitelistEntry>(text);
}
platform::Result<DirSession> parse_dir_session(std::string_view text) { return json::decode<DirSession>(text); }
platform::Result<Hosts> parse_hosts(std::string_view text) { return json::decode<Hosts>(text); }

std::string whitelist_entry_json(const WhitelistEntry& entry) { return json::encode(entry); }
// Encodes the bare vector, so the "players" wrapper of the directory's own answer is not part of
// this text.
std::string whitelist_entries_json(const std::vector<WhitelistEntry>& entries) { return json::encode(entries); }
// The nested administrators are written through the Record of AdminEntry, so a change there shows
// up here too.
std::string admins_list_json(const AdminsList& list) { return json::encode(list); }

}  // namespace tarnavel::directory
