/*
 * Builds the set of service addresses the program uses, either the defaults or the defaults
 * overlaid with a JSON object. A table pairs each JSON name with a function that reaches the
 * matching string inside the nested Endpoints groups, and endpoints_from_json writes through it.
 * The one setting that is a list, `connectTo`, is handled apart from the table. Reading is strict:
 * an unknown name or a value of the wrong type fails the whole text.
 */
#include "app/endpoints.hpp"

#include "platform/json/json.hpp"

namespace tarnavel::app {
namespace {

using Field = std::string& (*)(Endpoints&);

// One row of the name table. The field is reached by a function and not by a member pointer,
// because the strings sit one level down in different groups; the lambdas capture nothing, so they
// convert to plain function pointers. A new address that should be settable from JSON needs a row
// here, or its name is refused as unknown.
struct Key {
  std::string_view name;
  Field field;
};

// The JSON names of every address field.
const Key kKeys[] = {
    {"microsoftAccount", [](Endpoints& e) -> std::string& { return e.sign_in.microsoft_account; }},
    {"microsoftIdentity", [](Endpoints& e) -> std::string& { return e.sign_in.microsoft_identity; }},
    {"xboxDeviceAuth", [](Endpoints& e) -> std::string& { return e.sign_in.xbox_device_auth; }},
    {"xboxUserAuth", [](Endpoints& e) -> std::string& { return e.sign_in.xbox_user_auth; }},
    {"xboxTitleAuth", [](Endpoints& e) -> std::string& { return e.sign_in.xbox_title_auth; }},
    {"xboxSisu", [](Endpoints& e) -> std::string& { return e.sign_in.xbox_sisu; }},
    {"xboxXsts", [](Endpoints& e) -> std::string& { return e.sign_in.xbox_xsts; }},
    {"gameServices", [](Endpoints& e) -> std::string& { return e.sign_in.game_services; }},
    {"xboxRelyingParty", [](Endpoints& e) -> std::string& { return e.sign_in.xbox_relying_party; }},
    {"gameServicesRelyingParty", [](Endpoints& e) -> std::string& { return e.sign_in.game_services_relying_party; }},
    {"familySettingsPage", [](Endpoints& e) -> std::string& { return e.sign_in.family_settings_page; }},
    {"xboxLivePage", [](Endpoints& e) -> std::string& { return e.sign_in.xbox_live_page; }},
    {"gameWebsite", [](Endpoints& e) -> std::string& { return e.sign_in.game_website; }},
    {"versionManifest", [](Endpoints& e) -> std::string& { return e.game.version_manifest; }},
    {"resources", [](Endpoints& e) -> std::string& { return e.game.resources; }},
    {"libraries", [](Endpoints& e) -> std::string& { return e.game.libraries; }},
    {"runtimeIndex", [](Endpoints& e) -> std::string& { return e.game.runtime_index; }},
    {"adoptium", [](Endpoints& e) -> std::string& { return e.game.adoptium; }},
    {"connectivityCheck", [](Endpoints& e) -> std::string& { return e.game.connectivity_check; }},
    {"fabricMeta", [](Endpoints& e) -> std::string& { return e.loaders.fabric_meta; }},
    {"legacyFabricMeta", [](Endpoints& e) -> std::string& { return e.loaders.legacy_fabric_meta; }},
    {"quiltMeta", [](Endpoints& e) -> std::string& { return e.loaders.quilt_meta; }},
    {"fabricMaven", [](Endpoints& e) -> std::string& { return e.loaders.fabric_maven; }},
    {"legacyFabricMaven", [](Endpoints& e) -> std::string& { return e.loaders.legacy_fabric_maven; }},
    {"quiltMaven", [](Endpoints& e) -> std::string& { return e.loaders.quilt_maven; }},
    {"forgeFiles", [](Endpoints& e) -> std::string& { return e.loaders.forge_files; }},
    {"forgeMaven", [](Endpoints& e) -> std::string& { return e.loaders.forge_maven; }},
    {"neoforgeMaven", [](Endpoints& e) -> std::string& { return e.loaders.neoforge_maven; }},
    {"mavenCentral", [](Endpoints& e) -> std::string& { return e.loaders.maven_central; }},
    {"modrinthApi", [](Endpoints& e) -> std::string& { return e.catalogues.modrinth_api; }},
    {"curseforgeApi", [](Endpoints& e) -> std::string& { return e.catalogues.curseforge_api; }},
    {"avatars", [](Endpoints& e) -> std::string& { return e.web.avatars; }},
    {"primaryDirectory", [](Endpoints& e) -> std::string& { return e.maker.primary_directory; }},
    {"mirrorDirectoryHost", [](Endpoints& e) -> std::string& { return e.maker.mirror_directory_host; }},
    {"fileHost", [](Endpoints& e) -> std::string& { return e.maker.file_host; }},
    {"extraCaPem", [](Endpoints& e) -> std::string& { return e.test.extra_ca_pem; }},
};

}  // namespace

// Derived from the host at each call, so replacing `mirrorDirectoryHost` changes all three
// addresses together. The host must come without a scheme or a trailing slash, since both are
// added here.
std::vector<std::string> Endpoints::Maker::mirror_directory_urls() const {
  return {"https://" + mirror_directory_host + "/a", "https://" + mirror_directory_host + "/b",
          "https://" + mirror_directory_host + "/c"};
}

// Built at the first call from the defaults of Endpoints, once even when threads race for it, and
// shared read-only after that.
const Endpoints& production_endpoints() {
  static const Endpoints e;
  return e;
}

// Names that the text leaves out keep their defaults, so {} gives the same values as
// production_endpoints, and {"avatars":"x"} changes that one field. Every failure returns an error
// in place of the half-filled object, so a caller never sees some of the overrides applied.
platform::Result<Endpoints> endpoints_from_json(std::string_view text) {
  auto parsed = platform::json::parse(text);
  if (!parsed) return platform::fail(parsed.error().context("invalid endpoints file"));
  const auto* obj = parsed->if_object();
  if (!obj) return platform::fail("invalid endpoints file: expected a JSON object");
  Endpoints e;
  for (const auto& [key, value] : *obj) {
    // Handled before the table lookup because its value is an array, while every row of the table
    // leads to a single string.
    if (key == "connectTo") {
      const auto* arr = value.if_array();
      if (!arr) return platform::fail("invalid endpoints file: `connectTo` must be an array of strings");
      // The given list replaces the default one instead of adding to it; an empty array leaves no
      // entries.
      e.test.connect_to.clear();
      for (const auto& item : *arr) {
        const auto* s = item.if_string();
        if (!s) return platform::fail("invalid endpoints file: `connectTo` must be an array of strings");
        e.test.connect_to.push_back(*s);
      }
      continue;
    }
    // Names are compared exactly, case included. The loop runs on after a match, which changes
    // nothing as long as the names in the table are unique.
    const Key* k = nullptr;
    for (const auto& candidate : kKeys)
      if (candidate.name == key) k = &candidate;
    // Refusing an unknown name makes a misspelt key show up at once; skipped silently, it would
    // leave the default address in use.
    if (!k) return platform::fail("invalid endpoints file: unknown endpoint `" + key + "`");
    // A null is refused like a number or an object: the way to keep a default is to leave the name
    // out.
    const auto* s = value.if_string();
    if (!s) return platform::fail("invalid endpoints file: `" + key + "` must be a string");
    // The accessor returns a reference into the local e, so the assignment lands in the object
    // being built and not in the shared defaults.
    k->field(e) = *s;
  }
  return e;
}

}  // namespace tarnavel::app
