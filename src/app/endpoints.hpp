// Every outside host the program talks to, in one record. The defaults are
// the production addresses; tests and test tools point fields at loopback
// fakes. Code never spells a host anywhere else.
#pragma once

#include "platform/error/error.hpp"
#include "platform/http/client.hpp"

#include <array>
#include <string>
#include <string_view>
#include <vector>

namespace tarnavel::app {

struct Endpoints {
  // Microsoft account, Xbox Live and the game services (base URLs, no
  // trailing slash).
  struct SignIn {
    std::string microsoft_account = "https://login.live.com";
    std::string microsoft_identity = "https://login.microsoftonline.com";
    std::string xbox_device_auth = "https://device.auth.xboxlive.com";
    std::string xbox_user_auth = "https://user.auth.xboxlive.com";
    std::string xbox_title_auth = "https://title.auth.xboxlive.com";
    std::string xbox_sisu = "https://sisu.xboxlive.com";
    std::string xbox_xsts = "https://xsts.auth.xboxlive.com";
    std::string game_services = "https://api.minecraftservices.com";
    // Relying parties named in the Xbox Live request bodies: the parent
    // domain of the device-authentication host over plain http, and the game
    // services' host as an "rp://" party.
    std::string xbox_relying_party = "http://auth.xboxlive.com";
    std::string game_services_relying_party = "rp://api.minecraftservices.com/";
    // Pages that sign-in error texts send the user to (the Microsoft account
    // sign-in page is microsoft_account + "/login.srf").
    std::string family_settings_page = "https://account.microsoft.com/family/";
    std::string xbox_live_page = "https://www.xbox.com/live";
    std::string game_website = "https://www.minecraft.net";
  } sign_in;

  // Game files and Java runtimes.
  struct Game {
    std::string version_manifest = "https://piston-meta.mojang.com/mc/game/version_manifest_v2.json";
    std::string resources = "https://resources.download.minecraft.net";
    std::string libraries = "https://libraries.minecraft.net";
    std::string runtime_index =
        "https://piston-meta.mojang.com/v1/products/java-runtime/2ec0cc96c44e5a76b9c8b7c39df7210883d12871/all.json";
    std::string adoptium = "https://api.adoptium.net";
    // Answers GET /generate_204.
    std::string connectivity_check = "https://connectivitycheck.gstatic.com";
  } game;

  // Loader metadata services (base URLs) and Maven repositories (ending in "/").
  struct Loaders {
    std::string fabric_meta = "https://meta.fabricmc.net";
    std::string legacy_fabric_meta = "https://meta.legacyfabric.net";
    std::string quilt_meta = "https://meta.quiltmc.org";
    std::string fabric_maven = "https://maven.fabricmc.net/";
    std::string legacy_fabric_maven = "https://maven.legacyfabric.net/";
    std::string quilt_maven = "https://maven.quiltmc.org/repository/release/";
    // Forge's version list and promotions (base URL).
    std::string forge_files = "https://files.minecraftforge.net";
    std::string forge_maven = "https://maven.minecraftforge.net/";
    std::string neoforge_maven = "https://maven.neoforged.net/releases/";
    std::string maven_central = "https://repo1.maven.org/maven2/";
  } loaders;

  // Modpack catalogues (API bases, no trailing slash).
  struct Catalogues {
    std::string modrinth_api = "https://api.modrinth.com/v2";
    std::string curseforge_api = "https://api.curseforge.com/v1";
  } catalogues;

  // Services the page loads from directly.
  struct Web {
    // Serves "/avatar/" followed by a player's UUID.
    std::string avatars = "https://mc-heads.net";
  } web;

  // The maker's own services. Their real addresses are deployment
  // configuration; the built-in values use reserved documentation names and
  // addresses.
  struct Maker {
    // https, a host name, no path, no trailing slash.
    std::string primary_directory = "https://directory.tarnavel.example";
    // The one host of the three mirror directories "/a", "/b" and "/c".
    std::string mirror_directory_host = "mirror.tarnavel.example";
    std::string file_host = "https://files.tarnavel.example";

    struct RetiredAddress {
      std::string retired;    // "ADDRESS:PORT", no scheme or path
      std::string successor;  // a host name, for mirrors followed by its path
    };
    // Tried in this order: the file host, the primary directory, mirrors a, b, c.
    std::array<RetiredAddress, 5> retired_addresses = {{
        {"203.0.113.40:8080", "files.tarnavel.example"},
        {"203.0.113.40:8081", "directory.tarnavel.example"},
        {"203.0.113.40:8082", "mirror.tarnavel.example/a"},
        {"203.0.113.40:8083", "mirror.tarnavel.example/b"},
        {"203.0.113.40:8084", "mirror.tarnavel.example/c"},
    }};

    // "https://" + the mirror host + "/a", "/b", "/c", in this order.
    std::vector<std::string> mirror_directory_urls() const;
  } maker;

  // Test-only network hooks (extra trusted CA, connect-to overrides) carried
  // to every client built from this record. Empty in the shipped program.
  platform::http::TestNetwork test;
};

// The production record.
const Endpoints& production_endpoints();

// Reads a JSON object of camelCase field names ("versionManifest",
// "modrinthApi", "primaryDirectory", ..., plus "extraCaPem" and "connectTo"
// for the test hooks) over the production defaults. Unknown keys and values
// of the wrong type are errors. For test tools only: the shipped program
// reads no override.
platform::Result<Endpoints> endpoints_from_json(std::string_view text);

}  // namespace tarnavel::app
