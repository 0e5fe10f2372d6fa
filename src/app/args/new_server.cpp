/*
 * Holds both JSON forms of a new listing. The field table reads the record that the page sends,
 * and new_server_body builds the request text for the directory by hand from the same members. The
 * two lists of keys are separate, so a field added to one does not appear in the other.
 */
#include "app/args/new_server.hpp"

#include "platform/json/json.hpp"

using tarnavel::app::args::NewServer;

// Written as the directory expects it, in this key order.
template <>
struct platform::json::Record<NewServer> {
  static constexpr std::string_view name = "NewServer";
  static constexpr auto fields = std::tuple{
      field("name", &NewServer::name),
      field("description", &NewServer::description).optional(),
      field("bannerUrl", &NewServer::banner_url).optional(),
      field("manifestUrl", &NewServer::manifest_url),
      field("visibility", &NewServer::visibility),
      field("minecraftVersion", &NewServer::minecraft_version),
      field("loader", &NewServer::loader),
      field("tags", &NewServer::tags).defaulted(),
  };
};
TARNAVEL_JSON_RECORD_CODEC(NewServer)
TARNAVEL_JSON_RECORD_SHAPE(NewServer)

namespace tarnavel::app::args {

namespace json = platform::json;

namespace {
// A default-made Value is JSON null, so an absent text keeps its key in the body.
json::Value optional_text(const std::optional<std::string>& v) { return v ? json::Value(*v) : json::Value(); }
}  // namespace

std::string new_server_body(const NewServer& server) {
  json::Array tags;
  for (const auto& t : server.tags) tags.emplace_back(t);
  // Without tags the key still goes out, with an empty array. Sorting then puts bannerUrl first,
  // followed by description, loader, manifestUrl, minecraftVersion, name, tags and visibility.
  json::Object body{
      {"name", server.name},
      {"description", optional_text(server.description)},
      {"bannerUrl", optional_text(server.banner_url)},
      {"manifestUrl", server.manifest_url},
      {"visibility", server.visibility},
      {"minecraftVersion", server.minecraft_version},
      {"loader", server.loader},
      {"tags", std::move(tags)},
  };
  // The directory gets the keys in ascending byte order.
  body.sort_keys();
  return json::write(json::Value(std::move(body)));
}

}  // namespace tarnavel::app::args
