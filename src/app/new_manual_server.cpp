/*
 * Gives NewManualServer its JSON codec and shape from one field table, so that the keys read, the
 * keys written and the described shape agree; manifestUrl is the one key marked optional.
 */
#include "app/new_manual_server.hpp"

#include "platform/json/json.hpp"

using tarnavel::app::NewManualServer;

template <>
struct platform::json::Record<NewManualServer> {
  static constexpr std::string_view name = "NewManualServer";
  static constexpr auto fields = std::tuple{
      field("name", &NewManualServer::name),
      field("address", &NewManualServer::address),
      field("manifestUrl", &NewManualServer::manifest_url).optional(),
      field("minecraftVersion", &NewManualServer::minecraft_version),
      field("loader", &NewManualServer::loader),
  };
};
TARNAVEL_JSON_RECORD_CODEC(NewManualServer)
TARNAVEL_JSON_RECORD_SHAPE(NewManualServer)
