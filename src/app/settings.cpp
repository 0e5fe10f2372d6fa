/*
 * Maps the whole settings record to and from JSON, compact or pretty, with one field table that
 * joins the shared game option fields to those declared only for Settings. It also supplies the
 * built-in mirror list that a new Settings starts with.
 */
#include "app/settings.hpp"

#include "app/endpoints.hpp"
#include "app/game_option_fields.hpp"
#include "platform/json/json.hpp"

using tarnavel::app::Settings;

// Positions 0 to 9 must all be there in the array form (java_path too, as a
// string or null); 10 to 14 may be left off from the end.
template <>
struct platform::json::Record<Settings> {
  static constexpr std::string_view name = "Settings";
  // The joining order sets the positions of the array form: directory_url is 0, the game folder 1,
  // the run fields 2 to 8, close_on_launch 9 and the defaulted fields 10 to 14.
  static constexpr auto fields = std::tuple_cat(
      std::tuple{field("directory_url", &Settings::directory_url), tarnavel::app::kGameDirField},
      tarnavel::app::kGameRunFields,
      std::tuple{
          field("close_on_launch", &Settings::close_on_launch),
          field("last_played_server_id", &Settings::last_played_server_id).defaulted(),
          field("accent", &Settings::accent).defaulted(),
          field("theme_pack", &Settings::theme_pack).defaulted(),
          field("manual_servers", &Settings::manual_servers).defaulted(),
          field("extra_directory_urls", &Settings::extra_directory_urls).defaulted(),
      });
};
TARNAVEL_JSON_RECORD_CODEC(Settings)
TARNAVEL_JSON_RECORD_SHAPE(Settings)

namespace tarnavel::app {

// Runs as the member initializer of extra_directory_urls, so it reads the production endpoints
// even where default_settings later replaces the list with that of other endpoints.
std::vector<std::string> mirror_directory_urls() {
  return tarnavel::app::production_endpoints().maker.mirror_directory_urls();
}

platform::Result<Settings> deserialize_settings(std::string_view text) {
  return platform::json::decode<Settings>(text);
}

std::string serialize_settings(const Settings& s) { return platform::json::encode(s); }

std::string serialize_settings_pretty(const Settings& s) { return platform::json::encode_pretty(s); }

}  // namespace tarnavel::app
