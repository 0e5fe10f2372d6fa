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
      field("tags", &NewServer::tags),
  };
};
TARNAVEL_JSON_RECORD_CODEC(NewServer)
