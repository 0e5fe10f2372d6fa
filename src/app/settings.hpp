// The user's settings as one record: directories to ask, servers added by
// address, the game's memory, window and Java options, and a few values the
// page keeps for itself. The same JSON form is the settings file, the answer
// of the settings load and the argument of the settings save.
#pragma once

#include "app/game_options.hpp"
#include "app/server_listing.hpp"
#include "platform/error/error.hpp"
#include "platform/json/codec_fwd.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarnavel::app {

// The three built-in mirror directories, "/a", "/b" and "/c" on the mirror
// host, each an https URL without trailing slash.
std::vector<std::string> mirror_directory_urls();

// The game options (folder, memory, window, Java) are those a launch takes.
struct Settings : GameOptions {
  std::string directory_url;
  bool close_on_launch = false;
  std::optional<std::string> last_played_server_id;
  std::optional<std::string> accent;
  std::optional<std::string> theme_pack;
  std::vector<ServerListing> manual_servers;
  // An absent key reads as the mirror directories; an empty list stays empty.
  std::vector<std::string> extra_directory_urls = mirror_directory_urls();

  friend bool operator==(const Settings&, const Settings&) = default;
};

platform::Result<Settings> deserialize_settings(std::string_view text);
// Compact form (the load answer) and pretty form (the settings file).
std::string serialize_settings(const Settings& s);
std::string serialize_settings_pretty(const Settings& s);

}  // namespace tarnavel::app

TARNAVEL_JSON_DECLARE_CODEC(tarnavel::app::Settings);
