/*
 * Maps server listings to and from JSON and decides which of them a search shows. One field table
 * drives the codec and the shape, and the parse and write functions are thin calls into that
 * codec, for a single listing or a list. Searching takes two steps: normalize_query prepares the
 * user's text once, then matches_query tests it against each listing.
 */
#include "app/server_listing.hpp"

#include "platform/json/json.hpp"
#include "platform/text/case.hpp"
#include "platform/text/whitespace.hpp"

using tarnavel::app::ServerListing;

// Keys in writing order; the array form may end after `manifestUrl`, and
// also before `minecraftVersion` once the first two values are there.
template <>
struct platform::json::Record<ServerListing> {
  static constexpr std::string_view name = "ServerListing";
  static constexpr auto fields = std::tuple{
      field("id", &ServerListing::id),
      field("name", &ServerListing::name),
      field("description", &ServerListing::description).defaulted(),
      field("bannerUrl", &ServerListing::banner_url).defaulted(),
      field("tags", &ServerListing::tags).defaulted(),
      field("minecraftVersion", &ServerListing::minecraft_version),
      field("loader", &ServerListing::loader),
      field("manifestUrl", &ServerListing::manifest_url),
      field("visibility", &ServerListing::visibility).defaulted(),
      field("isOwner", &ServerListing::is_owner).defaulted(),
      field("isAdmin", &ServerListing::is_admin).defaulted(),
      field("isManual", &ServerListing::is_manual).defaulted(),
      field("sourceDirectory", &ServerListing::source_directory).defaulted(),
      field("address", &ServerListing::address).defaulted(),
  };
};
TARNAVEL_JSON_RECORD_CODEC(ServerListing)
TARNAVEL_JSON_RECORD_SHAPE(ServerListing)

namespace tarnavel::app {

namespace json = platform::json;

platform::Result<ServerListing> parse_server_listing(std::string_view text) {
  return json::decode<ServerListing>(text);
}

platform::Result<std::vector<ServerListing>> parse_server_listings(std::string_view text) {
  return json::decode<std::vector<ServerListing>>(text);
}

platform::Result<ServerListing> server_listing_from_value(const json::Value& v) {
  return json::decode_value<ServerListing>(v);
}

platform::Result<std::vector<ServerListing>> server_listings_from_value(const json::Value& v) {
  return json::decode_value<std::vector<ServerListing>>(v);
}

std::string server_listing_json(const ServerListing& listing) { return json::encode(listing); }

std::string server_listings_json(const std::vector<ServerListing>& listings) { return json::encode(listings); }

std::string server_listings_pretty_json(const std::vector<ServerListing>& listings) {
  return json::encode_pretty(listings);
}

// Gives the form matches_query expects: "  SkyBlock " becomes "skyblock", and a query of blanks
// alone becomes empty and so matches every listing.
std::string normalize_query(std::string_view query) { return platform::text::to_lower(platform::text::trim(query)); }

// Does not normalize the query itself: a raw "Sky" would never be found, since the fields it is
// compared with are lower-cased first.
bool matches_query(std::string_view query, const ServerListing& listing) {
  if (query.empty()) return true;
  // Each field is searched on its own, so a query cannot match across two of them: "skyblock"
  // misses a listing named "Sky" whose tag is "block".
  auto contains = [&](std::string_view field) {
    return platform::text::to_lower(field).find(query) != std::string::npos;
  };
  if (contains(listing.name)) return true;
  // An absent description is skipped, and the tags still get their turn.
  if (listing.description && contains(*listing.description)) return true;
  for (const std::string& tag : listing.tags)
    if (contains(tag)) return true;
  return false;
}

}  // namespace tarnavel::app
