// One game server as the server browser shows it: a directory's entry or a
// server the user added by address. The same record and JSON keys travel
// through the settings, the servers cache, directory answers and command
// results.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/error/error.hpp"
#include "platform/json/codec_fwd.hpp"

namespace platform::json {
class Value;
}

namespace tarnavel::app {

struct ServerListing {
  std::string id;
  std::string name;
  std::optional<std::string> description;
  std::optional<std::string> banner_url;
  std::vector<std::string> tags;
  std::string minecraft_version;
  std::string loader;
  std::string manifest_url;
  std::string visibility;
  bool is_owner = false;
  bool is_admin = false;
  bool is_manual = false;
  std::optional<std::string> source_directory;
  // A server added by address: the address as the user gave it (host,
  // IPv4 or [IPv6], optionally ":port"), whose status the list shows.
  std::optional<std::string> address;

  friend bool operator==(const ServerListing&, const ServerListing&) = default;
};

// Decoding from JSON text or the bytes of an answer body (messages end with
// " at line L column C") and from an already parsed value (no position).
platform::Result<ServerListing> parse_server_listing(std::string_view text);
platform::Result<std::vector<ServerListing>> parse_server_listings(std::string_view text);
platform::Result<ServerListing> server_listing_from_value(const platform::json::Value& v);
platform::Result<std::vector<ServerListing>> server_listings_from_value(const platform::json::Value& v);

// Written forms: compact for command results, pretty (two-space indent) for
// the program's files.
std::string server_listing_json(const ServerListing& listing);
std::string server_listings_json(const std::vector<ServerListing>& listings);
std::string server_listings_pretty_json(const std::vector<ServerListing>& listings);

// The user's query in normal form: Unicode White_Space trimmed at both ends,
// then the full Unicode lower-case mapping.
std::string normalize_query(std::string_view query);

// Whether the listing passes a query already in normal form: the empty query
// matches everything; otherwise the lower-cased name, description or any one
// tag must contain it.
bool matches_query(std::string_view query, const ServerListing& listing);

}  // namespace tarnavel::app

TARNAVEL_JSON_DECLARE_CODEC(tarnavel::app::ServerListing);
